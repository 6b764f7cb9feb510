// The standalone window on a desktop with a real window manager (openbox):
// tests/app/run_window_manager_tests.sh starts a display of their own with it.
#include "app/StndlPluginClientWnd.h"
#include "app/StndlPluginFrameWnd.h"
#include "app/StndlPluginHolder.h"
#include "app/StndlStateSaver.h"

#include "TestHelpers.h"
#include "app/DesktopProbes.h"
#include "app/ScopedOpenbox.h"
#include "app/ScreenColourWatch.h"
#include "app/StandaloneWindowOnDesktop.h"
#include "constants/StateKeys.h"
#include "constants/ThemeColourTable.h"
#include "editor/PluginEditor.h"
#include "editor/PluginToolbar.h"
#include "look/WindowManager.h"
#include "look/widgets/FullClientDialog.h"
#include "presets/UIState.h"
#include "processor/plugin/PluginProcessor.h"
#include "processor/SettingsFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>

using testhelpers::insideWorkArea;
using testhelpers::runCommand;
using testhelpers::saveScreenshot;
using testhelpers::windowManagerRuns;
using testhelpers::WindowAtScale;

TEST (UnderWindowManager, TheWindowKeepsTheEditorsSizeThroughCallOutsDialogsAndMaximising)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ASSERT_TRUE (windowManagerRuns()) << "run through tests/app/run_window_manager_tests.sh, which starts openbox";
    testhelpers::ScopedEnvironmentVariable noServer { "JACK_DEFAULT_SERVER",
                                                      "mudhowl_absent_" + juce::String (juce::Random().nextInt64()) };

    for (const auto scale : { 0.75f, 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        WindowAtScale w (scale);
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return w.window->isShowing(); }));
        ASSERT_NE (w.editor(), nullptr);
        EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), scale);
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return w.onScreen() == w.editorOnScreen(); }, 5000))
            << "on screen " << w.onScreen().toString() << ", editor " << w.editorOnScreen().toString();
        w.expectEditorSizeFor (500, "shown");

        // The window manager is told the size is fixed, once the X server has
        // the window at that size.
        auto* peer = w.window->getPeer();
        ASSERT_NE (peer, nullptr);
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([peer] { return cmn::WindowManager::getSizeLimits (*peer).has_value(); }, 5000));
        const auto limits = cmn::WindowManager::getSizeLimits (*peer);
        ASSERT_TRUE (limits.has_value());
        EXPECT_EQ (limits->first, w.editorOnScreen());
        EXPECT_EQ (limits->second, w.editorOnScreen());
        EXPECT_EQ (peer->getStyleFlags() & (juce::ComponentPeer::windowIsResizable | juce::ComponentPeer::windowHasMaximiseButton), 0);

        auto& editor = *w.editor();
        juce::CallOutBox::launchAsynchronously (std::make_unique<juce::Label> ("", "call-out"),
                                                { editor.getWidth() - 60, editor.getHeight() - 30, 50, 20 }, &editor);
        w.expectEditorSizeFor (800, "call-out");
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();

        auto label = std::make_unique<juce::Label> ("", "dialog");
        label->setSize (200, 100);
        cmn::FullClientDialog::show (&editor, "Dialog", label.release(), {});
        w.expectEditorSizeFor (800, "dialog");
        cmn::closeAllDialogs (editor);

        const auto id = juce::String::toHexString ((juce::int64) w.id());
        ASSERT_TRUE (runCommand ("wmctrl -i -r 0x" + id + " -b add,maximized_vert,maximized_horz"));
        w.expectEditorSizeFor (1000, "asked to maximise");
        runCommand ("wmctrl -i -r 0x" + id + " -b remove,maximized_vert,maximized_horz");

        // A size held from outside shows the theme's background beyond the editor.
        auto* client = w.window->getClient();
        client->setSize (client->getWidth() + 40, client->getHeight() + 30);
        const auto shot = client->createComponentSnapshot ({ client->getWidth() - 20, client->getHeight() - 15, 1, 1 }, true, 1.0f);
        EXPECT_EQ (shot.getPixelAt (0, 0), editor.findColour (cmn::ThemeColours::toolbarBackground));
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return w.onScreen() == w.editorOnScreen(); }, 5000))
            << "the window returns to the editor's size by itself";
    }
}

