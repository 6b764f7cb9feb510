/*
 * Checks a collapsible frame around a control panel inside a plugin editor: its size and position
 * in both states, the stored view state, and the mouse and key input that switch it. A test
 * processor builds an editor that owns the panel and adds the frame around it. Calls and synthetic
 * mouse events then go to the frame, panel or editor, and the results are read back from component
 * bounds, the processor's UI state tree and a list of reported drag centres. A last test sends the
 * same keys to the plain product editor.
 */
#include "editor/EditorTestHelpers.h"
#include "editor/UpdateTestHelpers.h"

#include "controls/panels/PluginControlPanelFrame.h"
#include "presets/UIState.h"

#include <gtest/gtest.h>

using namespace editortest;
using namespace updatetest;

namespace
{
/** A shell editor that frames a 364 x 378 panel, as a product with a frame would. */
class FramingEditor : public TestShellEditor
{
public:
    explicit FramingEditor (cmn::PluginProcessor& p) : TestShellEditor (p, {}) {}

    /** After the finishing protocol, which deletes any frame. */
    void addFrame()
    {
        panel = std::make_unique<TestCompactPanel> (*this, juce::Rectangle<int> (0, 0, 364, 378), 0);
        controlPanelFrame = createControlPanelFrame (*panel);
        addAndMakeVisible (*controlPanelFrame);
        controlPanelFrame->setTopLeftPosition (500, 40);
    }

    // The frame was built on a reference to panel, and derived members are destroyed before the
    // base's controlPanelFrame, so the frame has to go first.
    ~FramingEditor() override { controlPanelFrame.reset(); }

    // Valid only after addFrame(), since the cast result is dereferenced unchecked.
    cmn::PluginControlPanelFrame& frame() { return *dynamic_cast<cmn::PluginControlPanelFrame*> (controlPanelFrame.get()); }

    // Only records the centre and moves nothing, so the frame stays put during a drag.
    void controlPanelDragged (juce::Point<int> centre) override { dragged.push_back (centre); }

    std::unique_ptr<TestCompactPanel> panel;
    std::vector<juce::Point<int>> dragged;
};

class FramingProcessor : public MudHowlProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override
    {
        // Owned here until release() hands the finished editor to the caller.
        auto editor = std::make_unique<FramingEditor> (*this);
        editor->finishConstruction (getSavedWindowSize());
        editor->addFrame();
        return editor.release();
    }
};

// A property that was never set comes back as a void var.
juce::var storedCollapse (cmn::PluginProcessor& p) { return p.getUIState()->getTree()["ctrl.min"]; }
} // namespace

