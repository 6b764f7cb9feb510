#include "EditorTestHelpers.h"

#include "editor/PluginToolbar.h"
#include "editor/product/MudHowlEditor.h"
#include "look/ButtonTimers.h"
#include "presets/PresetManager.h"
#include "presets/UIState.h"
#include "processor/SettingsFile.h"

#include <gtest/gtest.h>

using namespace editortest;

namespace
{
using Rect = juce::Rectangle<int>;

/** The product processor with its editor open. */
struct ProductEditorRig
{
    explicit ProductEditorRig (bool standalone = false) : scope (standalone)
    {
        editor = dynamic_cast<MudHowlEditor*> (processor.createEditorIfNeeded());
        toolbar = editor != nullptr ? editor->getToolbar() : nullptr;
    }

    ~ProductEditorRig() { closeEditor (processor); }

    juce::UndoManager& history() { return processor.getUndoManager(); }
    cvb::PresetManager& presets() { return *processor.getPresetManager(); }

    WrapperScope scope;
    MudHowlProcessor processor;
    MudHowlEditor* editor = nullptr;
    cmn::PluginToolbar* toolbar = nullptr;
};

/** Highest alpha among the button's own pixels (its glyph on a clear ground). */
int strongestAlpha (juce::Component& c)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), false);
    int best = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            best = juce::jmax (best, (int) image.getPixelAt (x, y).getAlpha());
    return best;
}

juce::RangedAudioParameter& volumeKnob (MudHowlProcessor& p)
{
    auto* knob = dynamic_cast<juce::RangedAudioParameter*> (p.getParameters()[10]);
    EXPECT_NE (knob, nullptr);
    return *knob;
}

/** A control gesture as a knob's attachment makes it, then JUCE's flush of the
    parameter into the tree that records the undo action. */
void turnKnob (juce::RangedAudioParameter& knob, juce::UndoManager& history, float to)
{
    const auto before = history.getNumActionsInCurrentTransaction();
    knob.beginChangeGesture();
    knob.setValueNotifyingHost (to);
    knob.endChangeGesture();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return history.getNumActionsInCurrentTransaction() > 0
                                                                && history.getNumActionsInCurrentTransaction() != before; }));
}
} // namespace

TEST (Toolbar, LaysOutItsButtonsAndThePresetSlotByTheTable)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ProductEditorRig rig;
    ASSERT_NE (rig.toolbar, nullptr);
    auto& t = *rig.toolbar;

    auto bar = std::make_unique<juce::Component>();
    auto* barPtr = bar.get();
    t.setPresetBar (std::move (bar));
    t.setBounds (0, 0, 929, 32);

    // The product's preset bar: 350 pixels, not centred.
    EXPECT_EQ (t.getMainMenuButton().getBounds(), Rect (0, 0, 37, 32));
    EXPECT_EQ (t.getUndoButton().getBounds(), Rect (52, 0, 37, 32));
    EXPECT_EQ (t.getRedoButton().getBounds(), Rect (98, 0, 37, 32));
    EXPECT_EQ (t.getStateAButton().getBounds(), Rect (144, 0, 37, 32));
    EXPECT_EQ (t.getStateBButton().getBounds(), Rect (190, 0, 37, 32));
    EXPECT_EQ (t.getSyncAButton().getBounds(), Rect (236, 0, 37, 32));
    EXPECT_EQ (t.getSyncBButton().getBounds(), Rect (236, 0, 37, 32));
    EXPECT_EQ (t.getPresetSlot(), Rect (289, 2, 350, 28));
    EXPECT_EQ (barPtr->getBounds(), Rect (289, 2, 350, 28));
    EXPECT_EQ (t.getScaleButton().getBounds(), Rect (770, 0, 37, 32));

    // The framework's own preset bar (460, centred), filled from the processor's presets.
    TestShellEditor shell (rig.processor, {});
    cmn::PluginToolbar centred (shell);
    centred.setBounds (0, 0, 929, 32);
    ASSERT_NE (centred.getPresetBar(), nullptr);
    EXPECT_EQ (centred.getPresetBar()->getBounds(), centred.getPresetSlot());
    EXPECT_EQ (centred.getPresetSlot(), Rect (314, 2, 460, 28));
    EXPECT_EQ (centred.getUndoButton().getBounds(), Rect (65, 0, 37, 32));
    EXPECT_EQ (centred.getScaleButton().getBounds(), Rect (837, 0, 37, 32));

    // A narrow strip shrinks the uncentred preset slot to what is left.
    t.setBounds (0, 0, 600, 32);
    EXPECT_EQ (t.getPresetSlot(), Rect (276, 2, 278, 28));
}