TEST (UnderWindowManager, TheSettingsDialogStaysInsideTheWorkAreaAndScrollsToItsLastRow)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ASSERT_TRUE (windowManagerRuns()) << "run through tests/app/run_window_manager_tests.sh, which starts openbox";
    testhelpers::ScopedEnvironmentVariable noServer { "JACK_DEFAULT_SERVER",
                                                      "mudhowl_absent_" + juce::String (juce::Random().nextInt64()) };

    for (const juce::String theme : { "Default", "Dark", "Light" })
    {
        for (const auto scale : { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f })
        {
            SCOPED_TRACE (theme + " " + juce::String (scale));
            WindowAtScale w (scale, theme);
            ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return w.window->isShowing(); }));
            auto* editor = dynamic_cast<cmn::PluginEditor*> (w.editor());
            ASSERT_NE (editor, nullptr);
            ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return w.onScreen() == w.editorOnScreen(); }, 5000));

            auto dialog = juce::Component::SafePointer<cmn::FullClientDialog> (editor->showSettingsDialog());
            ASSERT_NE (dialog, nullptr);
            EXPECT_TRUE (testhelpers::settles (w)) << "the window takes the editor's size with the dialog";
            EXPECT_TRUE (insideWorkArea (*w.window));

            if (auto* scroller = dialog->getScroller())
            {
                scroller->setViewPositionProportionately (0.0, 1.0);
                const auto* content = dialog->getContent();
                EXPECT_EQ (scroller->getViewPositionY() + scroller->getViewHeight(), content->getHeight()) << "down to its last row";
            }
            else
            {
                EXPECT_LE (scale, 1.5f) << "at 200 % the dialog does not fit a 1080-line screen without scrolling";
            }

            saveScreenshot (w.window->createComponentSnapshot (w.window->getLocalBounds()),
                            "window-settings-" + theme + "-" + juce::String (juce::roundToInt (scale * 100)));
            cmn::closeAllDialogs (*editor);
        }
    }
}

