// The standalone window on a desktop with a real window manager (openbox):
// tests/app/run_window_manager_tests.sh starts a display of their own with it.
#include "app/StndlPluginClientWnd.h"
#include "app/StndlPluginFrameWnd.h"
#include "app/StndlPluginHolder.h"

#include "TestHelpers.h"
#include "app/DesktopProbes.h"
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

using cmn::StndlPluginFrameWnd;

namespace
{
bool windowManagerRuns()
{
    juce::ChildProcess xprop;
    return xprop.start ("xprop -root _NET_SUPPORTING_WM_CHECK") && xprop.readAllProcessOutput().contains ("window id");
}

/** The standalone window as the application builds it, started at a scale. */
struct WindowAtScale
{
    explicit WindowAtScale (float scale, const juce::String& theme = "Default")
    {
        auto& tree = settings->getSettingsTree();
        tree.setProperty (cmn::StateKeys::viewScale, scale, nullptr);
        tree.setProperty ("theme_name", theme, nullptr);
        holder = std::make_unique<cmn::StndlPluginHolder> (*cmn::getAppAdapter(), nullptr);
        if (auto* processor = dynamic_cast<cmn::PluginProcessor*> (holder->getProcessor()))
            processor->setViewScale (scale);
        window = std::make_unique<StndlPluginFrameWnd> ("Corvane-MudHowl", juce::Colour (0xff000000), holder.get(), settings);
        window->placeAndShow();
    }

    ~WindowAtScale()
    {
        window.reset();
        holder.reset();
        cmn::isStandaloneApp = false;
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }

    juce::AudioProcessorEditor* editor() const { return window->getClient()->getEditor(); }

    /** The editor's size on the screen, in physical pixels, rounded as JUCE does. */
    juce::Point<int> editorOnScreen() const
    {
        const auto shown = window->getClient()->getWantedSize();
        const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
        return { juce::roundToInt ((float) shown.x * scale), juce::roundToInt ((float) shown.y * scale) };
    }

    /** The client window's size as the X server has it. */
    juce::Point<int> onScreen() const
    {
        auto* peer = window->getPeer();
        return peer != nullptr ? cmn::WindowManager::getSizeOnScreen (*peer) : juce::Point<int>();
    }

    /** Runs the message loop for ms and checks the client window at every turn. */
    void expectEditorSizeFor (int ms, const char* what) const
    {
        int samples = 0, off = 0;
        juce::Point<int> firstOff;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) testhelpers::scaledMs (ms);
        while (juce::Time::getMillisecondCounter() < end)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            ++samples;
            if (onScreen() != editorOnScreen())
            {
                if (off++ == 0)
                    firstOff = onScreen();
            }
        }
        EXPECT_EQ (off, 0) << what << ": " << off << " of " << samples << " samples off the editor's "
                           << editorOnScreen().toString() << ", first " << firstOff.toString();
    }

    std::shared_ptr<cmn::SettingsFile> settings = cmn::SettingsFile::getInstance();
    std::unique_ptr<cmn::StndlPluginHolder> holder;
    std::unique_ptr<StndlPluginFrameWnd> window;
};

bool runCommand (const juce::String& command)
{
    juce::ChildProcess process;
    return process.start (command) && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

juce::File screenshotFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("screenshots");
}