TEST (Toolbar, ButtonsFollowTheUndoHistoryAndAnEmptyHistoryDimsUndo)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ProductEditorRig rig;
    ASSERT_NE (rig.toolbar, nullptr);
    auto& t = *rig.toolbar;
    t.setBounds (0, 0, 929, 32);

    // The history tells its listeners from the message queue.
    rig.history().clearUndoHistory();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! t.getUndoButton().isEnabled(); }));
    EXPECT_FALSE (t.getRedoButton().isEnabled());
    EXPECT_EQ (t.getUndoButton().getTooltip(), "Undo");
    EXPECT_EQ (t.getRedoButton().getTooltip(), "Redo");

    // Disabled, the glyph is drawn at half alpha.
    const auto dim = strongestAlpha (t.getUndoButton());
    EXPECT_NEAR (dim, 128, 2);

    rig.presets().loadPreset (*rig.presets().defaultPreset);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return t.getUndoButton().isEnabled(); }));
    EXPECT_EQ (strongestAlpha (t.getUndoButton()), 255);
}

TEST (Toolbar, UndoTakesBackOneKnobGestureAndLeavesThePresetLoadUndoable)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ProductEditorRig rig;
    ASSERT_NE (rig.toolbar, nullptr);
    auto& t = *rig.toolbar;
    auto& knob = volumeKnob (rig.processor);

    rig.presets().loadPreset (*rig.presets().defaultPreset);
    const auto loaded = knob.getValue();
    const auto turned = loaded > 0.5f ? 0.1f : 0.9f;
    turnKnob (knob, rig.history(), turned);
    EXPECT_NEAR (knob.getValue(), turned, 1e-4f);

    testhelpers::LogCapture log;
    t.getUndoButton().triggerClick();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return std::abs (knob.getValue() - loaded) < 1e-4f; }));
    EXPECT_TRUE (log.contains ("Undo started"));
    EXPECT_TRUE (rig.history().canUndo()) << "the load is still there to undo";
    EXPECT_TRUE (t.getUndoButton().isEnabled());
    EXPECT_TRUE (t.getRedoButton().isEnabled());

    t.getRedoButton().triggerClick();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return std::abs (knob.getValue() - turned) < 1e-4f; }));
    EXPECT_TRUE (log.contains ("Redo started"));

    // An undo posted while the editor goes away does nothing.
    t.getUndoButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    closeEditor (rig.processor);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

TEST (Toolbar, StateButtonsSwitchOnlyToTheInactiveStateAndShowItsSyncButton)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ProductEditorRig rig;
    ASSERT_NE (rig.toolbar, nullptr);
    auto& t = *rig.toolbar;
    rig.presets().loadPreset (*rig.presets().defaultPreset);
    rig.history().clearUndoHistory();

    auto clickAndSettle = [] (juce::Button& b)
    {
        b.triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    };

    EXPECT_TRUE (t.getStateAButton().getToggleState());
    EXPECT_TRUE (t.getSyncAButton().isVisible());
    EXPECT_FALSE (t.getSyncBButton().isVisible());

    clickAndSettle (t.getStateAButton());
    EXPECT_FALSE (rig.presets().isStateB);
    EXPECT_FALSE (rig.history().canUndo()) << "clicking the active state records nothing";

    clickAndSettle (t.getStateBButton());
    EXPECT_TRUE (rig.presets().isStateB);
    EXPECT_TRUE (t.getStateBButton().getToggleState());
    EXPECT_FALSE (t.getStateAButton().getToggleState());
    EXPECT_TRUE (t.getSyncBButton().isVisible());
    EXPECT_FALSE (t.getSyncAButton().isVisible());

    t.getUndoButton().triggerClick();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! rig.presets().isStateB; }));
    EXPECT_TRUE (t.getStateAButton().getToggleState());
    EXPECT_TRUE (t.getSyncAButton().isVisible());

    // Sync is undoable too, so it refreshes the buttons through the same path.
    clickAndSettle (t.getSyncAButton());
    EXPECT_TRUE (rig.history().canUndo());
}