// What the X server shows of the window is watched from a second connection,
// as a person would see the screen. Under openbox the white would come from the
// window manager's frame, which grows before the window and shows the colour
// of openbox's theme (white) where the window is about to be: for a few
// milliseconds, in most openings of the settings and in every scale change.
TEST (UnderWindowManager, WhatTheWindowGainsShowsTheThemesBackgroundAtOnce)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ASSERT_TRUE (windowManagerRuns()) << "run through tests/app/run_window_manager_tests.sh, which starts openbox";
    testhelpers::ScopedEnvironmentVariable noServer { "JACK_DEFAULT_SERVER",
                                                      "mudhowl_absent_" + juce::String (juce::Random().nextInt64()) };

    // One window through every theme: the first as it opens, the others as
    // the theme changes under it.
    WindowAtScale w (1.5f, "Default");
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return w.window->isShowing(); }));
    auto* editor = dynamic_cast<cmn::PluginEditor*> (w.editor());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return w.onScreen() == w.editorOnScreen(); }, 5000));
    const auto id = w.id();
    auto* toolbar = editor->getToolbar();
    ASSERT_NE (toolbar, nullptr);

    const auto settle = [&] { EXPECT_TRUE (testhelpers::painted (w)) << "the window takes the editor's size"; };

    // Watches the window grow through what grow does, for white; keeps the
    // window as first seen at its largest under the name given.
    const auto expectNoWhiteWhile = [&] (const juce::String& what, std::function<void()> grow, int watchMs,
                                         const juce::String& screenshot = {})
    {
        SCOPED_TRACE (what);
        const auto before = w.onScreen();
        testhelpers::ScreenColourWatch watch (id, before, 0xffffff);
        grow();
        // On a loaded machine the growth may come late: the watch goes on for
        // its time from when the X server has the window larger.
        testhelpers::runMessageLoopUntil ([&] { return w.onScreen().y > before.y; }, 5000);
        testhelpers::runMessageLoopUntil ([&] { return false; }, watchMs);
        const auto seen = watch.stop();
        EXPECT_TRUE (std::any_of (seen.sizes.begin(), seen.sizes.end(), [&] (auto size) { return size.y > before.y; }))
            << "the window grows: " << seen.describe();
        EXPECT_EQ (seen.samplesCounted, 0) << "white: " << seen.describe();

        if (screenshot.isNotEmpty())
            saveScreenshot (seen.largest, screenshot);
    };

    // Each opening is a new chance for the window manager to show its frame.
    constexpr int openingsPerTheme = 4;
    constexpr int scaleChangesPerTheme = 2;

    for (const juce::String theme : { "Default", "Dark", "Light" })
    {
        SCOPED_TRACE (theme);
        w.settings->getSettingsTree().setProperty (cmn::StateKeys::themeName, theme, nullptr);
        settle();
        const auto background = editor->findColour (cmn::ThemeColours::toolbarBackground).getARGB() & 0xffffffu;

        // The rows the settings dialog adds below the editor are covered by the
        // dialog once it is painted; before, they must not flash white.
        for (int opening = 1; opening <= openingsPerTheme; ++opening)
        {
            expectNoWhiteWhile ("the settings dialog grows the window, opening " + juce::String (opening),
                                [&] { ASSERT_NE (editor->showSettingsDialog(), nullptr); }, 1000);
            cmn::closeAllDialogs (*editor);
            settle();
        }

        // From 100 % to 150 % as the scale menu asks for it: the window gains
        // a right and a bottom part.
        for (int change = 1; change <= scaleChangesPerTheme; ++change)
        {
            toolbar->scaleMenuFinished (2, 1.5f);
            settle();
            ASSERT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
            expectNoWhiteWhile ("100 % to 150 % from the scale menu, change " + juce::String (change),
                                [&] { toolbar->scaleMenuFinished (4, 1.0f); }, 1500,
                                change == 1 ? "window-scale-100-to-150-" + theme : juce::String());
            settle();
            ASSERT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.5f);
        }

        // A request for full screen that the window manager takes while the
        // window's size limits are on their way: the window has the screen's
        // size until the limits arrive and the window manager gives it back the
        // editor's size. Meanwhile everything beside and below the editor shows
        // the theme's background, from the first moment on. openbox does not
        // take every such request.
        int taken = 0;
        constexpr int hintRewritesWhileFullScreen = 10;

        for (int attempt = 0; attempt < 4 && taken < 2; ++attempt)
        {
            SCOPED_TRACE ("a request for full screen, attempt " + juce::String (attempt + 1));
            const auto before = w.onScreen();
            testhelpers::ScreenColourWatch watch (id, before, background, testhelpers::ScreenColourWatch::Counting::anyOtherColour);
            testhelpers::requestFullScreenWithoutSizeLimits (id);
            EXPECT_TRUE (testhelpers::settles (w)) << "the window returns to the editor's size by itself";

            // While the window manager holds the window full screen, each
            // rewrite of the hints without limits (JUCE's, at every move and
            // resize of its own) has it grow the window again, and this way
            // openbox grows its frame first, by one to some tens of
            // milliseconds. The growth lasts only until the program has put
            // the limits back: too short to be seen from here every time.
            const auto heldFullScreen = cmn::WindowManager::holdsWindowSize (*w.window->getPeer());

            for (int rewrite = 0; heldFullScreen && rewrite < hintRewritesWhileFullScreen; ++rewrite)
            {
                testhelpers::dropSizeLimits (id);
                EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return cmn::WindowManager::getSizeLimits (*w.window->getPeer()).has_value(); }, 5000))
                    << "the program puts the limits back";
                EXPECT_TRUE (testhelpers::settles (w)) << "the window returns to the editor's size after a rewrite of its hints";
            }

            const auto seen = watch.stop();
            runCommand ("wmctrl -i -r 0x" + juce::String::toHexString ((juce::int64) id) + " -b remove,fullscreen");
            EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! cmn::WindowManager::holdsWindowSize (*w.window->getPeer()); }, 5000));
            settle();

            EXPECT_EQ (seen.samplesCounted, 0) << "other than the background: " << seen.describe();

            if (std::none_of (seen.sizes.begin(), seen.sizes.end(), [&] (auto size) { return size.y > before.y; }))
                continue;

            if (taken++ == 0)
                saveScreenshot (seen.largest, "window-held-full-screen-" + theme);
        }

        EXPECT_GT (taken, 0) << "the window manager never took the request";
    }
}

