#include "look/DisplayTick.h"
#include "processor/DeferredAction.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <vector>

#include <sys/resource.h>

using cmn::DisplayTick;

namespace
{
/** How often the calling thread has given up the processor to wait, as a
    message loop does between two wake-ups; a thread that a loaded machine
    only sets aside for a while does not count. */
long waitsSoFar()
{
    rusage usage {};
    ::getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

/** A client that notes the time of each of its ticks, and on which wake-up of
    the message thread it came, and may act on them. */
struct Recorder : DisplayTick::Client
{
    Recorder()
    {
        // Room enough that noting a tick never waits on the allocator.
        times.reserve (1000);
        wakeUps.reserve (1000);
    }

    std::vector<double> times;
    std::vector<long> wakeUps;
    std::function<void()> onTick;

    void displayTick() override
    {
        times.push_back (juce::Time::getMillisecondCounterHiRes());
        wakeUps.push_back (waitsSoFar());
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

    // Watched for a second, and longer where a loaded machine gave it fewer ticks.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    runFor (1000);
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return fast.times.size() >= 5 && slow.times.size() >= 2; }));
    const auto fastCount = fast.times.size(), slowCount = slow.times.size();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_LE ((double) fastCount, elapsed / 40.0 + 1.0);
    EXPECT_LE ((double) slowCount, elapsed / 100.0 + 2.0);

    // On the same wake-up of the message thread as a fast tick, however
    // long the machine kept the thread aside between the two.
    for (size_t i = 0; i < slowCount; ++i)
    {
        const auto inStep = std::find (fast.wakeUps.begin(), fast.wakeUps.end(), slow.wakeUps[i]) != fast.wakeUps.end();
        EXPECT_TRUE (inStep) << "the slow tick at " << slow.times[i] - start << " ms woke the message thread by itself";
    }

    fast.stopTicks();
    EXPECT_FALSE (fast.isTicking());
    EXPECT_EQ (DisplayTick::getIntervalMs(), 100);

    const auto fastStopped = fast.times.size();
    slow.stopTicks();
    EXPECT_EQ (DisplayTick::getIntervalMs(), 0) << "no client, no clock";

    const auto slowStopped = slow.times.size();
    runFor (250);
    EXPECT_EQ (fast.times.size(), fastStopped);
    EXPECT_EQ (slow.times.size(), slowStopped);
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
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! deferred.isPolling(); }, 5000));
    auto ran = postFromAnotherThread();
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ran->load(); }));
    EXPECT_FALSE (deferred.isPolling());

    // A clock slower than a pump must be does not take the polling over.
    meter.startTicks (cvb::DeferredAction::pumpPeriodMs + 1);
    EXPECT_TRUE (deferred.isPolling());

    meter.stopTicks();
    EXPECT_TRUE (deferred.isPolling());
    ran = postFromAnotherThread();
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ran->load(); }));
}
