/*
 * Feeds blocks with known peaks to a level measurer and reads the results from a client meter
 * attached to it. A reading keeps its highest level until the meter takes it, and the measurer
 * also holds one smoothed level of its own. The last two tests cover locking: when the meter's
 * record or the measurer is locked elsewhere, the block is skipped and its level is lost, so that
 * the audio thread never waits.
 */
#include "processor/LevelMeasurer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
struct Meter : LevelMeasurer::Client
{
};

// Samples alternate between half the peak and the full peak, so the peak is exact and the mean
// square is peak * peak * (0.25 + 1) / 2. That holds for an even number of samples.
juce::AudioBuffer<float> blockOf (std::initializer_list<float> channelPeaks, int numSamples = 64)
{
    juce::AudioBuffer<float> b ((int) channelPeaks.size(), numSamples);
    b.clear();
    int ch = 0;
    for (auto peak : channelPeaks)
    {
        for (int i = 0; i < numSamples; ++i)
            b.setSample (ch, i, (i % 2 == 0 ? 0.5f : 1.0f) * peak);
        ++ch;
    }
    return b;
}

class LevelMeasurerTest : public ::testing::Test
{
protected:
    void SetUp() override { measurer->addClient (&meter); }
    // The meter is declared after the measurer and so destroyed first; it has to be detached
    // before that.
    void TearDown() override { measurer->removeClient (&meter); }

    void feed (const juce::AudioBuffer<float>& b) { measurer->process (b, b.getNumSamples()); }

    LevelMeasurer::Ptr measurer { new LevelMeasurer() };
    Meter meter;
};
} // namespace

TEST_F (LevelMeasurerTest, PeakModeReportsEachChannelsPeakInDecibels)
{
    feed (blockOf ({ 1.0f, 0.5f }));

    EXPECT_EQ (meter.getNumChannels(), 2);
    EXPECT_NEAR (meter.readings[0].levelDb, 0.0f, 1e-5f);
    EXPECT_NEAR (meter.readings[1].levelDb, 20.0f * std::log10 (0.5f), 1e-5f);
    EXPECT_FLOAT_EQ (meter.readings[1].level, 0.5f);
    // A peak of exactly 1.0 already counts as clipped.
    EXPECT_TRUE (meter.clipped[0]);
    EXPECT_FALSE (meter.clipped[1]);
}

TEST_F (LevelMeasurerTest, SilenceGivesTheFloorAndTinyLevelsDoNotReplaceAnUnsetReading)
{
    feed (blockOf ({ 0.0f, 1e-7f }));

    // The floor of -96 dB lies above the unset -100 dB, so silence does replace an unset reading.
    EXPECT_FLOAT_EQ (meter.readings[0].levelDb, -96.0f);
    // -140 dB is below the unset -100 dB, so the reading stays unset.
    EXPECT_FLOAT_EQ (meter.readings[1].levelDb, -100.0f);
}

TEST_F (LevelMeasurerTest, ReadingKeepsTheHighestLevelUntilTheMeterTakesIt)
{
    feed (blockOf ({ 0.8f }));
    feed (blockOf ({ 0.1f }));

    EXPECT_NEAR (meter.takeLevelDb (0), 20.0f * std::log10 (0.8f), 1e-5f);
    // Taking the reading puts it back to unset, which lets the quieter block below register.
    EXPECT_FLOAT_EQ (meter.takeLevelDb (0), -100.0f);

    feed (blockOf ({ 0.1f }));
    EXPECT_NEAR (meter.takeLevelDb (0), -20.0f, 1e-4f);
}

TEST_F (LevelMeasurerTest, OnlySixChannelsAreMeasured)
{
    feed (blockOf ({ 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f }));
    EXPECT_EQ (meter.getNumChannels(), 6);
}

TEST_F (LevelMeasurerTest, RmsAndAverageAndSpreadModes)
{
    measurer->setMode (LevelMeasurer::rms);
    feed (blockOf ({ 1.0f }));
    // This is the square root of 0.625, about 0.79.
    EXPECT_NEAR (meter.readings[0].level, std::sqrt ((0.25f + 1.0f) / 2.0f), 1e-6f);

    measurer->setMode (LevelMeasurer::averageAndSpread);
    feed (blockOf ({ 1.0f, 0.5f, 0.25f }));
    EXPECT_EQ (meter.getNumChannels(), 2);
    // Three channels become two readings: the average, 1.75 / 3, and the spread between loudest
    // and quietest, 1.0 - 0.25.
    EXPECT_NEAR (meter.readings[0].level, 1.75f / 3.0f, 1e-6f);
    EXPECT_NEAR (meter.readings[1].level, 0.75f, 1e-6f);
}