TEST (ControlPanelFrame, CollapsesKeepingItsRightEdgeAndRecordsTheState)
{
    MUDHOWL_REQUIRE_DISPLAY();
    FramingProcessor p;
    auto* editor = dynamic_cast<FramingEditor*> (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    TestWindow window (*editor);
    auto& frame = editor->frame();

    // No stored state: expanded around the panel, header on top.
    EXPECT_FALSE (frame.isCollapsed());
    // The panel ends at x 364 and y 20 + 378 = 398, which leaves 4 units to its right and below
    // it.
    EXPECT_EQ (frame.getWidth(), 368);
    EXPECT_EQ (frame.getHeight(), 402);
    EXPECT_EQ (editor->panel->getBounds(), juce::Rectangle<int> (0, 20, 364, 378));
    EXPECT_EQ (frame.getCollapseButton().currentLabel(), "Collapse");
    const auto right = frame.getRight();
    const auto labelWidth = frame.getLabelWidth();
    // The button's right edge stays at 348 and its width is capped there: a label 100 wide gives a
    // width of 140 and x = 208.
    EXPECT_EQ (frame.getCollapseButton().getBounds(),
               juce::Rectangle<int> (348 - juce::jmin (348, labelWidth + 40), 0, juce::jmin (348, labelWidth + 40), 20));
    saveSnapshot (*editor, "frame-expanded");

    frame.setCollapsed (true);
    // A label up to 44 wide leaves the width at 124; one of 60 gives 140.
    EXPECT_EQ (frame.getWidth(), juce::jmax (124, labelWidth + 80));
    EXPECT_EQ (frame.getHeight(), 124);
    EXPECT_EQ (frame.getRight(), right);
    EXPECT_EQ (frame.getY(), 40);
    EXPECT_FALSE (editor->panel->isVisible());
    EXPECT_EQ (frame.getCollapseButton().currentLabel(), "Expand");
    EXPECT_EQ (storedCollapse (p), juce::var (true));
    // Collapsing reports a centre as well, taken after the resize. The assertion keeps back() off
    // an empty vector.
    ASSERT_FALSE (editor->dragged.empty());
    EXPECT_EQ (editor->dragged.back(), frame.getScreenBounds().getCentre());
    saveSnapshot (*editor, "frame-collapsed");

    // A double click toggles; the button's alpha follows its state.
    frame.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f,
                                              0.0f, 0.0f, &frame, &frame, juce::Time::getCurrentTime(), {},
                                              juce::Time::getCurrentTime(), 2, false));
    EXPECT_FALSE (frame.isCollapsed());
    // Right is 500 + 368 = 868, so expanding puts the left edge back at 500.
    EXPECT_EQ (frame.getBounds(), juce::Rectangle<int> (right - 368, 40, 368, 402));
    EXPECT_EQ (storedCollapse (p), juce::var (false));
    EXPECT_FLOAT_EQ (cmn::PluginControlPanelFrame::CollapseButton::opacityFor (false, false), 0.5f);
    EXPECT_FLOAT_EQ (cmn::PluginControlPanelFrame::CollapseButton::opacityFor (true, false), 0.75f);
    EXPECT_FLOAT_EQ (cmn::PluginControlPanelFrame::CollapseButton::opacityFor (true, true), 1.0f);

    // The framed panel hands its double clicks and drags to the frame.
    auto& panel = *editor->panel;
    const auto now = juce::Time::getCurrentTime();
    panel.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f,
                                              0.0f, 0.0f, 0.0f, &panel, &panel, now, {}, now, 2, false));
    EXPECT_TRUE (frame.isCollapsed());
    // Expanded again so that the drag below starts from a visible panel.
    frame.setCollapsed (false);

    // Changes of state can add entries too; clearing leaves just the drag's own to count.
    editor->dragged.clear();
    const auto press = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f }, {}, 1.0f,
                                         0.0f, 0.0f, 0.0f, 0.0f, &panel, &panel, now, { 10.0f, 10.0f }, now, 1, false);
    panel.mouseDown (press);
    // The new event keeps the press position (10, 10), so the offset is (30, 15).
    panel.mouseDrag (press.withNewPosition (juce::Point<float> (40.0f, 25.0f)));
    ASSERT_EQ (editor->dragged.size(), 1u);
    EXPECT_EQ (editor->dragged.back(), frame.getScreenBounds().getCentre() + juce::Point<int> (30, 15));

    closeEditor (p);
}

TEST (ControlPanelFrame, StartsCollapsedFromTheViewStateAndAnswersCtrlArrows)
{
    MUDHOWL_REQUIRE_DISPLAY();
    FramingProcessor p;
    // Stored before the editor is created: no setCollapsed() call follows, so the starting state
    // has to come from this property.
    cmn::setUIStateProperty (p.getUIState(), "ctrl.min", true);
    auto* editor = dynamic_cast<FramingEditor*> (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    TestWindow window (*editor);
    auto& frame = editor->frame();

    EXPECT_TRUE (frame.isCollapsed());
    EXPECT_FALSE (editor->panel->isVisible());

    const juce::KeyPress ctrlUp (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier, 0);
    const juce::KeyPress ctrlDown (juce::KeyPress::downKey, juce::ModifierKeys::ctrlModifier, 0);
    const juce::KeyPress plainDown (juce::KeyPress::downKey);

    // Returning false leaves the key unused, for JUCE to offer to parent components.
    EXPECT_FALSE (editor->keyPressed (plainDown));
    EXPECT_TRUE (frame.isCollapsed());
    EXPECT_TRUE (editor->keyPressed (ctrlDown));
    EXPECT_FALSE (frame.isCollapsed());
    // The arrows set a state rather than toggle it, so a repeat changes nothing yet still counts
    // as used.
    EXPECT_TRUE (editor->keyPressed (ctrlDown)); // used, already expanded
    EXPECT_FALSE (frame.isCollapsed());
    EXPECT_TRUE (editor->keyPressed (ctrlUp));
    EXPECT_TRUE (frame.isCollapsed());
    // Ctrl alone is not enough; other keys pass through.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 'a')));

    closeEditor (p);
}

TEST (ControlPanelFrame, AnEditorWithoutAFrameUsesNoKeys)
{
    MUDHOWL_REQUIRE_DISPLAY();
    MudHowlProcessor p;
    auto* editor = dynamic_cast<cmn::PluginEditor*> (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    // The same two keys that work the frame above must stay unused here.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::downKey, juce::ModifierKeys::ctrlModifier, 0)));
    closeEditor (p);
}
