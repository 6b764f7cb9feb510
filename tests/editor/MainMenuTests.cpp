/*
 * Drives the product editor's slide-in main menu with made-up clicks, drags, moves and key
 * presses, and checks where its parts lie, how it closes, what its rows run and how its rows and
 * header are drawn. One test does the same for the right panel. Each test builds a MenuRig, which
 * puts a real editor in a window. Slides and chosen actions need the message loop, so a check
 * either follows the input at once, to catch the state in between, or waits for a condition while
 * the loop runs. The menu's rows live in a list the editor hands out by reference, so a test that
 * changes them must call updateContent() before it opens the panel.
 */
#include "EditorTestHelpers.h"

#include "constants/ThemeColourTable.h"
#include "editor/MainMenu.h"
#include "editor/PluginRightPanel.h"
#include "editor/PluginSidePanel.h"
#include "editor/PluginToolbar.h"
#include "editor/product/MudHowlEditor.h"
#include "look/Contrast.h"
#include "look/widgets/FullClientDialog.h"
#include "processor/IAppAdapter.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

using namespace editortest;

namespace
{
using Rect = juce::Rectangle<int>;

/** The product editor in a window on the screen, so that slides animate and
    mouse events arrive as they do for a user. */
struct MenuRig
{
    explicit MenuRig (bool standalone = false) : scope (standalone)
    {
        editor = dynamic_cast<MudHowlEditor*> (processor.createEditorIfNeeded());
        window = std::make_unique<TestWindow> (*editor);
        panel = editor->getMainMenuPanel();
    }

    ~MenuRig()
    {
        // The window was built around the editor, so it has to go before the editor is closed. The
        // processor is a member and is destroyed after this body, so it outlives both.
        window.reset();
        closeEditor (processor);
    }

    juce::ListBox& list()
    {
        // The cast is to a reference, so content of another type throws std::bad_cast here instead
        // of giving a null pointer.
        return dynamic_cast<cmn::PluginEditor::MainMenuContent&> (*panel->getContent()).getList();
    }

    // True whenever the panel is not moving, also before a slide has begun, so callers pair it
    // with the panel's position or visibility.
    bool settled() const { return ! juce::Desktop::getInstance().getAnimator().isAnimating (panel); }

    // Returns with the panel at rest in its open position. A failed ASSERT leaves only this
    // helper, not the test that called it.
    void open()
    {
        // triggerClick() only posts the click, so the panel is still closed when it returns. The
        // wait asks for all three conditions because settled() alone would already hold before the
        // click arrives.
        editor->getToolbar()->getMainMenuButton().triggerClick();
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([this] { return panel->isPanelShowing() && settled() && panel->getX() == 0; }));
    }

    // The showing flag drops as soon as closing begins; the panel is closed only when the slide
    // has ended and the panel is invisible too.
    bool closed() const { return ! panel->isPanelShowing() && settled() && ! panel->isVisible(); }

    // Members are built in this order, so the wrapper scope is in force before the processor is
    // constructed and until after it is destroyed.
    WrapperScope scope;
    MudHowlProcessor processor;
    MudHowlEditor* editor = nullptr;
    std::unique_ptr<TestWindow> window;
    cmn::PluginSidePanel* panel = nullptr;
};

// Hands a move to the window's peer as the windowing system would, so hovering takes JUCE's normal
// route. No button is held, and the real pointer stays where it is. The component must already be
// in a window, or there is no peer.
void moveMouse (juce::Component& c, juce::Point<int> local)
{
    auto* peer = c.getPeer();
    ASSERT_NE (peer, nullptr);
    // The peer expects coordinates of its own component. A point (100, 57) in the menu's list, for
    // instance, is (100, 121) in the editor, as the list starts below the 64-pixel header.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                            peer->getComponent().getLocalPoint (&c, local).toFloat(), juce::ModifierKeys::noModifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
}
} // namespace