void saveScreenshot (const juce::Image& image, const juce::String& name)
{
    screenshotFolder().createDirectory();
    const auto file = screenshotFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (image.isValid() && out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
}

/** The main display's size in physical pixels, read at the desktop's scale of 1. */
juce::Point<int> screenSize()
{
    const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto area = primary != nullptr ? (primary->totalArea.toDouble() * primary->scale).toNearestInt() : juce::Rectangle<int>();
    return { area.getWidth(), area.getHeight() };
}

/** Whether the window, the window manager's frame included, lies inside the work area. */
testing::AssertionResult insideWorkArea (const StndlPluginFrameWnd& window)
{
    const auto work = cmn::WindowManager::getWorkArea (window.getScreenBounds());
    const auto outer = cmn::WindowManager::getFrameSize (window).addedTo (window.getScreenBounds());

    if (work.contains (outer))
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << "window " << outer.toString() << ", work area " << work.toString();
}
} // namespace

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

        // The window manager is told the size is fixed.
        auto* peer = w.window->getPeer();
        ASSERT_NE (peer, nullptr);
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

        const auto id = juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());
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
    screenshotFolder().createDirectory();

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
            testhelpers::runMessageLoopUntil ([&] { return false; }, 600);

            EXPECT_TRUE (insideWorkArea (*w.window));
            EXPECT_EQ (w.onScreen(), w.editorOnScreen());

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

            testhelpers::runMessageLoopUntil ([&] { return false; }, 300);
            const auto file = screenshotFolder().getChildFile ("window-settings-" + theme + "-" + juce::String (juce::roundToInt (scale * 100)) + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (w.window->createComponentSnapshot (w.window->getLocalBounds()), out));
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
    const auto id = (unsigned long) (juce::pointer_sized_uint) w.window->getPeer()->getNativeHandle();
    auto* toolbar = editor->getToolbar();
    ASSERT_NE (toolbar, nullptr);

    const auto settle = [&]
    {
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return w.onScreen() == w.editorOnScreen(); }, 5000))
            << "the window takes the editor's size";
        testhelpers::runMessageLoopUntil ([&] { return false; }, 300);
    };

    // Watches the window grow through what grow does, for white; keeps the
    // window as first seen at its largest under the name given.
    const auto expectNoWhiteWhile = [&] (const juce::String& what, std::function<void()> grow, int watchMs,
                                         const juce::String& screenshot = {})
    {
        SCOPED_TRACE (what);
        const auto before = w.onScreen();
        testhelpers::ScreenColourWatch watch (id, before, 0xffffff);
        grow();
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
        testhelpers::runMessageLoopUntil ([&] { return false; }, 300);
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
            testhelpers::runMessageLoopUntil ([&] { return false; }, 1000);
            EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return w.onScreen() == w.editorOnScreen(); }, 5000))
                << "the window returns to the editor's size by itself";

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
                testhelpers::runMessageLoopUntil ([&] { return false; }, 100);
                EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return w.onScreen() == w.editorOnScreen(); }, 5000))
                    << "the window returns to the editor's size after a rewrite of its hints";
            }

            const auto seen = watch.stop();
            runCommand ("wmctrl -i -r 0x" + juce::String::toHexString ((juce::int64) id) + " -b remove,fullscreen");
            testhelpers::runMessageLoopUntil ([&] { return false; }, 300);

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

/** The view scale the settings file holds once every change is saved, as the next start reads it. */
float viewScaleInTheFile (const WindowAtScale& w)
{
    if (! testhelpers::runMessageLoopUntil ([&] { return ! w.settings->hasUnsavedChanges(); }))
        return 0.0f;

    const auto xml = juce::XmlDocument::parse (w.settings->getFile());
    return xml != nullptr ? (float) xml->getDoubleAttribute (cmn::StateKeys::viewScale) : 0.0f;
}

/** Waits until the window manager has framed the window, so that its real frame counts. */
bool framed (const WindowAtScale& w)
{
    return testhelpers::runMessageLoopUntil ([&]
    {
        auto* peer = w.window->getPeer();
        return peer != nullptr && peer->getFrameSizeIfPresent() && w.onScreen() == w.editorOnScreen();
    }, 5000);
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
            ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return w.window->isShowing(); }));
            auto* editor = dynamic_cast<cmn::PluginEditor*> (w.editor());
            ASSERT_NE (editor, nullptr);
            ASSERT_TRUE (framed (w));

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
            testhelpers::runMessageLoopUntil ([&] { return false; }, 300);
            saveScreenshot (testhelpers::grabScreen(), name);

            if (theme == "Dark")
            {
                // The menu as it shows, and the settings dialog grown as far as the screen lets it.
                toolbar->getScaleButton().triggerClick();
                testhelpers::runMessageLoopUntil ([&] { return false; }, 400);
                saveScreenshot (testhelpers::grabScreen(), name + "-scale-menu");
                juce::PopupMenu::dismissAllActiveMenus();
                testhelpers::runMessageLoopUntil ([&] { return false; }, 100);

                ASSERT_NE (editor->showSettingsDialog(), nullptr);
                testhelpers::runMessageLoopUntil ([&] { return false; }, 600);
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
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return w.window->isShowing(); }));
    ASSERT_TRUE (framed (w));
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    EXPECT_TRUE (insideWorkArea (*w.window));
    testhelpers::runMessageLoopUntil ([&] { return false; }, 300);
    saveScreenshot (testhelpers::grabScreen(), "window-1366x768-panel-stored-125");
}

