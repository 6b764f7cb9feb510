#include "processor/DummyProcessor.h"
#include "processor/ParameterTreeClock.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using cvb::ParameterTreeClock;

juce::AudioProcessorValueTreeState::ParameterLayout oneKnob (const juce::String& id)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, id, 0.0f, 1.0f, 0.5f));
    return layout;
}

bool ownTimerRuns (juce::AudioProcessorValueTreeState& tree)
{
    return ((juce::Timer*) &tree)->isTimerRunning();
}

/** A processor with a parameter tree that records into an undo history. */
struct Node
{
    explicit Node (const juce::String& parameterId) : tree (processor, &undo, "Parameters", oneKnob (parameterId)), id (parameterId)
    {
        ParameterTreeClock::add (tree);
    }

    ~Node() { ParameterTreeClock::remove (tree); }

    /** Whether the value tree holds the value (as the parameter rounds it). */
    bool stores (float value) const
    {
        return std::abs ((float) tree.state.getChildWithProperty ("id", id).getProperty ("value", -1.0f) - value) < 1.0e-4f;
    }

    cvb::DummyProcessor processor;
    juce::UndoManager undo;
    juce::AudioProcessorValueTreeState tree;
    juce::String id;
};
} // namespace

// The trees' own timers stay stopped; a change still reaches the value tree
// and the undo history, on the shared clock, which then ticks fast and backs
// off while nothing changes, and stops with its last tree.
TEST (ParameterTreeClock, ChangesReachTheTreesOnOneClockThatStopsWithTheLastTree)
{
    {
        Node drive ("drive"), tone ("tone");
        EXPECT_FALSE (ownTimerRuns (drive.tree));
        EXPECT_FALSE (ownTimerRuns (tone.tree));
        EXPECT_GT (ParameterTreeClock::getIntervalMs(), 0);

        drive.undo.beginNewTransaction();
        drive.tree.getParameter ("drive")->setValueNotifyingHost (0.8f);
        tone.tree.getParameter ("tone")->setValueNotifyingHost (0.2f);

        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return drive.stores (0.8f) && tone.stores (0.2f); }, 1000));
        EXPECT_TRUE (drive.undo.canUndo());
        EXPECT_FALSE (ownTimerRuns (drive.tree));

        // Quiet ticks come further and further apart; a change brings the
        // fast ticks back.
        constexpr int backedOff = 150;
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([] { return ParameterTreeClock::getIntervalMs() >= backedOff; }, 2000));
        tone.tree.getParameter ("tone")->setValueNotifyingHost (0.4f);
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return tone.stores (0.4f); }, 1000));
        EXPECT_LT (ParameterTreeClock::getIntervalMs(), backedOff);
    }

    EXPECT_EQ (ParameterTreeClock::getIntervalMs(), 0);
}
