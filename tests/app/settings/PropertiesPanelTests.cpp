/*
 * Checks the settings panel and its rows by building them, giving them a size and reading back
 * bounds, pixels, scroll offsets and values. The panel tests fill sections with plain toggles; the
 * row tests drive one control, then clone the row and drive the copy, to show that both reach the
 * same value or callback. Some results arrive through the message loop, so those checks run it
 * before they read.
 */
#include "TestHelpers.h"
#include "app/settings/FakeAudioDevices.h"
#include "app/settings/PropertiesPanel.h"
#include "app/settings/PropertiesPanelProperty.h"
#include "app/settings/SettingsTestHelpers.h"

#include <gtest/gtest.h>

using cmn::PropertiesPanel;
using fakeaudio::mouseEvent;

namespace
{

// Names count from 1 but rows are indexed from 0, so "Row 1" is row 0.
juce::Array<juce::PropertyComponent*> toggles (int count, const juce::String& prefix = "Row ")
{
    juce::Array<juce::PropertyComponent*> rows;
    for (int i = 0; i < count; ++i)
        rows.add (new PropertiesPanel::BoolComponent (prefix + juce::String (i + 1), false, { "Off", "On" }));
    return rows;
}

// Both indices must name an existing row, as the cast's result is dereferenced at once.
cmn::PropertiesPanelProperty& row (PropertiesPanel& panel, int section, int index)
{
    return *dynamic_cast<cmn::PropertiesPanelProperty*> (panel.getSection (section)->getRows()[index]);
}

} // namespace

TEST (PropertiesPanel, SectionsStackInOrderWithCentredRowsAndMarkedEnds)
{
    settingstest::LookScope look;
    PropertiesPanel panel;
    panel.setSize (500, 300);

    panel.addSection ("Second", toggles (3));
    // Index 5 lies past the one section present, so this goes to the end; index 0 below puts
    // "First" before both.
    panel.addSection ("Third", toggles (1), 5);
    panel.addSection ("First", toggles (2), 0);

    ASSERT_EQ (panel.getNumSections(), 3);
    EXPECT_EQ (panel.getSection (0)->getName(), "First");
    EXPECT_EQ (panel.getSection (1)->getName(), "Second");
    EXPECT_EQ (panel.getSection (2)->getName(), "Third");

    // Title 26 + 8, rows, 8 below the box.
    EXPECT_EQ (panel.getSection (0)->getY(), 4);
    // Two rows give 26 + 64 + 16 = 106, so the section ends at 4 + 106 = 110, where the next one
    // starts without a gap.
    EXPECT_EQ (panel.getSection (0)->getHeight(), 26 + 2 * 32 + 16);
    EXPECT_EQ (panel.getSection (1)->getY(), panel.getSection (0)->getBottom());

    // Narrower than the 600 px rows: they stay 600 wide, centred, past both edges.
    const auto& first = row (panel, 0, 0);
    // x is (500 - 600) / 2 = -50; y is 26 + 8 = 34, counted from the section's top and not the
    // panel's.
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (-50, 34, 600, 32));

    const struct
    {
        int section, index;
        bool first, last;
    } flags[] = { { 0, 0, true, false }, { 0, 1, false, true }, { 1, 0, true, false },
                  { 1, 1, false, false }, { 1, 2, false, true }, { 2, 0, true, true } };
    for (const auto& f : flags)
    {
        SCOPED_TRACE (juce::String (f.section) + "/" + juce::String (f.index));
        EXPECT_EQ (row (panel, f.section, f.index).isFirstInSection(), f.first);
        EXPECT_EQ (row (panel, f.section, f.index).isLastInSection(), f.last);
    }

    // Few sections: the holder fills the visible height; many: it scrolls.
    panel.clear();
    panel.addSection ("One", toggles (1));
    EXPECT_EQ (panel.getHolder().getHeight(), panel.getViewport().getMaximumVisibleHeight());
    // Six sections of 26 + 96 + 16 = 138 px come to 828, well over the panel's 300.
    for (int i = 0; i < 6; ++i)
        panel.addSection ("More", toggles (3));
    EXPECT_GT (panel.getHolder().getHeight(), panel.getViewport().getHeight());
    EXPECT_TRUE (panel.getViewport().getVerticalScrollBar().isVisible());
}

