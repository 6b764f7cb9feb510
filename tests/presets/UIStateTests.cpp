/*
 * Checks that the editor's size and view values live in a tree that the processor can save and
 * restore. The UI state object works on the holder's tree, so tests write through one and read
 * through the other. A component is attached, takes the stored or default size, and from then on
 * its resizes are written back.
 */
#include "presets/UIState.h"
#include "processor/NonParamsValueTreeState.h"

#include <gtest/gtest.h>

namespace
{

struct UIStateTest : ::testing::Test
{
    // The holder comes first because the UI state is built on it and must not outlive it.
    cvb::NonParamsValueTreeState holder;
    cvb::UIState uiState { holder };
};

} // namespace

TEST_F (UIStateTest, GivesTheHolderItsTreeAndUsesTheDefaultSizeUntilBothValuesAreStored)
{
    EXPECT_TRUE (holder.state.hasType (cvb::UIStateIDs::uiState));
    EXPECT_EQ (holder.state.getNumProperties(), 0);

    // Only the width is stored. The default is taken as a whole, giving 1024 by 800 and not 640 by
    // 800.
    holder.state.setProperty (cvb::UIStateIDs::width, 640, nullptr);
    juce::Component component;
    uiState.attachTo (component);
    EXPECT_EQ (component.getBounds(), juce::Rectangle<int> (0, 0, 1024, 800));
}

TEST_F (UIStateTest, FollowsOneComponentAndWritesOnlyResizes)
{
    auto first = std::make_unique<juce::Component>();
    juce::Component second;

    uiState.attachTo (*first);
    // Ignored while the first component is alive, so a second view cannot take over the stored
    // size.
    uiState.attachTo (second);
    EXPECT_EQ (uiState.getAttachedComponent(), first.get());

    // Attaching sized the component, which was written back.
    EXPECT_EQ ((int) holder.state[cvb::UIStateIDs::width], 1024);
    // Cleared so that the next checks see only what a move or a resize writes.
    holder.state.removeAllProperties (nullptr);

    first->setTopLeftPosition (30, 40);
    EXPECT_FALSE (holder.state.hasProperty (cvb::UIStateIDs::width));

    first->setSize (700, 500);
    EXPECT_EQ ((int) holder.state[cvb::UIStateIDs::width], 700);
    EXPECT_EQ ((int) holder.state[cvb::UIStateIDs::height], 500);

    // Once the followed component is gone, the next one takes the stored size.
    first.reset();
    // The component is not owned: once it is deleted the object forgets it and is free to follow
    // another.
    EXPECT_EQ (uiState.getAttachedComponent(), nullptr);
    uiState.attachTo (second);
    EXPECT_EQ (second.getBounds(), juce::Rectangle<int> (0, 0, 700, 500));
}

TEST_F (UIStateTest, ViewValuesSurviveASaveAndRestoreOfTheTree)
{
    auto tree = uiState.getTree();
    // A value tree object is a handle to shared data, so these writes arrive in the holder's tree.
    tree.setProperty ("wnd_width", 1200, nullptr);
    tree.setProperty ("wnd_height", 900, nullptr);
    tree.setProperty ("view_scale", 1.5, nullptr);
    tree.setProperty ("view_mode", 1, nullptr);
    tree.setProperty (cvb::UIStateIDs::width, 640, nullptr);
    tree.setProperty (cvb::UIStateIDs::height, 480, nullptr);

    // What the processor writes into its state and reads back.
    const auto saved = holder.copyState().createXml();
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getTagName(), "ui_state");
    // Passing through text matters because numbers come back from XML as strings, and the getters
    // must still turn them into 1200 or 1.5.
    const auto text = saved->toString();

    cvb::NonParamsValueTreeState restoredHolder;
    cvb::UIState restored { restoredHolder };
    // The tree is replaced after the UI state was built, so the object has to use the holder's new
    // tree and not the one it started with.
    restoredHolder.replaceState (juce::ValueTree::fromXml (*juce::parseXML (text)));

    EXPECT_EQ (cmn::getUIStateInt (&restored, "wnd_width", -1), 1200);
    EXPECT_EQ (cmn::getUIStateInt (&restored, "wnd_height", -1), 900);
    EXPECT_EQ (cmn::getUIStateInt (&restored, "view_mode", 0), 1);
    EXPECT_DOUBLE_EQ ((double) restored.getTree()["view_scale"], 1.5);

    juce::Component component;
    restored.attachTo (component);
    EXPECT_EQ (component.getBounds(), juce::Rectangle<int> (0, 0, 640, 480));

    // The default is returned both when the property is missing and when there is no UI state
    // object at all.
    EXPECT_EQ (cmn::getUIStateInt (&restored, "missing", 7), 7);
    EXPECT_EQ (cmn::getUIStateInt (nullptr, "wnd_width", -1), -1);
}

TEST_F (UIStateTest, ViewValueHelpersWriteWithNotificationAndReadWithDefaults)
{
    struct Counter : juce::ValueTree::Listener
    {
        int changes = 0;
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }
    } counter;
    auto tree = uiState.getTree();
    // The listener sits on this local handle but hears the helper's writes too, since both refer
    // to the same data.
    tree.addListener (&counter);

    cmn::setUIStateProperty (&uiState, "view_scale", 1.25);
    // Writing an equal value changes nothing and sends no notice, so the count stays at 1.
    cmn::setUIStateProperty (&uiState, "view_scale", 1.25);
    EXPECT_EQ (counter.changes, 1);
    EXPECT_FLOAT_EQ (cmn::getUIStateFloat (&uiState, "view_scale", 1.0f), 1.25f);
    EXPECT_FLOAT_EQ (cmn::getUIStateFloat (&uiState, "ctrl.x", 0.5f), 0.5f);

    // Without a UI state object nothing is written and every read is the default.
    cmn::setUIStateProperty (nullptr, "view_scale", 2.0);
    EXPECT_FLOAT_EQ (cmn::getUIStateFloat (nullptr, "view_scale", 1.0f), 1.0f);
    EXPECT_EQ (counter.changes, 1);
    tree.removeListener (&counter);
}

TEST (NonParamsValueTreeState, HasNoParametersAndLeavesOtherProcessorsAlone)
{
    cvb::DummyProcessor processor;
    // Counted before the holder exists, to show that creating one adds no parameters to another
    // processor.
    const auto before = processor.getParameters().size();

    cvb::NonParamsValueTreeState holder;
    // The tree has no type until a UI state object gives it one, as the first test of the fixture
    // shows.
    EXPECT_FALSE (holder.state.isValid());
    EXPECT_EQ (processor.getParameters().size(), before);
    EXPECT_EQ (holder.getParameter ("view_scale"), nullptr);
}