//==============================================================================
// The window manager dies or changes under the window: tests/app/run_window_manager_tests.sh
// gives these a display of their own, with the openbox process they may kill
// named in MUDHOWL_WM_PID. The later ones replace whatever window manager runs
// with an openbox of their own.
namespace
{
void settle()
{
    testhelpers::runMessageLoopUntil ([] { return false; }, 500);
}

/** Waits until the window shows, framed by the window manager, and grows it
    once, which puts the backdrop into the frame. */
testing::AssertionResult shownFramedAndGrownOnce (const WindowAtScale& w)
{
    if (! testhelpers::runMessageLoopUntil ([&] { return w.window->isShowing(); }) || ! framed (w))
        return testing::AssertionFailure() << "the window did not show in a frame";

    auto* editor = dynamic_cast<cmn::PluginEditor*> (w.editor());

    if (editor == nullptr || editor->showSettingsDialog() == nullptr)
        return testing::AssertionFailure() << "no editor, or no Settings";

    settle();
    cmn::closeAllDialogs (*editor);
    settle();
    return testing::AssertionSuccess();
}

/** Moves the window by a step, then opens and closes Settings cycles times:
    the move lands where asked, and the window stays within a pixel of where
    it landed. */
void expectAMoveAndSettingsLeaveTheWindowPut (WindowAtScale& w, cmn::PluginEditor& editor, unsigned long id, int cycles)
{
    const auto before = testhelpers::placeOnScreen (id);
    w.window->setTopLeftPosition (w.window->getPosition() + juce::Point<int> (40, 30));
    settle();
    const auto start = testhelpers::placeOnScreen (id);
    ASSERT_TRUE (before.has_value() && start.has_value());
    EXPECT_EQ (*start, *before + juce::Point<int> (40, 30)) << "moved as asked";

    for (int cycle = 1; cycle <= cycles; ++cycle)
    {
        SCOPED_TRACE ("cycle " + juce::String (cycle));
        ASSERT_NE (editor.showSettingsDialog(), nullptr);
        settle();
        const auto opened = testhelpers::placeOnScreen (id);
        cmn::closeAllDialogs (editor);
        settle();
        const auto closed = testhelpers::placeOnScreen (id);

        ASSERT_TRUE (opened.has_value() && closed.has_value());
        EXPECT_LE (opened->getDistanceFrom (*start), 1.0) << "with Settings open: " << opened->toString() << ", first " << start->toString();
        EXPECT_LE (closed->getDistanceFrom (*start), 1.0) << "with Settings closed: " << closed->toString() << ", first " << start->toString();
    }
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
    const auto id = (unsigned long) (juce::pointer_sized_uint) w.window->getPeer()->getNativeHandle();
    ASSERT_TRUE (testhelpers::isInAFrame (id));

    testhelpers::ScopedXErrorLog errors;
    ASSERT_EQ (::kill ((pid_t) wmPid, SIGKILL), 0);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! testhelpers::isInAFrame (id); }, 5000))
        << "the X server hands the window back to the root";
    settle();

    // A new theme and a move: the backdrop would follow both.
    w.settings->getSettingsTree().setProperty (cmn::StateKeys::themeName, "Dark", nullptr);
    expectAMoveAndSettingsLeaveTheWindowPut (w, *editor, id, 8);

    // The window's own units, with no frame counted now.
    EXPECT_EQ (cmn::WindowManager::getFrameSize (*w.window), juce::BorderSize<int>());
    saveScreenshot (testhelpers::grabScreen(), "window-after-the-window-manager-died");

    // Errors come back as JUCE's connection is read.
    settle();
    EXPECT_TRUE (errors.errorsOnWindowsMadeWith (id).empty()) << errors.describe();
}

namespace
{
/** An openbox of the test's own, with its configuration and two themes of
    its own in a scratch folder, whose title bars and borders differ: it
    replaces whatever window manager runs, and ends with the object. */
class ScopedOpenbox
{
public:
    static constexpr const char* tallTheme = "MudHowlTallTitle";
    static constexpr const char* shortTheme = "MudHowlShortTitle";

    explicit ScopedOpenbox (const juce::String& theme)
    {
        writeTheme (tallTheme, "border.width: 2\npadding.width: 3\npadding.height: 4\nwindow.handle.width: 6\n");
        writeTheme (shortTheme, "border.width: 1\npadding.width: 1\npadding.height: 0\nwindow.handle.width: 0\n");
        useTheme (theme);

        const auto before = testhelpers::windowManagerSelectionOwner();
        const juce::StringArray command { "env", "XDG_CONFIG_HOME=" + folder.getFullPathName(), "XDG_DATA_HOME=" + folder.getFullPathName(),
                                          "XDG_CACHE_HOME=" + folder.getFullPathName(), "openbox", "--sm-disable", "--replace" };
        started = process.start (command, 0) && takenOver (before);
    }

    ~ScopedOpenbox()
    {
        process.kill();
        process.waitForProcessToFinish (5000);
        folder.deleteRecursively();
    }

