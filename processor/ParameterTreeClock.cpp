#include "processor/ParameterTreeClock.h"

#include <algorithm>
#include <atomic>
#include <vector>

namespace cvb
{

namespace
{
// The tree's timer is a private base: a C-style cast is the one way to reach
// it, to stop it and to run its copying on the clock's schedule.
juce::Timer& timerOf (juce::AudioProcessorValueTreeState& tree)
{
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
        {
            const juce::ScopedLock lock (treesLock);
            if (std::find (trees.begin(), trees.end(), &tree) == trees.end())
                trees.push_back (&tree);
        }

        timerOf (tree).stopTimer();

        // As a new tree's own timer would: a first look after 100 ms.
        if (! isTimerRunning() || getTimerInterval() > firstIntervalMs)
            startTimer (firstIntervalMs);
    }

    void remove (juce::AudioProcessorValueTreeState& tree)
    {
        bool empty = false;
        {
            const juce::ScopedLock lock (treesLock);
            trees.erase (std::remove (trees.begin(), trees.end(), &tree), trees.end());
            empty = trees.empty();
        }

        if (empty)
            stopTimer();
    }

    int getIntervalMs() const { return isTimerRunning() ? getTimerInterval() : 0; }

private:
    static constexpr int firstIntervalMs = 100;

    // Never deleted: trees may go after the message loop has ended, and a
    // clock without trees has nothing running.
    Clock() = default;

    void timerCallback() override
    {
        {
            const juce::ScopedLock lock (treesLock);
            now = trees;  // keeps its storage from tick to tick
        }

        bool anyChanged = false;

        for (auto* tree : now)
        {
            // Held while the tree copies, so that a tree taken away meanwhile
            // (by a listener of another, or its owner on another thread) is
            // skipped, and one being taken away waits until the copy is done.
            const juce::ScopedLock lock (treesLock);
            if (std::find (trees.begin(), trees.end(), tree) == trees.end())
                continue;

            // The tree copies its values and restarts its own timer at the
            // fast period exactly when any value had changed.
            auto& timer = timerOf (*tree);
            timer.timerCallback();
            anyChanged = anyChanged || timer.getTimerInterval() == busyIntervalMs;
            timer.stopTimer();
        }

        const juce::ScopedLock lock (treesLock);
        if (trees.empty())
            stopTimer();
        else
            startTimer (anyChanged ? busyIntervalMs : juce::jlimit (50, restingIntervalMs, getTimerInterval() + 20));
    }

    static inline std::atomic<Clock*> instance { nullptr };
    juce::CriticalSection treesLock;
    std::vector<juce::AudioProcessorValueTreeState*> trees, now;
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
