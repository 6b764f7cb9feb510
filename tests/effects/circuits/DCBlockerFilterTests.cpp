/*
 * Measures the DC blocker's filter from outside, first with sines at and around its cutoff, then
 * with a constant that has to fade away. The sine helper feeds one sample at a time through a
 * one-sample buffer, so the filter's state has to carry over between process calls.
 */
#include "CircuitTestUtils.h"
#include "effects/circuits/DCBlockerFilter.h"

#include <gtest/gtest.h>

namespace
{
double gainAt (double rate, double freq, float cutoff)
{
    pdb::DCBlockerFilter filter;
    filter.prepare (rate, 1, 1);
    filter.setCutoff (cutoff);

    juce::AudioBuffer<float> one (1, 1);
    return std::abs (circuittest::sineGain ([&] (float x)
    {
        one.setSample (0, 0, x);
        filter.process (one);
        return one.getSample (0, 0);
    }, freq, rate, 1.0, 0.5, 20));
}
} // namespace

TEST (DCBlockerFilter, ButterworthHighPassAtEveryRate)
{
    for (auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        EXPECT_NEAR (circuittest::toDb (gainAt (rate, 30.0, 30.0f)), -3.0103, 0.05) << rate;
        EXPECT_NEAR (circuittest::toDb (gainAt (rate, 1000.0, 30.0f)), 0.0, 0.01) << rate;
        // An octave below the cutoff a second-order Butterworth passes 1 / sqrt(1 + 2^4), about
        // 0.243 or -12.3 dB.
        EXPECT_NEAR (circuittest::toDb (gainAt (rate, 15.0, 30.0f)), -12.3, 0.2) << rate;
    }
}

TEST (DCBlockerFilter, ConstantInputDecaysToZero)
{
    pdb::DCBlockerFilter filter;
    filter.prepare (48000.0, 512, 2);
    filter.setCutoff (30.0f);

    juce::AudioBuffer<float> buffer (2, 512);
    float last = 1.0f;
    // 40 blocks of 512 samples are about 0.43 s at 48 kHz.
    for (int block = 0; block < 40; ++block)
    {
        buffer.clear();
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 512);
        filter.process (buffer);
        last = buffer.getSample (1, 511);
    }

    EXPECT_LT (std::abs (last), 1.0e-4f);
}