    /** Whether it runs and holds the screen. */
    bool runs() const { return started; }

    /** Names theme in the configuration and has openbox take it, by way of
        a control command: "--restart" (it starts again in the same process,
        lets every window go and frames it anew) or "--reconfigure" (it
        changes the frames in place). Returns once the command is sent. */
    bool change (const juce::String& theme, const juce::String& how)
    {
        useTheme (theme);
        return runCommand ("openbox " + how);
    }

private:
    /** A theme of the sizes given, whose frame stands out from the black
        screen in a screenshot; openbox's defaults for the rest. */
    void writeTheme (const juce::String& name, const juce::String& sizes) const
    {
        const auto file = folder.getChildFile ("themes").getChildFile (name).getChildFile ("openbox-3").getChildFile ("themerc");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (sizes
                              + "window.*.title.bg: flat solid\nwindow.*.title.bg.color: #6a7a8a\nwindow.*.label.bg: parentrelative\n"
                                "window.*.label.text.color: #ffffff\nwindow.*.handle.bg: flat solid\nwindow.*.handle.bg.color: #6a7a8a\n"
                                "window.*.border.color: #c0c8d0\n");
    }

    void useTheme (const juce::String& name) const
    {
        const auto file = folder.getChildFile ("openbox").getChildFile ("rc.xml");
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                              "<theme><name>" + name + "</name></theme></openbox_config>\n");
    }

    /** Waits until a window manager other than the one before holds the screen. */
    static bool takenOver (unsigned long before)
    {
        return testhelpers::runMessageLoopUntil ([before]
        {
            const auto owner = testhelpers::windowManagerSelectionOwner();
            return owner != 0 && owner != before;
        }, 10000);
    }

    const juce::File folder { juce::File::createTempFile ("openbox") };
    juce::ChildProcess process;
    bool started = false;
};
} // namespace

// openbox given another theme under the window, whose title bar and borders
// are smaller than those of the theme it framed the window with first.
TEST (UnderWindowManagerThatDies, TheWindowStaysPutWhenTheWindowManagerRestartsOrReconfiguresWithAnotherFrame)
{
    MUDHOWL_REQUIRE_DISPLAY();
    testhelpers::ScopedEnvironmentVariable noServer { "JACK_DEFAULT_SERVER",
                                                      "mudhowl_absent_" + juce::String (juce::Random().nextInt64()) };

    for (const juce::String how : { "--restart", "--reconfigure" })
    {
        SCOPED_TRACE ("openbox " + how);
        ScopedOpenbox openbox (ScopedOpenbox::tallTheme);
        ASSERT_TRUE (openbox.runs()) << "openbox of the test's own did not start";

        WindowAtScale w (1.0f);
        ASSERT_TRUE (shownFramedAndGrownOnce (w));
        auto* editor = dynamic_cast<cmn::PluginEditor*> (w.editor());
        const auto id = (unsigned long) (juce::pointer_sized_uint) w.window->getPeer()->getNativeHandle();
        const auto first = testhelpers::frameExtents (id);
        ASSERT_TRUE (first.has_value() && testhelpers::isInAFrame (id));

        testhelpers::ScopedXErrorLog errors;
        ASSERT_TRUE (openbox.change (ScopedOpenbox::shortTheme, how));
        std::optional<juce::BorderSize<int>> now;
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&]
        {
            now = testhelpers::frameExtents (id);
            return testhelpers::isInAFrame (id) && now.has_value() && now != first;
        }, 5000)) << "openbox frames the window anew";
        settle();
        now = testhelpers::frameExtents (id);
        ASSERT_TRUE (now.has_value());
        ASSERT_LT (now->getTop(), first->getTop()) << "the other theme's title bar is smaller";

        // The frame as it is now, in the window's own units (the same at 100 %).
        EXPECT_EQ (cmn::WindowManager::getFrameSize (*w.window), *now)
            << "first " << first->getTop() << " " << first->getLeft() << " " << first->getBottom() << " " << first->getRight()
            << ", now " << now->getTop() << " " << now->getLeft() << " " << now->getBottom() << " " << now->getRight();

        expectAMoveAndSettingsLeaveTheWindowPut (w, *editor, id, 4);

        EXPECT_TRUE (insideWorkArea (*w.window));
        saveScreenshot (testhelpers::grabScreen(), "window-after-openbox" + how.replace ("--", "-") + "-with-another-theme");

        settle();
        EXPECT_TRUE (errors.errorsOnWindowsMadeWith (id).empty()) << errors.describe();
    }
}
