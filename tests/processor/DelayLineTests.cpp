#include "AllocationCounter.h"

#include "processor/CrossfadingDelayLine.h"
#include "processor/DelayLine.h"

#include <gtest/gtest.h>

namespace
{
using Line = cvb::DelayLine<float, cvb::DelayLineInterpolationTypes::None, float>;

juce::AudioBuffer<float> ramp (int channels, int samples, float start = 1.0f)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            b.setSample (ch, i, start + (float) i + 100.0f * (float) ch);
    return b;
}

void run (Line& line, juce::AudioBuffer<float>& b, bool bypassed = false)
{
    juce::dsp::AudioBlock<float> block (b);
    juce::dsp::ProcessContextReplacing<float> ctx (block);
    ctx.isBypassed = bypassed;
    line.process (ctx);
}
} // namespace

TEST (DelayLine, DelaysByWholeSamplesAcrossBlocks)
{
    for (int d : { 0, 3, 1024 })
    {
        Line line (1024);
        line.setDelay ((float) d);
        line.prepare ({ 48000.0, 64, 2 });

        std::vector<float> out;
        for (int block = 0; block < 40; ++block)
        {
            auto b = ramp (2, 64, 1.0f + 64.0f * (float) block);
            run (line, b);
            for (int i = 0; i < 64; ++i)
            {
                out.push_back (b.getSample (0, i));
                ASSERT_EQ (b.getSample (1, i), out.back() == 0.0f ? 0.0f : out.back() + 100.0f);
            }
        }
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (out[i], (int) i < d ? 0.0f : (float) ((int) i - d + 1)) << "delay " << d << " at " << i;
    }
}

TEST (DelayLine, SetDelayClampsAndTakesWholePart)
{
    Line line (1024);
    EXPECT_EQ (line.getTotalSize(), 1025);
    line.setDelay (1.5f);
    EXPECT_FLOAT_EQ (line.getDelay(), 1.5f);
    line.setDelay (-3.0f);
    EXPECT_FLOAT_EQ (line.getDelay(), 0.0f);
    line.setDelay (5000.0f);
    EXPECT_FLOAT_EQ (line.getDelay(), 1024.0f);

    line.setDelay (1.5f);
    line.prepare ({ 48000.0, 8, 1 });
    auto b = ramp (1, 8);
    run (line, b);
    EXPECT_EQ (b.getSample (0, 0), 0.0f);
    EXPECT_EQ (b.getSample (0, 1), 1.0f); // one whole sample
}

TEST (DelayLine, BypassedContextLeavesTheBlockAndTheLineAlone)
{
    Line line (16);
    line.setDelay (2.0f);
    line.prepare ({ 48000.0, 4, 1 });

    auto bypassed = ramp (1, 4);
    run (line, bypassed, true);
    EXPECT_EQ (bypassed.getSample (0, 3), 4.0f);

    // Nothing was pushed: the next block still starts from silence.
    auto b = ramp (1, 4, 10.0f);
    run (line, b);
    EXPECT_EQ (b.getSample (0, 0), 0.0f);
    EXPECT_EQ (b.getSample (0, 1), 0.0f);
    EXPECT_EQ (b.getSample (0, 2), 10.0f);
}

TEST (DelayLine, ChannelsBeyondThePreparedCountAreSafe)
{
    Line line (8);
    line.setDelay (1.0f);
    line.prepare ({ 48000.0, 4, 1 });

    line.pushSample (5, 1.0f);
    EXPECT_EQ (line.popSample (5), 0.0f);

    auto b = ramp (3, 4);
    run (line, b); // only channel 0 goes through the line
    EXPECT_EQ (b.getSample (0, 0), 0.0f);
    EXPECT_EQ (b.getSample (0, 1), 1.0f);
    EXPECT_EQ (b.getSample (2, 0), 201.0f);

    EXPECT_EQ (line.popSample (-1, 2.0f, true), 0.0f);
    line.releaseStorage();
    EXPECT_EQ (line.popSample (0), 0.0f);
}

// A ramp names each sample by its position, so an output of i - d was read d samples back.
TEST (CrossfadingDelayLine, MovesToANewDelayByACrossfadeAndToALaterOneAfterIt)
{
    constexpr double rate = 1000.0; // a crossfade of 10 samples
    cvb::CrossfadingDelayLine line (64);
    line.setDelay (2);
    line.prepare ({ rate, 4, 1 });
    EXPECT_FALSE (line.isMoving());

    std::vector<float> out;
    out.reserve (64);
    juce::AudioBuffer<float> block (1, 4);
    auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            const auto first = (int) out.size();
            for (int i = 0; i < 4; ++i)
                block.setSample (0, i, (float) (first + i));
            juce::dsp::AudioBlock<float> audio (block);
            line.process (juce::dsp::ProcessContextReplacing<float> (audio));
            for (int i = 0; i < 4; ++i)
                out.push_back (block.getSample (0, i));
        }
    };

    long allocations = testhelpers::countAllocations ([&] { play (5); });
    line.setDelay (7); // at sample 20
    allocations += testhelpers::countAllocations ([&] { play (1); });
    EXPECT_TRUE (line.isMoving());
    // Two changes during the crossfade: the latest is moved to once it has ended, at sample 32.
    line.setDelay (12);
    line.setDelay (4);
    allocations += testhelpers::countAllocations ([&] { play (6); });
    EXPECT_EQ (allocations, 0);
    EXPECT_FALSE (line.isMoving());
    EXPECT_EQ (line.getDelay(), 4);

    for (int i = 2; i < 20; ++i)
        ASSERT_EQ (out[(size_t) i], (float) (i - 2)) << i;
    for (int i : { 29, 30, 31 })
        EXPECT_EQ (out[(size_t) i], (float) (i - 7)) << i;
    for (int i : { 41, 42, 47 })
        EXPECT_EQ (out[(size_t) i], (float) (i - 4)) << i;
    // The delay changes by half a sample a sample at most: each step of the ramp stays within 1 +- 0.5.
    for (size_t i = 3; i < out.size(); ++i)
        EXPECT_NEAR (out[i] - out[i - 1], 1.0f, 0.5f + 1e-4f) << i;

    // A block only fed in moves a crossfade on as a read one would; a reset ends it.
    line.setDelay (9);
    juce::AudioBuffer<float> fed (1, 12);
    fed.clear();
    line.push (fed);
    EXPECT_FALSE (line.isMoving());
    line.setDelay (1);
    line.reset();
    EXPECT_FALSE (line.isMoving());
}