TEST (Toolbar, ScaleMenuChangesTheScaleOnlyForANewFactor)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ProductEditorRig rig;
    ASSERT_NE (rig.toolbar, nullptr);
    auto& t = *rig.toolbar;
    auto tree = rig.processor.getUIState()->getTree();
    auto& settings = cmn::SettingsFile::getInstance()->getSettingsTree();
    settings.setProperty ("view_scale", 1.0, nullptr);
    ASSERT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    const auto storedBefore = tree.getProperty ("view_scale");

    // The button opens the menu; dismissing it changes nothing.
    t.getScaleButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);

    t.scaleMenuFinished (2, 1.0f); // "100%" at 1.0
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
    EXPECT_EQ (tree.getProperty ("view_scale"), storedBefore);

    t.scaleMenuFinished (3, 1.0f); // "125%"
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.25f);
    EXPECT_NEAR ((double) tree.getProperty ("view_scale"), 1.25, 1e-6);
    EXPECT_NEAR ((double) settings.getProperty ("view_scale"), 1.25, 1e-6);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);

    settings.setProperty ("view_scale", 1.0, nullptr);
}

// The scale menu opened by a click and closed again leaves no timer of the
// toolbar's buttons running: the press that the click made the scale button
// show ends once the button has been drawn, where it had woken the program ten
// times a second for as long as the window lived.
TEST (Toolbar, TheScaleMenuOpenedAndClosedLeavesNoButtonTimerRunning)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ProductEditorOnScreen open;
    auto* editor = dynamic_cast<cmn::PluginEditor*> (open.editor);
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return editor->isShowing(); }));
    auto& scale = editor->getToolbar()->getScaleButton();

    click (scale, scale.getLocalBounds().getCentre());
    ASSERT_TRUE (testhelpers::buttonTimerRuns (scale)) << "a quick click no longer starts JUCE's flash";
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([] { return juce::PopupMenu::dismissAllActiveMenus(); }))
        << "the click opened no menu";

    auto running = [&] { return testhelpers::buttonsWithTimerRunning (*editor); };
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return running().isEmpty(); }))
        << running().joinIntoString (", ");
}

// A click that empties the history it takes from disables the very button
// clicked. JUCE ends the press it flashes for a quick click only in a paint of
// the button enabled, so the flash outlived the click and its timer woke the
// program ten times a second for as long as the button stayed disabled.
TEST (Toolbar, AButtonItsOwnClickDisablesLeavesNoButtonTimerRunning)
{
    MUDHOWL_REQUIRE_DISPLAY();
    const struct
    {
        const char* what;
        bool redo;
    } clicks[] = {
        { "undo that empties the history", false },
        { "redo that empties the redo list", true },
    };

    for (const auto& c : clicks)
    {
        SCOPED_TRACE (c.what);
        ProductEditorOnScreen open;
        auto* editor = dynamic_cast<cmn::PluginEditor*> (open.editor);
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return editor->isShowing(); }));
        auto& t = *editor->getToolbar();
        auto& history = open.processor.getUndoManager();
        auto running = [&] { return testhelpers::buttonsWithTimerRunning (*editor); };

        // The switch to B is the one step of the history.
        auto& presets = *open.processor.getPresetManager();
        presets.loadPreset (*presets.defaultPreset);
        history.clearUndoHistory();
        click (t.getStateBButton(), t.getStateBButton().getLocalBounds().getCentre());
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return t.getUndoButton().isEnabled(); }));
        if (c.redo)
        {
            history.undo();
            ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return t.getRedoButton().isEnabled(); }));
        }
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return running().isEmpty(); }))
            << running().joinIntoString (", ");

        auto& clicked = c.redo ? t.getRedoButton() : t.getUndoButton();
        click (clicked, clicked.getLocalBounds().getCentre());
        ASSERT_TRUE (testhelpers::buttonTimerRuns (clicked)) << "a quick click no longer starts JUCE's flash";
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! clicked.isEnabled(); }));
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return running().isEmpty(); }))
            << running().joinIntoString (", ");
    }
}