TEST_F (LevelMeasurerTest, ResetsAndModeChanges)
{
    feed (blockOf ({ 2.0f }));
    ASSERT_TRUE (meter.clipped[0]);

    measurer->setMode (LevelMeasurer::peak); // same mode: nothing is reset
    // A peak of 2.0 reads about +6 dB, and it is still there.
    EXPECT_GT (meter.readings[0].levelDb, 0.0f);

    measurer->setMode (LevelMeasurer::rms);
    EXPECT_FLOAT_EQ (meter.readings[0].levelDb, -100.0f);
    EXPECT_FALSE (meter.clipped[0]);
    EXPECT_FLOAT_EQ (measurer->getSmoothedLevelDb(), -100.0f);
}

TEST_F (LevelMeasurerTest, SmoothedLevelRisesAtOnceAndFallsOnTheNormalisedScale)
{
    feed (blockOf ({ 1.0f }));
    // A single block lifts the level from -100 dB all the way to 0 dB.
    EXPECT_NEAR (measurer->getSmoothedLevelDb(), 0.0f, 1e-4f);

    feed (blockOf ({ 0.0f }));
    // (0 + 120) / 144 scaled by 0.98, mapped back to decibels.
    EXPECT_NEAR (measurer->getSmoothedLevelDb(), (120.0f / 144.0f * 0.98f) * 144.0f - 120.0f, 1e-3f);

    // Silence measures -96 dB, so the fall ends there.
    for (int i = 0; i < 2000; ++i)
        feed (blockOf ({ 0.0f }));
    // At 0.98 a block the scale needs about 80 blocks to fall from 0.833 to 0.167, which is -96
    // dB, so 2000 are plenty.
    EXPECT_NEAR (measurer->getSmoothedLevelDb(), -96.0f, 1e-3f);
}

TEST (LevelMeasurer, WithoutClientsNothingIsMeasured)
{
    LevelMeasurer::Ptr m (new LevelMeasurer());
    auto b = blockOf ({ 1.0f });
    m->process (b, b.getNumSamples());
    // The full-scale block would have given 0 dB.
    EXPECT_FLOAT_EQ (m->getSmoothedLevelDb(), -100.0f);
}

TEST_F (LevelMeasurerTest, AMeterHoldingItsRecordMakesTheAudioThreadSkipNotWait)
{
    {
        const juce::SpinLock::ScopedLockType held (meter.lock);
        // The lock is not recursive, so a waiting measurer would never return.
        feed (blockOf ({ 1.0f }));
    }
    // The skipped block is not measured later either.
    EXPECT_FLOAT_EQ (meter.readings[0].levelDb, -100.0f);

    feed (blockOf ({ 1.0f }));
    EXPECT_NEAR (meter.readings[0].levelDb, 0.0f, 1e-5f);
}

TEST_F (LevelMeasurerTest, ResetOnAnotherThreadMakesTheBlockBeSkipped)
{
    // The reset holds the measurer's lock while it waits for the record this test
    // holds, so the lock stays taken for as long as the test wants. An audio thread
    // that waited for it would not come back before the record is let go.
    std::atomic<bool> measured { false };
    std::thread resetter, audio;
    {
        const juce::SpinLock::ScopedLockType reading (meter.lock);
        resetter = std::thread ([this] { measurer->reset(); });
        // Gives the resetter time to take the measurer's lock before the audio thread starts.
        juce::Thread::sleep (50);

        audio = std::thread ([this, &measured] {
            feed (blockOf ({ 0.5f }));
            measured = true;
        });

        // The wait is bounded, so an audio thread that blocks fails the check after two seconds
        // instead of hanging the test here.
        const auto start = juce::Time::getMillisecondCounter();
        while (! measured.load() && juce::Time::getMillisecondCounter() - start < 2000)
            juce::Thread::sleep (1);
        // An ASSERT would leave the function with both threads still joinable, and their
        // destructors would end the program.
        EXPECT_TRUE (measured.load());
    }
    // The resetter can finish only after the record is let go, so joining it inside the scope
    // above would deadlock.
    resetter.join();
    audio.join();
    EXPECT_FLOAT_EQ (meter.readings[0].levelDb, -100.0f);

    feed (blockOf ({ 0.5f }));
    EXPECT_NEAR (meter.readings[0].levelDb, 20.0f * std::log10 (0.5f), 1e-5f);
}
