#include "look/DisplayTick.h"
#include "processor/DeferredAction.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using cmn::DisplayTick;

namespace
{
/** A client that notes the time of each of its ticks and may act on them. */
struct Recorder : DisplayTick::Client
{
    std::vector<double> times;
    std::function<void()> onTick;

    void displayTick() override
    {
        times.push_back (juce::Time::getMillisecondCounterHiRes());
        if (onTick)
            onTick();
    }
};

/** Runs the message loop for about ms milliseconds. */
void runFor (int ms)
{
    testhelpers::runMessageLoopUntil ([] { return false; }, ms);
}
} // namespace

// Periods shorter than a tick never come closer together; a slower client is
// called on the same ticks as the fast one, not on wake-ups of its own.
TEST (DisplayTick, ClientsTickInStepAtTheirPeriodsAndTheClockStopsWithTheLast)
{
    ASSERT_EQ (DisplayTick::getNumClients(), 0);
    Recorder fast, slow;
    fast.startTicks (40);
    slow.startTicks (100);
    EXPECT_EQ (DisplayTick::getIntervalMs(), 40);
    EXPECT_EQ (DisplayTick::getNumClients(), 2);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    runFor (1000);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_GE (fast.times.size(), 5u);
    EXPECT_LE ((double) fast.times.size(), elapsed / 40.0 + 1.0);
    EXPECT_GE (slow.times.size(), 2u);
    EXPECT_LE ((double) slow.times.size(), elapsed / 100.0 + 2.0);

    for (const auto t : slow.times)
    {
        const auto inStep = std::any_of (fast.times.begin(), fast.times.end(), [t] (double f) { return std::abs (f - t) < 2.0; });
        EXPECT_TRUE (inStep) << "a slow tick at " << t - start << " ms had no fast tick beside it";
    }

    fast.stopTicks();
    EXPECT_FALSE (fast.isTicking());
    EXPECT_EQ (DisplayTick::getIntervalMs(), 100);

    const auto fastCount = fast.times.size();
    slow.stopTicks();
    EXPECT_EQ (DisplayTick::getIntervalMs(), 0) << "no client, no clock";

    const auto slowCount = slow.times.size();
    runFor (250);
    EXPECT_EQ (fast.times.size(), fastCount);
    EXPECT_EQ (slow.times.size(), slowCount);
}

TEST (DisplayTick, AClientMayStopItselfOrDestroyAnotherDuringATick)
{
    Recorder first;
    auto second = std::make_unique<Recorder>();
    Recorder third;

    first.onTick = [&]
    {
        second.reset();
        first.stopTicks();
    };
    first.startTicks (20);
    second->startTicks (20);
    third.startTicks (20);

    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return third.times.size() >= 3; }));
    EXPECT_EQ (first.times.size(), 1u);
    EXPECT_EQ (second, nullptr);
    EXPECT_FALSE (first.isTicking());
    third.stopTicks();
}

// The audio thread cannot start a timer: its jobs must be drained by whatever
// already wakes the message thread, and by the queue's own timer once nothing
// does.
TEST (DisplayTick, DrainsQueuedJobsWhileItTicksAndTheQueuesOwnTimerRests)
{
    cvb::DeferredAction deferred (32);
    Recorder meter;
    meter.startTicks (40);

    const auto postFromAnotherThread = [&deferred]
    {
        auto ran = std::make_shared<std::atomic<bool>> (false);
        std::thread audio ([&deferred, ran] { deferred.postRealtime ([ran] { ran->store (true); }); });
        audio.join();
        return ran;
    };

    // After a quiet second the queue leaves the polling to the clock.
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! deferred.isPolling(); }, 1500));
    auto ran = postFromAnotherThread();
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ran->load(); }, 500));
    EXPECT_FALSE (deferred.isPolling());

    // A clock slower than a pump must be does not take the polling over.
    meter.startTicks (cvb::DeferredAction::pumpPeriodMs + 1);
    EXPECT_TRUE (deferred.isPolling());

    meter.stopTicks();
    EXPECT_TRUE (deferred.isPolling());
    ran = postFromAnotherThread();
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ran->load(); }, 500));
}
