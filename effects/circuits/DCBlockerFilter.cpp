/*
 * Runs a high-pass built from two trapezoidal integrators per channel, whose states carry over
 * between blocks. prepare must size those states before process can filter anything; cutoff
 * changes redesign the coefficients and leave the states alone.
 */
#include "effects/circuits/DCBlockerFilter.h"

#include <cmath>

namespace pdb
{

void DCBlockerFilter::prepare (double newSampleRate, int /*blockSize*/, int numChannels)
{
    sampleRate = newSampleRate;
    s1.assign ((size_t) juce::jmax (0, numChannels), 0.0f);
    s2.assign ((size_t) juce::jmax (0, numChannels), 0.0f);
    updateCoefficients();
}

void DCBlockerFilter::reset() noexcept
{
    std::fill (s1.begin(), s1.end(), 0.0f);
    std::fill (s2.begin(), s2.end(), 0.0f);
}

void DCBlockerFilter::updateCoefficients() noexcept
{
    // The tangent prewarps the cutoff, which has to stay below half the sample rate or g turns
    // negative. 30 Hz at 48000 Hz gives g of about 0.00196 and a0 of about 0.997.
    g = std::tan (juce::MathConstants<float>::pi * cutoff / static_cast<float> (sampleRate));
    a0 = 1.0f / (1.0f + g * (g + R2));
    a1 = g * a0;
    a2 = g * a1;
    a3 = (g + R2) * a0;
}

void DCBlockerFilter::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), (int) s1.size());
    const auto numSamples = buffer.getNumSamples();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        auto z1 = s1[(size_t) ch];
        auto z2 = s2[(size_t) ch];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = data[i];
            // y is the high-pass output. Under a constant input z2 settles at that input and z1 at
            // zero, so y goes to zero.
            const auto y = std::fma (a0, x - z2, z1 * (-a3));
            // Needs the old z1 and z2, so it must come before both state updates.
            const auto lp = z2 + std::fma (a2, x - z2, z1 * a1);
            z1 = std::fma (std::fma (a1, x - z2, z1 * a0), 2.0f, -z1);
            z2 = std::fma (lp, 2.0f, -z2);
            data[i] = y;
        }

        s1[(size_t) ch] = z1;
        s2[(size_t) ch] = z2;
    }
}

} // namespace pdb