TEST (MainMenu, OpensWithAVeilOverTheEditorAndClosesOnEscapeButNotShiftEscape)
{
    MUDHOWL_REQUIRE_DISPLAY();
    MenuRig rig;
    ASSERT_NE (rig.panel, nullptr);
    auto* veil = rig.panel->getDismissComponent();
    ASSERT_NE (veil, nullptr);
    EXPECT_FALSE (rig.panel->isPanelShowing());
    // Hidden, the panel is parked its full width to the left, its right edge at 0.
    EXPECT_EQ (rig.panel->getBounds(), Rect (-250, 0, 250, rig.editor->getHeight()));
    EXPECT_TRUE (veil->getBounds().isEmpty());

    // The veil covers the whole editor from the first moment of the slide.
    rig.editor->getToolbar()->getMainMenuButton().triggerClick();
    // Waits only for the flag and not for the end of the slide, so the veil is measured at its
    // earliest.
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.panel->isPanelShowing(); }));
    EXPECT_EQ (veil->getBounds(), rig.editor->getLocalBounds());
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.settled() && rig.panel->getX() == 0; }));

    EXPECT_EQ (rig.panel->getBounds(), Rect (0, 0, 250, rig.editor->getHeight()));
    EXPECT_EQ (rig.panel->getTitleBarComponent()->getBounds(), Rect (0, 0, 250, 64));
    EXPECT_EQ (rig.panel->getContent()->getBounds(), Rect (0, 64, 250, rig.editor->getHeight() - 64));
    // 218 + 26 = 244, which leaves 6 pixels to the panel's right edge, the same as above the
    // button.
    EXPECT_EQ (rig.panel->getCloseButton().getBounds(), Rect (218, 6, 26, 26));
    EXPECT_EQ (rig.list().getRowHeight(), 38);

    rig.panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0));
    // Nothing should happen, so there is no condition to wait for; the fixed time lets a close
    // that was only posted show itself.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);
    EXPECT_TRUE (rig.panel->isPanelShowing());

    EXPECT_FALSE (rig.panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "Escape travels on";
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.closed(); }));
    EXPECT_TRUE (veil->getBounds().isEmpty());
}

TEST (MainMenu, TheVeilAndTheCloseButtonCloseIt)
{
    MUDHOWL_REQUIRE_DISPLAY();
    MenuRig rig;

    // Both passes use the same rig, so the second also shows that the menu opens again after the
    // veil closed it.
    for (int way = 0; way < 2; ++way)
    {
        SCOPED_TRACE (way == 0 ? "veil" : "close button");
        rig.open();
        // x = 600 lies well to the right of the 250-pixel panel, so the click meets the veil.
        if (way == 0)
            click (*rig.editor, { 600, 400 });
        else
            click (rig.panel->getCloseButton(), { 13, 13 });
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.closed(); }));
    }
}

TEST (MainMenu, AChosenRowRunsAfterThePanelHasClosed)
{
    MUDHOWL_REQUIRE_DISPLAY();
    MenuRig rig;
    // A reference to the editor's own list: clearing and filling it changes the real menu.
    auto& items = rig.editor->getMainMenuItems();
    ASSERT_EQ (items.size(), 2u) << "a hosted build offers no settings and no quit";
    EXPECT_EQ (items[0].text, "Check for latest update...");
    EXPECT_EQ (items[1].text, "About...");
    items.clear();

    int runs = 0;
    bool panelWasClosing = false;
    items.push_back ({ "First", [] {} });
    items.push_back ({ "Second", [&]
    {
        ++runs;
        // Records the panel's state at the moment the action runs; reading it after the wait would
        // not show which came first.
        panelWasClosing = ! rig.panel->isPanelShowing();
    } });
    // The list box cannot see that the vector behind it changed, so it has to be told to read the
    // row count again.
    rig.list().updateContent();
    rig.open();

    // Rows are 38 pixels high, so y = 38 + 19 = 57 is the middle of row 1.
    click (rig.list(), { 100, 38 + 19 });
    EXPECT_EQ (runs, 0) << "the action waits for the queue";
    EXPECT_FALSE (rig.panel->isPanelShowing());
    EXPECT_EQ (rig.list().getNumSelectedRows(), 0);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return runs == 1; }));
    // The action is due once closing has begun, not when the slide has ended; the end is awaited
    // separately below.
    EXPECT_TRUE (panelWasClosing);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.closed(); }));
}

