#include "CircuitTestUtils.h"
#include "effects/circuits/Gate.h"

#include <gtest/gtest.h>

using pdb::Gate;

namespace
{
/** Feeds the gate a constant level for a number of milliseconds, block by block. */
void feed (Gate& gate, double rate, float levelValue, double ms, int blockSize, int channels = 1)
{
    const auto n = (size_t) std::llround (ms * rate / 1000.0);
    circuittest::runEffect (gate, [&] (size_t) { return levelValue; }, n, blockSize, channels);
}
} // namespace

TEST (Gate, SilentBelowThresholdThenOpensWithTheAttackTime)
{
    for (auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        Gate gate (nullptr);
        gate.prepare (rate, 256);

        // -40 dB stays under the -35 dB threshold: the gate never opens, nothing passes.
        const auto quiet = circuittest::runEffect (gate, [] (size_t i) { return (i & 1) ? 0.01f : -0.01f; },
                                                   (size_t) rate / 10, 256);
        EXPECT_EQ (circuittest::peak (quiet), 0.0f) << rate;
        EXPECT_EQ (gate.getState(), Gate::State::closed);

        // A step to 0.1 opens it; the gain then follows the 10 ms attack time constant.
        feed (gate, rate, 0.1f, 10.0, 64);
        EXPECT_EQ (gate.getState(), Gate::State::open);
        EXPECT_NEAR (gate.getGateGain(), 1.0f - std::exp (-1.0f), 0.01f) << rate;
    }
}

class GateTiming : public ::testing::TestWithParam<double>
{
};

TEST_P (GateTiming, HoldsThenReleasesInRealMilliseconds)
{
    const auto rate = GetParam();
    const auto block = (int) (rate / 100.0); // 10 ms blocks at every rate

    Gate gate (nullptr);
    gate.prepare (rate, block);
    feed (gate, rate, 0.1f, 200.0, block);
    EXPECT_NEAR (gate.getGateGain(), 1.0f, 1.0e-3f);

    // Silence: the envelope falls (four times the attack, 40 ms) and passes under the threshold
    // after about 69 ms, but the gate holds until 200 ms have passed since the fall began.
    feed (gate, rate, 0.0f, 190.0, block);
    EXPECT_EQ (gate.getState(), Gate::State::hold);
    EXPECT_NEAR (gate.getGateGain(), 1.0f, 1.0e-3f);

    feed (gate, rate, 0.0f, 20.0, block);
    EXPECT_EQ (gate.getState(), Gate::State::closed);

    // Release: 400 ms time constant from the moment it closed (at 200 ms).
    feed (gate, rate, 0.0f, 390.0, block);
    EXPECT_NEAR (gate.getGateGain(), std::exp (-1.0f), 0.01f) << rate;
}

INSTANTIATE_TEST_SUITE_P (Rates, GateTiming, ::testing::Values (44100.0, 48000.0, 96000.0, 705600.0));

TEST (Gate, StereoThatCancelsIsGatedAsSilence)
{
    Gate gate (nullptr);
    gate.prepare (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    for (int block = 0; block < 20; ++block)
    {
        for (int i = 0; i < 256; ++i)
        {
            const auto x = 0.5f * std::sin (0.05f * (float) (block * 256 + i));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, -x);
        }
        gate.process (buffer);
        ASSERT_EQ (buffer.getMagnitude (0, 256), 0.0f) << block;
    }
}

TEST (Gate, MakeupGainRampsOverTwentyMilliseconds)
{
    Gate gate (nullptr);
    circuittest::setParam (gate, "makeup", 12.0f);
    gate.prepare (48000.0, 960);

    // Open the gate fully first (the make-up ramps in from its start value meanwhile).
    feed (gate, 48000.0, 0.1f, 300.0, 960);

    juce::AudioBuffer<float> buffer (1, 960);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.1f, 960);
    gate.process (buffer);
    EXPECT_NEAR (buffer.getSample (0, 959), 0.1f * std::pow (10.0f, 0.6f), 1.0e-5f);

    // 0 dB: the ramp takes floor(0.02 * 48000) = 960 samples to land.
    circuittest::setParam (gate, "makeup", 0.0f);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.1f, 960);
    gate.process (buffer);
    EXPECT_GT (buffer.getSample (0, 479), 0.11f);
    EXPECT_NEAR (buffer.getSample (0, 959), 0.1f, 1.0e-5f);
}