TEST (ViewScaleFit, AStoredScaleTooLargeForTheScreenComesDownToTheLargestOfferedThatFits)
{
    const struct
    {
        const char* what;
        float stored;
        juce::Point<int> room;
        float expected;
    } cases[] = {
        { "fits: kept, even when the menu does not offer it", 2.0f, { 1920, 1080 }, 2.0f },
        { "too large: the largest offered that fits", 4.0f, { 1920, 1080 }, 1.5f },
        { "150 % too wide for 1280 px", 1.5f, { 1280, 800 }, 1.25f },
        { "150 % too high for 768 rows less a 22-row frame", 1.5f, { 1364, 746 }, 1.25f },
        { "nothing fits: the smallest offered", 4.0f, { 600, 300 }, 0.75f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FLOAT_EQ (cmn::PluginEditor::chooseFittingScale (c.stored, { 869, 510 }, c.room), c.expected);
    }
}

//==============================================================================
// On a laptop's screen, 1366 x 768, where a large scale leaves too little room:
// tests/app/run_window_manager_tests.sh gives these a display of that size.
namespace
{
/** The main display's size in physical pixels, read at the desktop's scale of 1. */
juce::Point<int> screenSize()
{
    const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto area = primary != nullptr ? (primary->totalArea.toDouble() * primary->scale).toNearestInt() : juce::Rectangle<int>();
    return { area.getWidth(), area.getHeight() };
}

testing::AssertionResult onALaptopScreen()
{
    if (! windowManagerRuns())
        return testing::AssertionFailure() << "no window manager: run through tests/app/run_window_manager_tests.sh, which starts openbox";

    if (screenSize() != juce::Point<int> (1366, 768))
        return testing::AssertionFailure() << "the screen is " << screenSize().toString()
                                           << ": run through tests/app/run_window_manager_tests.sh, which gives these 1366 x 768";

    return testing::AssertionSuccess();
}

float storedViewScale (const WindowAtScale& w)
{
    auto* processor = dynamic_cast<cmn::PluginProcessor*> (w.holder->getProcessor());
    return processor != nullptr ? cmn::getUIStateFloat (processor->getUIState(), cmn::StateKeys::viewScale, 0.0f) : 0.0f;
}

/** The view scale the settings file holds once every change is saved, as the
    next start reads it. The wait is the 5 s within which the program promises
    to save a change (StndlStateSaver::savePeriodMs): a change's save is posted
    only once the message thread is free, and after Settings closes that thread
    first makes the window's pictures again, for 3 to 10 s under the thread
    sanitizer. */
float viewScaleInTheFile (const WindowAtScale& w)
{
    if (! testhelpers::runMessageLoopUntil ([&] { return ! w.settings->hasUnsavedChanges(); }, cmn::StndlStateSaver::savePeriodMs))
    {
        ADD_FAILURE() << "a change was not saved within " << testhelpers::scaledMs (cmn::StndlStateSaver::savePeriodMs) << " ms";
        return 0.0f;
    }

    const auto xml = juce::XmlDocument::parse (w.settings->getFile());
    return xml != nullptr ? (float) xml->getDoubleAttribute (cmn::StateKeys::viewScale) : 0.0f;
}

/** The number of menus and other modal components showing. */
int modalsShowing()
{
    auto* modals = juce::ModalComponentManager::getInstance();
    int showing = 0;

    for (int i = 0; i < modals->getNumModalComponents(); ++i)
        showing += modals->getModalComponent (i)->isShowing() ? 1 : 0;

    return showing;
}
} // namespace

TEST (UnderWindowManagerOnASmallScreen, AStoredScaleComesDownToTheLargestWhoseWholeWindowFits)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ASSERT_TRUE (onALaptopScreen());
    testhelpers::ScopedEnvironmentVariable noServer { "JACK_DEFAULT_SERVER",
                                                      "mudhowl_absent_" + juce::String (juce::Random().nextInt64()) };

    // At 150 % the window is 1304 x 765 and, with openbox's title bar, 787 rows high.
    for (const auto stored : { 2.0f, 1.5f })
    {
        for (const juce::String theme : { "Default", "Dark", "Light" })
        {
            SCOPED_TRACE (juce::String (stored) + " " + theme);
            WindowAtScale w (stored, theme);
            ASSERT_TRUE (testhelpers::shownAndSettled (w));
            auto* editor = dynamic_cast<cmn::PluginEditor*> (w.editor());
            ASSERT_NE (editor, nullptr);

            // Shown at the fitted scale; the choice is kept for a larger screen.
            EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.25f);
            EXPECT_FLOAT_EQ (storedViewScale (w), stored) << "the processor's state keeps the stored scale";
            EXPECT_FLOAT_EQ (viewScaleInTheFile (w), stored) << "the settings file keeps the stored scale";
            EXPECT_TRUE (insideWorkArea (*w.window)) << "title bar and status row on the screen";

            // The frame counted before the window was shown is the one it got.
            EXPECT_EQ (cmn::WindowManager::getNewWindowFrame(), *w.window->getPeer()->getFrameSizeIfPresent());

            // The scale menu greys 150 %; the fitted 125 % is ticked.
            auto* toolbar = editor->getToolbar();
            ASSERT_NE (toolbar, nullptr);
            const auto menu = toolbar->createScaleMenu();
            juce::String offered, ticked;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                offered << (it.getItem().isEnabled ? juce::String (it.getItem().itemID) : juce::String ("-"));
                if (it.getItem().isTicked)
                    ticked << it.getItem().itemID;
            }
            EXPECT_EQ (offered, "123-");
            EXPECT_EQ (ticked, "3");

            const auto name = "window-1366x768-stored-" + juce::String (juce::roundToInt (stored * 100)) + "-" + theme;
            EXPECT_TRUE (testhelpers::painted (w));
            saveScreenshot (testhelpers::grabScreen(), name);

            if (theme == "Dark")
            {
                // The menu as it shows, and the settings dialog grown as far as the screen lets it.
                toolbar->getScaleButton().triggerClick();
                EXPECT_TRUE (testhelpers::runMessageLoopUntil ([] { return modalsShowing() > 0; })) << "the scale menu shows";
                EXPECT_TRUE (testhelpers::painted (w));
                saveScreenshot (testhelpers::grabScreen(), name + "-scale-menu");
                juce::PopupMenu::dismissAllActiveMenus();
                EXPECT_TRUE (testhelpers::runMessageLoopUntil ([] { return modalsShowing() == 0; })) << "the scale menu goes";

                ASSERT_NE (editor->showSettingsDialog(), nullptr);
                EXPECT_TRUE (testhelpers::painted (w));
                EXPECT_TRUE (insideWorkArea (*w.window)) << "with the settings dialog";
                saveScreenshot (testhelpers::grabScreen(), name + "-settings");
                cmn::closeAllDialogs (*editor);
            }

            // 125 % picked in the menu where it shows already: now the user's choice.
            toolbar->scaleMenuFinished (3, 1.25f);
            EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.25f);
            EXPECT_FLOAT_EQ (storedViewScale (w), 1.25f);
            EXPECT_FLOAT_EQ (viewScaleInTheFile (w), 1.25f);
        }
    }
}