TEST (MainMenu, FillsTheRowUnderThePointer)
{
    MUDHOWL_REQUIRE_DISPLAY();
    MenuRig rig;
    auto& items = rig.editor->getMainMenuItems();
    // These follow the hosted build's own two rows, so rows 0 and 1 below are still the built-in
    // ones. They are only hovered, not clicked.
    items.push_back ({ "First", [] {} });
    items.push_back ({ "Second", [] {} });
    rig.list().updateContent();
    rig.open();

    auto& list = dynamic_cast<cmn::PluginEditor::MainMenuContent::MainMenuList&> (rig.list());
    // Paints the editor afresh and reads one pixel near the panel's right edge, at the row's
    // middle: y = 64 + 19 = 83 for row 0 and 121 for row 1. No pending repaint has to be awaited.
    auto rowFill = [&] (int row)
    {
        const auto image = rig.editor->createComponentSnapshot ({ 240, row * 38 + 64 + 19, 1, 1 }, true);
        return image.getPixelAt (0, 0);
    };
    const auto background = rig.editor->findColour (cmn::ThemeColours::toolbarBackground);
    // Asks for enough contrast and not for a fixed colour, so the highlight's shade may change as
    // long as it can be seen.
    auto standsOut = [&] (juce::Colour fill) { return cmn::contrast::ratio (fill, background) >= cmn::contrast::forState; };

    // Checked at once: the desktop's pointer poll, which the open panel starts,
    // would soon replace this made-up position by the real pointer's.
    moveMouse (list, { 100, 38 + 19 });
    EXPECT_EQ (list.getHoveredRow(), 1);
    EXPECT_TRUE (standsOut (rowFill (1)));
    EXPECT_EQ (rowFill (0), background);

    moveMouse (list, { 100, 19 });
    EXPECT_EQ (list.getHoveredRow(), 0);
    EXPECT_TRUE (standsOut (rowFill (0)));
    EXPECT_EQ (rowFill (1), background);

    moveMouse (*rig.editor, { 600, 400 });
    // -1 stands for no row.
    EXPECT_EQ (list.getHoveredRow(), -1);
    EXPECT_EQ (rowFill (0), background);
}

// However the menu closed, it opens again with no row highlighted while the
// pointer is elsewhere.
TEST (MainMenu, OpensAgainWithNoRowHighlighted)
{
    MUDHOWL_REQUIRE_DISPLAY();
    MenuRig rig;
    auto& items = rig.editor->getMainMenuItems();
    items.clear();
    items.push_back ({ "First", [] {} });
    items.push_back ({ "Second", [] {} });
    rig.list().updateContent();
    auto& list = dynamic_cast<cmn::PluginEditor::MainMenuContent::MainMenuList&> (rig.list());
    const auto background = rig.editor->findColour (cmn::ThemeColours::toolbarBackground);

    // Only the first way sends mouse events. Escape and the button's triggerClick() leave the
    // pointer on row 1, so no mouse exit comes along to clear the highlight.
    const struct
    {
        const char* how;
        std::function<void()> close;
    } closings[] = {
        { "a chosen row", [&] { click (list, { 100, 38 + 19 }); } },
        { "Escape", [&] { rig.panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); } },
        { "the close button", [&] { rig.panel->getCloseButton().triggerClick(); } },
    };

    for (const auto& c : closings)
    {
        SCOPED_TRACE (c.how);
        rig.open();
        moveMouse (list, { 100, 38 + 19 });
        // Without a highlight before closing, finding none after reopening would prove nothing.
        ASSERT_EQ (list.getHoveredRow(), 1);
        c.close();
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.closed(); }));

        // The pointer goes to the menu button to open the menu again.
        auto& button = rig.editor->getToolbar()->getMainMenuButton();
        moveMouse (button, button.getLocalBounds().getCentre());
        rig.open();
        EXPECT_EQ (list.getHoveredRow(), -1);
        const auto image = rig.editor->createComponentSnapshot ({ 240, 38 + 64 + 19, 1, 1 }, true);
        EXPECT_EQ (image.getPixelAt (0, 0), background);
        // Every pass has to start with a closed panel, so this one is put away before the next way
        // is tried.
        rig.panel->showOrHide (false);
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.closed(); }));
    }
}

