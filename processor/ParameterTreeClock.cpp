#include "processor/ParameterTreeClock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace cvb
{

namespace
{
// The tree's timer is a private base: a C-style cast is the one way to reach
// it, to stop it and to run its copying on the clock's schedule.
juce::Timer& timerOf (juce::AudioProcessorValueTreeState& tree)
{
    // Without the base the cast would still compile, into a pointer to something else.
    static_assert (std::is_base_of_v<juce::Timer, juce::AudioProcessorValueTreeState>);
    return *(juce::Timer*) &tree;
}
} // namespace

class ParameterTreeClock::Clock : private juce::Timer
{
public:
    static Clock& get()
    {
        // Made once, whichever thread adds the first tree.
        static Clock* const clock = instance = new Clock();
        return *clock;
    }

    static Clock* getIfExists() noexcept { return instance; }

    void add (juce::AudioProcessorValueTreeState& tree)
    {
        timerOf (tree).stopTimer();

        const std::scoped_lock lock (treesLock);
        if (std::find (trees.begin(), trees.end(), &tree) == trees.end())
            trees.push_back (&tree);

        // As a new tree's own timer would: a first look after 100 ms.
        if (! isTimerRunning() || getTimerInterval() > firstIntervalMs)
            startTimer (firstIntervalMs);
    }

    void remove (juce::AudioProcessorValueTreeState& tree)
    {
        std::unique_lock lock (treesLock);
        trees.erase (std::remove (trees.begin(), trees.end(), &tree), trees.end());

        if (copying == &tree)
        {
            // Taken away from inside its own copy (by one of its listeners):
            // waiting would never end, and the clock leaves the tree alone
            // from here. On any other thread the copy is waited for.
            if (std::this_thread::get_id() == copyingThread)
                copying = nullptr;
            else
                copied.wait (lock, [&] { return copying != &tree; });
        }

        if (trees.empty())
            stopTimer();
    }

    int getIntervalMs() const
    {
        const std::scoped_lock lock (treesLock);
        return isTimerRunning() ? getTimerInterval() : 0;
    }

private:
    static constexpr int firstIntervalMs = 100;

    // Never deleted: trees may go after the message loop has ended, and a
    // clock without trees has nothing running.
    Clock() = default;

    void timerCallback() override
    {
        {
            const std::scoped_lock lock (treesLock);
            now = trees;  // keeps its storage from tick to tick
            copyingThread = std::this_thread::get_id();
        }

        bool anyChanged = false;

        for (auto* tree : now)
        {
            // A tree taken away meanwhile, by a listener of another or by its
            // owner on another thread, is skipped.
            {
                const std::scoped_lock lock (treesLock);
                if (std::find (trees.begin(), trees.end(), tree) == trees.end())
                    continue;
                copying = tree;
            }

            // The tree copies its values and restarts its own timer at the
            // fast period exactly when any value had changed. No lock of the
            // clock is held: the tree takes its own, and its owner may hold
            // that one while taking a tree away (a state restore that drops an
            // effect with its undo history).
            auto& timer = timerOf (*tree);
            timer.timerCallback();

            {
                const std::scoped_lock lock (treesLock);
                if (copying != tree)
                    continue;  // taken away from inside its copy
            }

            // Still ours: its remove waits until copying changes.
            anyChanged = anyChanged || timer.getTimerInterval() == busyIntervalMs;
            timer.stopTimer();

            {
                const std::scoped_lock lock (treesLock);
                copying = nullptr;
            }
            copied.notify_all();
        }

        const std::scoped_lock lock (treesLock);
        if (trees.empty())
            stopTimer();
        else
            startTimer (anyChanged ? busyIntervalMs : juce::jlimit (50, restingIntervalMs, getTimerInterval() + 20));
    }

    static inline std::atomic<Clock*> instance { nullptr };

    // Lock order: treesLock is the innermost lock. Trees are added and taken
    // away while their owners hold locks of their own (a tree's state lock
    // during a restore), so nothing that could take another lock of ours is
    // called while treesLock is held: no tree, no listener; only the clock's
    // own juce::Timer, whose lock JUCE never holds while calling out.
    mutable std::mutex treesLock;
    std::condition_variable copied;  ///< signalled when copying goes back to null
    std::vector<juce::AudioProcessorValueTreeState*> trees, now;
    juce::AudioProcessorValueTreeState* copying = nullptr;  ///< the tree whose copy runs now
    std::thread::id copyingThread;
};

void ParameterTreeClock::add (juce::AudioProcessorValueTreeState& tree)
{
    Clock::get().add (tree);
}

void ParameterTreeClock::remove (juce::AudioProcessorValueTreeState& tree)
{
    if (auto* clock = Clock::getIfExists())
        clock->remove (tree);
}

int ParameterTreeClock::getIntervalMs()
{
    auto* clock = Clock::getIfExists();
    return clock != nullptr ? clock->getIntervalMs() : 0;
}

} // namespace cvb