TEST (PropertiesPanel, AnEmptyPanelShowsItsMessageUnlessItIsEmpty)
{
    settingstest::LookScope look;

    for (const auto* message : { "(nothing selected)", "" })
    {
        SCOPED_TRACE (message);
        PropertiesPanel panel;
        panel.messageWhenEmpty = message;
        panel.setSize (300, 100);

        const auto shot = panel.createComponentSnapshot (panel.getLocalBounds());
        bool inked = false;
        // The snapshot is transparent where nothing was painted, so any alpha counts as ink. The
        // message has to reach into the top 30 px to be found.
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 300; ++x)
                inked = inked || shot.getPixelAt (x, y).getAlpha() > 0;
        EXPECT_EQ (inked, juce::String (message).isNotEmpty());
    }
}

TEST (PropertiesPanel, WheelingPastAnEndOvershootsAtMost50PixelsAndSettles)
{
    settingstest::LookScope look;
    PropertiesPanel panel;
    panel.setSize (640, 200);
    for (int i = 0; i < 4; ++i)
        panel.addSection ("Section", toggles (3));

    auto& viewport = dynamic_cast<cmn::BouncingViewport&> (panel.getViewport());
    auto& holder = panel.getHolder();
    // The overshoot is a transform on the holder's parent, so the view position can stay at its
    // limit meanwhile.
    auto& moved = *holder.getParentComponent();

    const auto start = juce::Time::currentTimeMillis();
    auto wheel = [&] (float deltaY, int msLater)
    {
        const juce::MouseWheelDetails details { 0.0f, deltaY, false, false, false };
        const juce::Point<float> at (10.0f, 10.0f);
        viewport.mouseWheelMove (mouseEvent (viewport, at, at, {}, false, juce::Time (start + msLater)), details);
    };

    // At the top, scrolling up: the viewport cannot follow, the content can.
    wheel (1.0f, 0);
    EXPECT_EQ (viewport.getViewPositionY(), 0);
    // A step of 1.0 overshoots by 22.4 px, while inside the content a step of 0.1 already scrolls
    // 22: overshoot moves at about a tenth of the scrolling rate.
    EXPECT_FLOAT_EQ (viewport.getOffset().y, 22.4f);
    EXPECT_EQ (moved.getTransform().getTranslationY(), 22.4f);

    // At the first step's rate, six steps would make 6 * 22.4 = 134.4 px; the offset stops at 50.
    for (int i = 1; i < 6; ++i)
        wheel (1.0f, i);
    EXPECT_FLOAT_EQ (viewport.getOffset().y, 50.0f);

    // The content settles while messages are dispatched, and the steps below need to start from
    // offset 0.
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return viewport.getOffset().y == 0.0f; }, 3000));
    EXPECT_TRUE (moved.getTransform().isIdentity());

    // Inside the content the wheel only scrolls.
    wheel (-0.1f, 10);
    EXPECT_EQ (viewport.getViewPositionY(), 22);
    EXPECT_EQ (viewport.getOffset().y, 0.0f);

    // Past the bottom the content moves up.
    wheel (-10.0f, 11);
    // At 22 px for 0.1, a step of 10 would scroll some 2200 px, but the four sections are only 4 *
    // 138 = 552 high. The view stops at its last position and the rest becomes overshoot.
    EXPECT_EQ (viewport.getViewPositionY(), holder.getHeight() - viewport.getViewHeight());
    EXPECT_FLOAT_EQ (viewport.getOffset().y, -50.0f);
}

TEST (PropertyRows, CombosCallBackOnlyForAnotherTextAndTheirCopiesHaveNoTestButton)
{
    settingstest::LookScope look;
    fakeaudio::FakeDeviceManager devices;
    juce::StringArray calls;

    cmn::CallbackComboPropertyWithTestButton combo ("Output Device", { "A", "B", "C" }, "B",
                                                    [&] (juce::String t) { calls.add (t); }, devices.manager);
    combo.setSize (200, 32); // a 100 px control area
    // The button's part is the right 70 px: 54 for the button and 8 on either side. The combo
    // keeps the other 100 - 70 = 30 px.
    EXPECT_EQ (combo.getTestButton().getBounds(), juce::Rectangle<int> (200 - 70 + 8, 5, 54, 22));
    EXPECT_EQ (combo.getComboBox().getBounds(), juce::Rectangle<int> (100, 0, 30, 32));
    EXPECT_EQ (combo.getComboBox().getText(), "B");

    // Ids count from 1, so 3 is "C" and 2 is "B". The new text is compared with the one the row
    // was built with, not with the last choice.
    combo.getComboBox().setSelectedId (3, juce::sendNotificationSync);
    combo.getComboBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (calls, juce::StringArray ({ "C" })) << "returning to the row's own text calls nothing";

    // The caller owns what clone() returns. The copy has its own combo but reports to the same
    // callback.
    std::unique_ptr<cmn::PropertiesPanelProperty> copy (combo.clone());
    auto* copiedCombo = dynamic_cast<cmn::CallbackComboProperty*> (copy.get());
    ASSERT_NE (copiedCombo, nullptr);
    EXPECT_EQ (dynamic_cast<cmn::CallbackComboPropertyWithTestButton*> (copy.get()), nullptr);
    EXPECT_EQ (copiedCombo->getComboBox().getText(), "B");
    copiedCombo->getComboBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (calls, juce::StringArray ({ "C", "A" }));
}