TEST (MainMenu, HeaderNamesTheWrapperOutsideTheStandaloneProgram)
{
    MUDHOWL_REQUIRE_DISPLAY();
    {
        // The block ends this rig before the next is built, so the two wrapper types are never in
        // force together.
        MenuRig rig (true);
        auto* header = dynamic_cast<cmn::PluginEditor::MainMenuHeader*> (rig.panel->getTitleBarComponent());
        ASSERT_NE (header, nullptr);
        EXPECT_EQ (header->getTitleLine(), "Corvane MudHowl");
        EXPECT_EQ (header->getVersionLine(), "Version 1.0.0");
        ASSERT_EQ (rig.editor->getMainMenuItems().size(), 3u);
        EXPECT_EQ (rig.editor->getMainMenuItems()[0].text, "Settings...");
        EXPECT_EQ (rig.editor->getMainMenuItems()[1].text, "Check for latest update...");
        EXPECT_EQ (rig.editor->getMainMenuItems()[2].text, "About...");
    }
    {
        // Declared before the rig, so the type is set while the processor is constructed and stays
        // until the rig is gone.
        testhelpers::ScopedWrapperType vst3 (juce::AudioProcessor::wrapperType_VST3);
        MenuRig rig (false);
        auto* header = dynamic_cast<cmn::PluginEditor::MainMenuHeader*> (rig.panel->getTitleBarComponent());
        ASSERT_NE (header, nullptr);
        EXPECT_EQ (header->getVersionLine(), "Version 1.0.0, VST3");
    }
}

// The emblem is resampled from the full picture to the pixels it covers, so a
// larger scale draws it sharp instead of stretching a 32-pixel copy.
TEST (MainMenu, HeaderDrawsTheEmblemAtThePixelsOfEachScale)
{
    MUDHOWL_REQUIRE_DISPLAY();
    MenuRig rig;
    auto* header = dynamic_cast<cmn::PluginEditor::MainMenuHeader*> (rig.panel->getTitleBarComponent());
    ASSERT_NE (header, nullptr);

    // The side is 32 times the scale: 32 * 1.25 = 40, 32 * 1.5 = 48.
    for (const auto& [scale, side] : { std::pair { 1.0f, 32 }, { 1.25f, 40 }, { 1.5f, 48 }, { 2.0f, 64 } })
    {
        SCOPED_TRACE (scale);
        const auto logo = header->getLogoForScale (scale);
        EXPECT_EQ (logo.getWidth(), side);
        EXPECT_EQ (logo.getHeight(), side);

        // At 125% the renderer's float transform is not exactly one to one,
        // so only the scales whose pixels land exactly are compared.
        if (scale == 1.25f)
            continue;

        // Drawn pixel for pixel at (16, 16) of the header.
        juce::Image expected (juce::Image::ARGB, side, side, true);
        {
            juce::Graphics g (expected);
            // The header's background goes in first, because the emblem's see-through pixels blend
            // with what lies under them.
            g.fillAll (header->findColour (cmn::ThemeColours::toolbarActiveText));
            g.drawImageAt (logo, 0, 0);
        }
        const auto shot = header->createComponentSnapshot (header->getLocalBounds(), true, scale);
        // The emblem's corner in pixels of the scaled picture: 16, 24 and 32 for the scales
        // compared.
        const auto origin = juce::roundToInt (16 * scale);
        int off = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                const auto a = shot.getPixelAt (origin + x, origin + y), b = expected.getPixelAt (x, y);
                // The comparison binds tighter than +=, so each pixel adds 0 or 1. Channel
                // differences of 2, 2 and 2 sum to 6 and pass; 2, 2 and 3 make 7 and count as one
                // differing pixel.
                off += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                         + std::abs (a.getBlue() - b.getBlue()) > 6;
            }
        // Allows one row's worth of pixels: 32 of 1024 at scale 1, 64 of 4096 at scale 2.
        EXPECT_LE (off, side) << "pixels that differ from the resampled emblem";
    }
}