TEST (UnderWindowManagerOnASmallScreen, APanelsRowsCountAgainstTheFit)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ASSERT_TRUE (onALaptopScreen());
    testhelpers::ScopedEnvironmentVariable noServer { "JACK_DEFAULT_SERVER",
                                                      "mudhowl_absent_" + juce::String (juce::Random().nextInt64()) };

    // 768 - 120 = 648 rows: 125 % needs 638 and the title bar.
    testhelpers::ScopedBottomPanel panel (120);
    const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (primary, nullptr);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return cmn::WindowManager::getWorkArea (primary->totalArea).getHeight() == 648; }, 5000))
        << "openbox leaves the panel's rows out of the work area";

    WindowAtScale w (1.25f, "Dark");
    ASSERT_TRUE (testhelpers::shownAndSettled (w));
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    EXPECT_TRUE (insideWorkArea (*w.window));
    EXPECT_TRUE (testhelpers::painted (w));
    saveScreenshot (testhelpers::grabScreen(), "window-1366x768-panel-stored-125");
}

//==============================================================================
// The window manager dies or changes under the window: tests/app/run_window_manager_tests.sh
// gives these a display of their own, with the openbox process they may kill
// named in MUDHOWL_WM_PID. The later ones replace whatever window manager runs
// with an openbox of their own.
namespace
{
/** Waits until the window shows, framed by the window manager, and grows it
    once, which puts the backdrop into the frame. */
testing::AssertionResult shownFramedAndGrownOnce (const WindowAtScale& w)
{
    if (auto shown = testhelpers::shownAndSettled (w); ! shown)
        return shown;

    auto* editor = dynamic_cast<cmn::PluginEditor*> (w.editor());

    if (editor == nullptr || editor->showSettingsDialog() == nullptr)
        return testing::AssertionFailure() << "no editor, or no Settings";

    if (auto grown = testhelpers::settles (w); ! grown)
        return grown << " with Settings";

    cmn::closeAllDialogs (*editor);
    return testhelpers::settles (w);
}

/** Opens and closes Settings cycles times: the window stays exactly where it is. */
void expectSettingsLeaveTheWindowPut (WindowAtScale& w, cmn::PluginEditor& editor, int cycles)
{
    const auto id = w.id();
    const auto start = testhelpers::placeOnScreen (id);
    ASSERT_TRUE (start.has_value());

    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + juce::String (cycle));
        ASSERT_NE (editor.showSettingsDialog(), nullptr);
        ASSERT_TRUE (testhelpers::settles (w));
        EXPECT_EQ (testhelpers::placeOnScreen (id), start) << "with Settings open";
        cmn::closeAllDialogs (editor);
        ASSERT_TRUE (testhelpers::settles (w));
        EXPECT_EQ (testhelpers::placeOnScreen (id), start) << "with Settings closed";
    }
}