TEST (PropertyRows, TogglesFlipOnTheirControlHalfAndCopiesShareTheSetting)
{
    MUDHOWL_REQUIRE_DISPLAY();
    settingstest::LookScope look;

    juce::Array<bool> channelCalls;
    cmn::ChannelToggleProperty channel ("Input 3", false, [&] (bool on) { channelCalls.add (on); });
    channel.setSize (600, 28);
    EXPECT_EQ (channel.getPreferredHeight(), 28);

    EXPECT_FALSE (channel.hitTest (100, 10)) << "the label half passes clicks on";
    EXPECT_TRUE (channel.hitTest (450, 10));

    channel.mouseUp (mouseEvent (channel, { 450.0f, 10.0f }, { 450.0f, 10.0f }));
    EXPECT_TRUE (channel.getState());
    // The state flips within mouseUp, but the callback follows through the message loop. Waiting
    // here keeps the two flips apart, so the list gets true, then false.
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return channelCalls.size() == 1; }));

    // The copy in the search results is a plain toggle on the same value.
    std::unique_ptr<cmn::PropertiesPanelProperty> copy (channel.clone());
    auto* toggle = dynamic_cast<PropertiesPanel::BoolComponent*> (copy.get());
    ASSERT_NE (toggle, nullptr);
    EXPECT_EQ (dynamic_cast<cmn::ChannelToggleProperty*> (copy.get()), nullptr);
    toggle->setSize (600, 32);
    toggle->mouseUp (mouseEvent (*toggle, { 450.0f, 10.0f }, { 450.0f, 10.0f }));
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return channelCalls.size() == 2; }));
    EXPECT_EQ (channelCalls, juce::Array<bool> ({ true, false }));
    EXPECT_FALSE (channel.getState());

    // In a disabled parent a toggle takes no click.
    juce::Component parent;
    // The parent does not own the toggle; copy still deletes it, so it is taken out again below.
    parent.addAndMakeVisible (*toggle);
    parent.setEnabled (false);
    EXPECT_FALSE (toggle->hitTest (450, 10));
    parent.removeChildComponent (toggle);
}

TEST (PropertyRows, NumberRowsFilterTypedCharactersAndCopiesHaveNoLimits)
{
    MUDHOWL_REQUIRE_DISPLAY();
    settingstest::LookScope look;

    juce::Value latency (256), tail (1.5);
    PropertiesPanel::EditableComponent<int> whole ("Latency (samples)", latency, 64.0, 0.0, {});
    PropertiesPanel::EditableComponent<float> digits ("Tail length (seconds)", tail, 0.0, 0.0, {});

    // The rows are different template types, so base references let one loop serve both. From
    // "-1a.2" the whole-number row drops the letter and the point, the other only the letter.
    const struct
    {
        cmn::PropertiesPanelProperty& row;
        cmn::DraggableNumber& control;
        const char* kept;
    } cases[] = { { whole, whole.getControl(), "-12" }, { digits, digits.getControl(), "-1.2" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.row.getName());
        c.row.setSize (600, 32);
        EXPECT_EQ (c.control.getBounds(), juce::Rectangle<int> (300, 0, 300, 32));

        c.control.showEditor();
        auto* editor = c.control.getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        editor->setText ({}, false);
        // Inserting at the caret runs the editor's input filter, as typing does.
        editor->insertTextAtCaret ("-1a.2");
        EXPECT_EQ (editor->getText(), c.kept);
        // Cancelled: the editor gets the shown text back, as Escape does.
        editor->setText (c.control.getText(), false);
        // Passing true drops the editor's text, so latency is still 256 when the copy is checked.
        c.control.hideEditor (true);
    }

    EXPECT_TRUE (whole.getControl().hasMinimum);
    std::unique_ptr<cmn::PropertiesPanelProperty> copy (whole.clone());
    auto& copied = dynamic_cast<PropertiesPanel::EditableComponent<int>&> (*copy);
    EXPECT_FALSE (copied.getControl().hasMinimum);
    EXPECT_EQ (copied.getControl().getText(), "256");
    // 12 is below the original's minimum of 64 and gets through because the copy has none.
    copied.getControl().setValue (true, 12.0);
    EXPECT_EQ (latency.toString(), "12") << "the copy writes the shared value, without the limit";
}