TEST (RightPanel, StartsHiddenTakesNoWidthThenAndItsCloseButtonHidesIt)
{
    MUDHOWL_REQUIRE_DISPLAY();
    MenuRig rig;
    auto* right = rig.editor->getRightPanel();
    ASSERT_NE (right, nullptr);
    EXPECT_FALSE (right->isVisible());
    // The panel keeps its width while hidden; it is the layout that gives the space to the main
    // panel.
    EXPECT_EQ (right->getWidth(), 250);
    EXPECT_EQ (right->getCloseButton().getBounds(), Rect (222, 2, 26, 26));
    EXPECT_EQ (rig.editor->getMainPanel()->getWidth(), rig.editor->getWidth());

    right->setVisible (true);
    // Runs the layout by hand so that it takes the new visibility into account.
    rig.editor->resized();
    EXPECT_EQ (rig.editor->getMainPanel()->getWidth(), rig.editor->getWidth() - 250);

    click (right->getCloseButton(), { 13, 13 });
    // Checked without running the message loop: unlike the menu, this panel is gone as soon as the
    // click is handled.
    EXPECT_FALSE (right->isVisible());
    rig.editor->resized();
    EXPECT_EQ (rig.editor->getMainPanel()->getWidth(), rig.editor->getWidth());
}

TEST (MainMenu, ADragFromTheVeilIntoThePanelPullsItClosedOrLetsItSpringBack)
{
    MUDHOWL_REQUIRE_DISPLAY();
    MenuRig rig;

    // 50 pixels towards the edge: back in; 150 (past half the width): out.
    rig.open();
    // Only the way past the panel's edge at x = 250 counts. From 300 to 200 that is 50 pixels,
    // less than half the width (125); the later drag to 100 makes 150.
    drag (*rig.editor, { 300, 400 }, { 200, 400 });
    // Gives whatever the release may have posted time to arrive before the panel is judged to be
    // still showing.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_TRUE (rig.panel->isPanelShowing());
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.settled() && rig.panel->getX() == 0; }));

    drag (*rig.editor, { 300, 400 }, { 100, 400 });
    EXPECT_FALSE (rig.panel->isPanelShowing());
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.closed(); }));
}

TEST (MainMenu, SettingsRowOpensTheSettingsDialogOverTheEditor)
{
    MUDHOWL_REQUIRE_DISPLAY();
    // Only the standalone build has the settings row, and it comes first, so the click at y = 19
    // meets it.
    MenuRig rig (true);
    ASSERT_FALSE (rig.editor->getMainMenuItems().empty());
    rig.list().updateContent();
    rig.open();

    click (rig.list(), { 100, 19 });
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return dialogsOf (*rig.editor).size() == 1; }));
    EXPECT_FALSE (rig.panel->isPanelShowing());
}

// Without network (the tests have no probe addresses) the update row says so;
// the about row shows the about panel.
TEST (MainMenu, UpdateAndAboutRowsOpenTheirDialogs)
{
    MUDHOWL_REQUIRE_DISPLAY();
    MenuRig rig;
    rig.list().updateContent();

    // Row numbers of the hosted menu, each with the name its dialog must bear; the update dialog
    // goes by the product's name.
    const std::pair<int, juce::String> rows[] = { { 0, cmn::getAppAdapter()->getProductString() }, { 1, "About" } };
    for (const auto& [row, dialogName] : rows)
    {
        SCOPED_TRACE (row);
        rig.open();
        click (rig.list(), { 100, 38 * row + 19 });
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return dialogsOf (*rig.editor).size() == 1; }));
        EXPECT_EQ (dialogsOf (*rig.editor)[0]->getName(), dialogName);
        // The dialog must be gone before the next pass, whose wait for exactly one dialog would
        // otherwise be met by the old one.
        cmn::closeAllDialogs (*rig.editor);
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.closed(); }));
    }
}
