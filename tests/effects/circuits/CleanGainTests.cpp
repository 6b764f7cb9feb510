/*
 * Checks the clean gain effect by feeding it blocks of ones, so that each output sample reads
 * directly as the gain applied to it. The fixture owns one effect and one stereo buffer that is
 * processed in place, so it has to be refilled before each call. Tests prepare the effect first,
 * then let the ramp settle before they change a parameter and measure the result.
 */
#include "effects/circuits/CleanGain.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct CleanGainFixture : ::testing::Test
{
    pdb::CleanGain gain { nullptr };
    // 441 samples are 10 ms at 44.1 kHz, so one block spans exactly one gain ramp.
    juce::AudioBuffer<float> buffer { 2, 441 };

    void set (const char* id, float plainValue)
    {
        auto* p = gain.getParameters().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    void fillOnes()
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, buffer.getNumSamples());
    }

    // Runs blocks of ones until the ramp has settled, returns the last block's last sample.
    float settle()
    {
        // The first block completes a ramp that starts with it; the other two are margin.
        for (int i = 0; i < 3; ++i)
        {
            fillOnes();
            gain.process (buffer);
        }
        return buffer.getSample (1, buffer.getNumSamples() - 1);
    }
};
} // namespace

TEST_F (CleanGainFixture, FadesInFromSilenceAfterFirstPrepare)
{
    gain.prepare (44100.0, 441);
    fillOnes();
    gain.process (buffer);
    // The ramp steps before it writes, so the first sample is already 1/441 and the last one,
    // index 440, lands on 1.
    EXPECT_NEAR (buffer.getSample (0, 0), 1.0f / 441.0f, 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (0, 440), 1.0f, 1.0e-6f);
    EXPECT_EQ (settle(), 1.0f);
}

TEST_F (CleanGainFixture, GainPolarityAndExtendedRange)
{
    gain.prepare (44100.0, 441);
    settle();

    struct Case { float gainDb; bool invert; bool extend; float extendedDb; float expected; };
    // Gains are 10^(dB/20): 6 dB gives 10^0.3, about 1.995, and 30 dB gives 10^1.5, about 31.62.
    // The bottom of the extended range, -60 dB, is expected to be 0 and not 0.001.
    const Case cases[] = {
        { 0.0f, false, false, 0.0f, 1.0f },
        { 0.0f, true, false, 0.0f, -1.0f },
        { 6.0f, false, false, 0.0f, std::pow (10.0f, 0.3f) },
        { 0.0f, false, true, -60.0f, 0.0f },
        { 0.0f, false, true, 30.0f, std::pow (10.0f, 1.5f) },
        { 0.0f, true, true, 30.0f, -std::pow (10.0f, 1.5f) },
    };

    for (const auto& c : cases)
    {
        set ("gain", c.gainDb);
        set ("invert", c.invert ? 1.0f : 0.0f);
        set ("extend", c.extend ? 1.0f : 0.0f);
        set ("gain_extended", c.extendedDb);
        // The tolerance grows with gains above 1: at 31.62 it is about 0.0032.
        EXPECT_NEAR (settle(), c.expected, 1.0e-4f * juce::jmax (1.0f, std::abs (c.expected)))
            << c.gainDb << " " << c.invert << " " << c.extend << " " << c.extendedDb;
    }
}

TEST_F (CleanGainFixture, ChangeRampsLinearlyOverTenMilliseconds)
{
    gain.prepare (44100.0, 441);
    settle();
    set ("gain", 6.0f);
    fillOnes();
    gain.process (buffer);
    const float target = std::pow (10.0f, 0.3f);
    EXPECT_NEAR (buffer.getSample (0, 0), 1.0f + (target - 1.0f) / 441.0f, 1.0e-5f);
    // Index 220 has taken 221 of the 441 steps, which puts the gain near 1.499.
    EXPECT_NEAR (buffer.getSample (0, 220), 1.0f + (target - 1.0f) * 221.0f / 441.0f, 1.0e-4f);
    EXPECT_NEAR (buffer.getSample (0, 440), target, 1.0e-5f);
}

TEST (CleanGain, ExtendedGainTexts)
{
    EXPECT_EQ (pdb::CleanGain::extendedGainToText (-60.0f), "-inf dB");
    EXPECT_EQ (pdb::CleanGain::extendedGainToText (-59.99f), "-59.99 dB");
    EXPECT_EQ (pdb::CleanGain::extendedGainToText (-6.5f), "-6.50 dB");
    EXPECT_FLOAT_EQ (pdb::CleanGain::textToExtendedGain ("3.5 dB"), 3.5f);

    pdb::CleanGain gain (nullptr);
    auto* extended = gain.getFloatParameter ("gain_extended");
    ASSERT_NE (extended, nullptr);
    // The skew puts the middle of the travel on 0 dB.
    EXPECT_NEAR (extended->convertFrom0to1 (0.5f), 0.0f, 1.0e-3f);
    // getDefaultValue is on the 0 to 1 scale, so 0.5 here means a default of 0 dB.
    EXPECT_NEAR (extended->getDefaultValue(), 0.5f, 1.0e-4f);
}
