/*
 * Pins down the exact numbers of three signal helpers: a padded multichannel buffer, a value
 * smoothed into a buffer, and a first-order filter. Each is used alone, without chain or host. A
 * SmoothedBufferValue gets its source, ramp length and mapping, is then prepared, and fills its
 * buffer on each process call, carrying an unfinished ramp over to the next call.
 */
#include "effects/FirstOrderFilter.h"
#include "processor/MultiChannelBuffer.h"
#include "effects/SmoothedBufferValue.h"

#include <gtest/gtest.h>

#include <cmath>

TEST (MultiChannelBuffer, LayoutIsAlignedPaddedAndZeroed)
{
    cvb::MultiChannelBuffer b;
    b.setSize (0, 0);
    // A request for no channels still yields one, so channel 0 has a valid pointer even when there
    // are no samples.
    EXPECT_EQ (b.getNumChannels(), 1);
    EXPECT_EQ (b.getNumSamples(), 0);
    EXPECT_NE (b.getWritePointer (0), nullptr);

    b.setSize (2, 5);
    // Five samples are padded to 8. With 4-byte floats channel 1 then starts 32 bytes after
    // channel 0 and keeps the 16-byte alignment.
    EXPECT_EQ (b.getChannelStride(), 8);
    EXPECT_EQ (b.getWritePointer (1) - b.getWritePointer (0), 8);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (b.getWritePointer (0)) % 16, 0u);
    EXPECT_EQ (b.getArrayOfWritePointers()[2], nullptr);
    // Two channels of stride 8 make 16 floats, so the padding is checked for zeros too.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (b.getWritePointer (0)[i], 0.0f);
    EXPECT_TRUE (b.isClear());

    // Dirty both the samples and the clear flag, so that the next setSize has something to reset.
    b.getWritePointer (1)[3] = 1.0f;
    b.setClear (false);
    const auto* storage = b.getWritePointer (0);
    const auto capacity = b.getCapacity();
    b.setSize (2, 5); // same size: no new storage, contents zeroed again
    EXPECT_EQ (b.getWritePointer (0), storage);
    EXPECT_EQ (b.getCapacity(), capacity);
    EXPECT_EQ (b.getWritePointer (1)[3], 0.0f);
    EXPECT_TRUE (b.isClear());

    b.setSize (40, 4);
    // A request for 40 channels is cut to the maximum instead of failing.
    EXPECT_EQ (b.getNumChannels(), cvb::MultiChannelBuffer::maxChannels);
}

TEST (SmoothedBufferValue, SteadyValueFillsAndChangeRampsToExactTarget)
{
    std::atomic<float> source { 0.25f };
    cvb::SmoothedBufferValue<float, juce::ValueSmoothingTypes::Linear> v;
    v.setSource (&source);
    v.setRampLength (0.05);
    v.reset();
    v.setMapping ([] (float x) { return 2.0f * x; });
    v.prepare (64, 1000.0); // 50 steps

    v.process (64);
    EXPECT_FALSE (v.isSmoothing());
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (v.getBuffer()[i], 0.5f);

    source = 1.0f;
    // The mapped target is 2.0, so each of the 50 steps adds (2.0 - 0.5) / 50 = 0.03. The first
    // sample already holds one step: 0.53.
    v.process (40);
    EXPECT_TRUE (v.isSmoothing());
    EXPECT_NEAR (v.getBuffer()[0], 0.5f + 1.5f / 50.0f, 1.0e-6f);
    v.process (10);
    EXPECT_EQ (v.getBuffer()[9], 2.0f); // the 50th step lands exactly on the target
    v.process (4);
    EXPECT_FALSE (v.isSmoothing());
}

TEST (SmoothedBufferValue, ZeroStepsMakeEveryChangeAJumpAndNoSourceDoesNothing)
{
    std::atomic<float> source { 0.0f };
    cvb::SmoothedBufferValue<float> v;
    v.setSource (&source);
    // A sample rate of 0 makes the ramp zero steps long.
    v.prepare (8, 0.0);
    source = 3.0f;
    v.process (8);
    EXPECT_FALSE (v.isSmoothing());
    EXPECT_EQ (v.getCurrentValue(), 3.0f);
    EXPECT_EQ (v.getBuffer()[7], 3.0f);

    cvb::SmoothedBufferValue<float> none;
    none.prepare (4, 48000.0);
    none.process (4);
    EXPECT_EQ (none.getBuffer()[0], 0.0f);
}

TEST (SmoothedBufferValue, ReadsAFloatParameterInItsUnit)
{
    cvb::FloatParameter p ({ "g", 0 }, "", juce::NormalisableRange<float> (-10.0f, 10.0f), 4.0f);
    cvb::SmoothedBufferValue<float> v;
    v.setSource (&p);
    v.prepare (4, 48000.0);
    // The parameter's own value 4 is expected, not its normalised form, which would be 0.7 in this
    // range.
    EXPECT_FLOAT_EQ (v.getCurrentValue(), 4.0f);
}

TEST (FirstOrderFilter, TransposedDirectFormTwo)
{
    cvb::FirstOrderFilter f;
    // The third coefficient is a feedback term that is subtracted: the state after the first
    // sample is 0.5 * 1 - (-0.2) * 0.5 = 0.6, which is the whole second output since its input is
    // 0.
    f.setCoefficients (0.5f, 0.5f, -0.2f);
    const float y0 = f.processSample (1.0f); // 0.5
    const float y1 = f.processSample (0.0f); // s = 0.5 + 0.2 * 0.5
    EXPECT_FLOAT_EQ (y0, 0.5f);
    EXPECT_FLOAT_EQ (y1, 0.6f);
}
