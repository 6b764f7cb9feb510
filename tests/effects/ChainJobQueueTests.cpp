/*
 * Checks that jobs handed to a DeferredAction run on the message thread, in order and within
 * bounds, and that an EffectsChain marks the preset changed by the same route. A job posted from
 * another thread waits until the message loop is pumped or drain is called, while callOrPost on
 * the message thread runs it at once. The ChainMarkFixture tests change an effect's parameter from
 * either kind of thread and count the resulting marks.
 */
#include "effects/AddOrRemoveEffect.h"
#include "effects/EffectsChain.h"
#include "effects/circuits/CleanGain.h"
#include "effects/registry/EffectRegistry.h"
#include "processor/DeferredAction.h"
#include "Fixtures.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

// Also after a quiet spell long enough for the timer to slow down: a job posted
// then must still run, and bring the timer back to its pace.
TEST (DeferredAction, JobPostedFromAnotherThreadRunsOnTheMessageThread)
{
    cvb::DeferredAction deferred (32);

    for (const auto quietMs : { 0, 1300 })
    {
        SCOPED_TRACE (quietMs);
        // The condition never becomes true, so this pumps the loop for the whole quiet time with
        // nothing posted.
        testhelpers::runMessageLoopUntil ([] { return false; }, quietMs);
        std::atomic<bool> ran { false }, onMessageThread { false };

        std::thread producer ([&]
                              {
                                  deferred.post ([&]
                                                 {
                                                     // Stored before ran, so that once the waiting loop
                                                     // sees ran, this result is already there.
                                                     onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
                                                     ran = true;
                                                 });
                              });
        producer.join();

        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ran.load(); }));
        EXPECT_TRUE (onMessageThread);
    }
}

TEST (DeferredAction, RunsAtOnceOnTheMessageThreadAndDrainsInOrder)
{
    cvb::DeferredAction deferred (32);
    std::vector<int> order;
    deferred.callOrPost ([&] { order.push_back (0); });
    EXPECT_EQ (order, std::vector<int> { 0 });

    // The loop variable is captured by value because the jobs run only at drain, after the loop
    // has ended.
    for (int i = 1; i <= 40; ++i) // more than the reserved room: the queue grows
        deferred.post ([&order, i] { order.push_back (i); });
    EXPECT_TRUE (deferred.isPending());
    deferred.drain();
    EXPECT_FALSE (deferred.isPending());
    // One job ran directly and 40 from the queue, which makes 41.
    ASSERT_EQ (order.size(), 41u);
    for (int i = 0; i <= 40; ++i)
        EXPECT_EQ (order[(size_t) i], i);

    deferred.drain(); // flag clear: nothing to run
    EXPECT_EQ (order.size(), 41u);
}

TEST (DeferredAction, RealtimeRoomIsBoundedAndReusable)
{
    cvb::DeferredAction deferred (32);
    int ran = 0;
    size_t accepted = 0;
    // Nothing drains during this loop, so the room has to run out: at least realtimeRoom jobs are
    // taken, but not all of the four times as many offered.
    for (size_t i = 0; i < 4 * cvb::DeferredAction::realtimeRoom; ++i)
        if (deferred.postRealtime ([&ran] { ++ran; }))
            ++accepted;
    EXPECT_GE (accepted, cvb::DeferredAction::realtimeRoom);
    EXPECT_LT (accepted, 4 * cvb::DeferredAction::realtimeRoom);
    deferred.drain();
    // Each accepted job runs exactly once and a refused one not at all, so callers must heed the
    // returned value.
    EXPECT_EQ ((size_t) ran, accepted);

    // Each drain must free the room its job took, or repeated rounds would use it up.
    for (int round = 0; round < 100; ++round)
    {
        ASSERT_TRUE (deferred.postRealtime ([&ran] { ++ran; }));
        deferred.drain();
    }
}

namespace
{
struct ChainMarkFixture : ::testing::Test
{
    testhelpers::StandInProcessor host;
    pdb::EffectsChain chain { host, pdb::EffectRegistry::getEntries() };
    pdb::CleanGain* gain = nullptr;

    void SetUp() override
    {
        auto node = std::make_unique<pdb::CleanGain> (&host.undoManager);
        gain = node.get();
        host.undoManager.perform (new pdb::AddOrRemoveEffect (chain, std::move (node), true));
        // Start each test from an unmarked preset, so the counts stem from parameter changes
        // alone.
        host.presetChanged = false;
        host.markNotifications = 0;
    }
};
} // namespace

TEST_F (ChainMarkFixture, ParameterChangeOnTheMessageThreadMarksOnce)
{
    gain->getParameters().getParameter ("gain")->setValueNotifyingHost (0.2f);
    EXPECT_TRUE (host.presetChanged);
    EXPECT_EQ (host.markNotifications, 1);
    gain->getParameters().getParameter ("gain")->setValueNotifyingHost (0.3f);
    // The preset is already marked, so the second change adds no notification.
    EXPECT_EQ (host.markNotifications, 1);
}

TEST_F (ChainMarkFixture, ParameterChangeOnAnotherThreadMarksThroughTheQueue)
{
    // Fifty changes off the message thread must end in one mark, not fifty.
    std::thread audio ([this]
                       {
                           for (int i = 0; i < 50; ++i)
                               gain->getParameters().getParameter ("gain")->setValueNotifyingHost ((float) i / 50.0f);
                       });
    audio.join();
    // The thread has been joined, but the loop has not been pumped since, so the job is still
    // waiting.
    EXPECT_FALSE (host.presetChanged); // not before the message thread ran the job
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([this] { return host.presetChanged; }));
    EXPECT_EQ (host.markNotifications, 1);
}

TEST_F (ChainMarkFixture, NoPresetManagerMeansNoMark)
{
    host.hasPresetManager = false;
    gain->getParameters().getParameter ("gain")->setValueNotifyingHost (0.2f);
    EXPECT_EQ (host.markNotifications, 0);
    // Without a preset manager the chain also asks its edit actions to be silent.
    EXPECT_TRUE (chain.shouldActionsBeSilent());
}
