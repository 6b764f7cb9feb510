#include "processor/DummyProcessor.h"
#include "processor/ParameterTreeClock.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>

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

/** Runs a function once, from inside the clock's copy of a node's tree: the
    copy sets the changed value on the value tree, which tells its listeners. */
struct DuringCopy : juce::ValueTree::Listener
{
    DuringCopy (Node& node, std::function<void()> f) : watched (node.tree.state), once (std::move (f))
    {
        watched.addListener (this);
    }

    ~DuringCopy() override { watched.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        if (auto f = std::exchange (once, nullptr))
            f();
    }

    juce::ValueTree watched;  // keeps the listened tree while its node goes
    std::function<void()> once;
};

/** An undo step that owns a node, as a chain edit owns the effect it added or
    removed; beforeDrop runs as the history lets go of it. */
struct OwningStep : juce::UndoableAction
{
    OwningStep (std::unique_ptr<Node> n, std::function<void()> f) : node (std::move (n)), beforeDrop (std::move (f)) {}
    ~OwningStep() override { beforeDrop(); }

    bool perform() override { return true; }
    bool undo() override { return true; }

    std::unique_ptr<Node> node;
    std::function<void()> beforeDrop;
};

void turn (Node& node, float value)
{
    node.tree.getParameter (node.id)->setValueNotifyingHost (value);
}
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

// A state restore holds its tree's lock while clearing its undo history, which
// drops an effect, whose tree leaves the clock. Run on another thread while
// the clock goes on to copy the restored tree (which takes that lock), neither
// may wait for the other. Under ThreadSanitizer the two lock orders alone fail
// the test, however the threads meet.
TEST (ParameterTreeClock, ATreeTakenAwayUnderAnotherTreesLockNeverWaitsForTheTick)
{
    const testhelpers::Watchdog watchdog ("a tree taken away during a tick while another tree's lock is held", 60);

    Node first ("gate"), restored ("level");
    auto owned = std::make_unique<Node> ("tone");
    auto& effect = *owned;
    juce::WaitableEvent ticking, restoreHoldsItsTree;

    restored.undo.perform (new OwningStep (std::move (owned), [&] {
        restoreHoldsItsTree.signal();
        // Time for the clock to come to the restored tree and wait for its lock.
        juce::Thread::sleep (100);
    }));

    // A first tick copies every tree, so the clock has taken each tree's lock.
    turn (effect, 0.3f);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return effect.stores (0.3f); }, 1000));

    // The next tick halts in the first tree's copy until the restore holds
    // its own tree.
    const DuringCopy halt (first, [&] {
        ticking.signal();
        restoreHoldsItsTree.wait (testhelpers::scaledMs (5000));
    });
    turn (first, 0.7f);

    const auto state = restored.tree.copyState();
    std::atomic<bool> done { false };
    std::thread restore ([&] {
        ticking.wait (testhelpers::scaledMs (5000));
        restored.tree.replaceState (state);
        done = true;
    });

    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return done.load(); }, 5000));
    restore.join();
    EXPECT_FALSE (restored.undo.canUndo());

    // The clock goes on copying.
    turn (restored, 0.9f);
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return first.stores (0.7f) && restored.stores (0.9f); }, 1000));
}

// A tree taken away during a tick is skipped when a listener of a tree copied
// before it took it away; one taken away on another thread while it copies
// is waited for, so it is never destroyed under the clock.
TEST (ParameterTreeClock, ATreeTakenAwayDuringATickIsSkippedOrWaitedFor)
{
    const testhelpers::Watchdog watchdog ("a tree taken away during a tick", 60);

    Node first ("drive");
    auto later = std::make_unique<Node> ("tone");
    const DuringCopy takesTheLaterOne (first, [&] { later.reset(); });
    turn (first, 0.6f);
    turn (*later, 0.4f);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return first.stores (0.6f); }, 1000));
    EXPECT_EQ (later, nullptr);

    auto node = std::make_unique<Node> ("level");
    juce::WaitableEvent copying;
    std::atomic<bool> gone { false };
    bool goneDuringCopy = false;
    const DuringCopy halt (*node, [&] {
        copying.signal();
        // Time for the other thread to take the tree away, were it let.
        juce::Thread::sleep (100);
        goneDuringCopy = gone.load();
    });
    turn (*node, 0.2f);

    std::thread owner ([&] {
        copying.wait (testhelpers::scaledMs (5000));
        node.reset();
        gone = true;
    });

    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return gone.load(); }, 5000));
    owner.join();
    EXPECT_FALSE (goneDuringCopy) << "the tree went while the clock copied it";

    turn (first, 0.1f);
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return first.stores (0.1f); }, 1000));
}