/** Moves the window by a step, then opens and closes Settings cycles times:
    the move lands where asked, and the window stays exactly where it landed. */
void expectAMoveAndSettingsLeaveTheWindowPut (WindowAtScale& w, cmn::PluginEditor& editor, int cycles)
{
    const auto before = testhelpers::placeOnScreen (w.id());
    const auto step = juce::Point<int> (40, 30);
    w.window->setTopLeftPosition (w.window->getPosition() + step);
    ASSERT_TRUE (testhelpers::settles (w));
    const auto start = testhelpers::placeOnScreen (w.id());
    ASSERT_TRUE (before.has_value() && start.has_value());
    EXPECT_LE (start->getDistanceFrom (*before + (step.toFloat() * w.window->getDesktopScaleFactor()).roundToInt()), 1.0)
        << "moved as asked: " << before->toString() << " to " << start->toString();

    expectSettingsLeaveTheWindowPut (w, editor, cycles);
}

/** Where a window framed anew lies once the window manager has kept the
    frame's outer corner: its place before, less the frame it had, plus the
    one it has now (physical pixels). */
juce::Point<int> framedAnew (juce::Point<int> place, const juce::BorderSize<int>& before, const juce::BorderSize<int>& now)
{
    return place + juce::Point<int> (now.getLeft() - before.getLeft(), now.getTop() - before.getTop());
}

/** The first place at or after v on a row of six whose first is 1: 6k + 1,
    which at 150 % no whole logical pixel maps to. */
int nextOfSixPlusOne (int v)
{
    return v + ((1 - v) % 6 + 6) % 6;
}
} // namespace

TEST (UnderWindowManagerThatDies, TheWindowStaysPutThroughSettingsAndNoRequestReachesTheGoneFrame)
{
    MUDHOWL_REQUIRE_DISPLAY();
    const auto wmPid = juce::SystemStats::getEnvironmentVariable ("MUDHOWL_WM_PID", {}).getIntValue();
    ASSERT_TRUE (windowManagerRuns() && wmPid > 0) << "run through tests/app/run_window_manager_tests.sh, which starts openbox";
    testhelpers::ScopedEnvironmentVariable noServer { "JACK_DEFAULT_SERVER",
                                                      "mudhowl_absent_" + juce::String (juce::Random().nextInt64()) };

    WindowAtScale w (1.0f);
    ASSERT_TRUE (shownFramedAndGrownOnce (w));
    auto* editor = dynamic_cast<cmn::PluginEditor*> (w.editor());
    const auto id = w.id();
    ASSERT_TRUE (testhelpers::isInAFrame (id));

    testhelpers::ScopedXErrorLog errors;
    ASSERT_EQ (::kill ((pid_t) wmPid, SIGKILL), 0);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! testhelpers::isInAFrame (id); }, 5000))
        << "the X server hands the window back to the root";

    // The window's own units, with no frame counted now.
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return cmn::WindowManager::getFrameSize (*w.window).isEmpty(); }, 5000));
    ASSERT_TRUE (testhelpers::settles (w));

    // A new theme and a move: the backdrop would follow both.
    w.settings->getSettingsTree().setProperty (cmn::StateKeys::themeName, "Dark", nullptr);
    expectAMoveAndSettingsLeaveTheWindowPut (w, *editor, 8);

    EXPECT_EQ (cmn::WindowManager::getFrameSize (*w.window), juce::BorderSize<int>());
    EXPECT_TRUE (testhelpers::painted (w));
    saveScreenshot (testhelpers::grabScreen(), "window-after-the-window-manager-died");

    testhelpers::waitForTheServersAnswers();
    EXPECT_TRUE (errors.errorsOnWindowsMadeWith (id).empty()) << errors.describe();
}

// openbox given another theme under the window, whose title bar and borders
// are smaller than those of the theme it framed the window with first.
TEST (UnderWindowManagerThatDies, TheWindowStaysPutWhenTheWindowManagerRestartsOrReconfiguresWithAnotherFrame)
{
    MUDHOWL_REQUIRE_DISPLAY();
    testhelpers::ScopedEnvironmentVariable noServer { "JACK_DEFAULT_SERVER",
                                                      "mudhowl_absent_" + juce::String (juce::Random().nextInt64()) };

    for (const auto scale : { 1.0f, 1.5f })
    {
        for (const juce::String how : { "--restart", "--reconfigure" })
        {
            SCOPED_TRACE ("openbox " + how + " at " + juce::String (juce::roundToInt (scale * 100)) + " %");
            testhelpers::ScopedOpenbox openbox (testhelpers::ScopedOpenbox::tallTheme);
            ASSERT_TRUE (openbox.runs()) << "openbox of the test's own did not start";

            WindowAtScale w (scale);
            ASSERT_TRUE (shownFramedAndGrownOnce (w));
            auto* editor = dynamic_cast<cmn::PluginEditor*> (w.editor());
            const auto id = w.id();
            const auto first = testhelpers::frameExtents (id);
            const auto placed = testhelpers::placeOnScreen (id);
            ASSERT_TRUE (first.has_value() && placed.has_value() && testhelpers::isInAFrame (id));

            testhelpers::ScopedXErrorLog errors;
            ASSERT_TRUE (openbox.change (testhelpers::ScopedOpenbox::shortTheme, how));
            std::optional<juce::BorderSize<int>> now;
            ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&]
            {
                now = testhelpers::frameExtents (id);
                // openbox names an empty frame first as it frames the window anew.
                return testhelpers::isInAFrame (id) && now.has_value() && now->getTop() > 0 && now != first;
            }, 5000)) << "openbox frames the window anew";
            ASSERT_LT (now->getTop(), first->getTop()) << "the other theme's title bar is smaller";

            // The frame as it is now, in the window's own units, rounded up.
            const auto inWindowUnits = [scale] (int pixels) { return (int) std::ceil ((float) pixels / scale); };
            const juce::BorderSize<int> counted (inWindowUnits (now->getTop()), inWindowUnits (now->getLeft()),
                                                 inWindowUnits (now->getBottom()), inWindowUnits (now->getRight()));
            EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return cmn::WindowManager::getFrameSize (*w.window) == counted; }, 5000))
                << "first " << first->getTop() << " " << first->getLeft() << " " << first->getBottom() << " " << first->getRight()
                << ", now " << now->getTop() << " " << now->getLeft() << " " << now->getBottom() << " " << now->getRight();
            ASSERT_TRUE (testhelpers::settles (w));

            // openbox keeps the frame's outer corner, and the window stays in it.
            EXPECT_EQ (testhelpers::placeOnScreen (id), framedAnew (*placed, *first, *now));
            expectAMoveAndSettingsLeaveTheWindowPut (w, *editor, 4);

            // Back to the first theme from a place chosen so that the window,
            // framed anew, lands on 6k + 1 both ways: where a place kept in
            // logical pixels at 150 % comes back a pixel off.
            const auto here = testhelpers::placeOnScreen (id).value_or (juce::Point<int>());
            const auto landing = framedAnew (here, *now, *first);
            const juce::Point<int> target (nextOfSixPlusOne (landing.x), nextOfSixPlusOne (landing.y));
            testhelpers::moveFromOutside (id, framedAnew (target, *first, *now));
            ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return testhelpers::placeOnScreen (id) == framedAnew (target, *first, *now); }, 5000));
            ASSERT_TRUE (testhelpers::settles (w));
            ASSERT_TRUE (openbox.change (testhelpers::ScopedOpenbox::tallTheme, how));
            ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return testhelpers::frameExtents (id) == first && testhelpers::isInAFrame (id); }, 5000))
                << "openbox frames the window anew";
            ASSERT_TRUE (testhelpers::settles (w));
            EXPECT_EQ (testhelpers::placeOnScreen (id), target);
            expectSettingsLeaveTheWindowPut (w, *editor, 2);

            EXPECT_TRUE (insideWorkArea (*w.window));
            EXPECT_TRUE (testhelpers::painted (w));
            saveScreenshot (testhelpers::grabScreen(), "window-after-openbox" + how.replace ("--", "-") + "-to-another-theme-and-back-"
                                                           + juce::String (juce::roundToInt (scale * 100)));

            testhelpers::waitForTheServersAnswers();
            EXPECT_TRUE (errors.errorsOnWindowsMadeWith (id).empty()) << errors.describe();
        }
    }
}
