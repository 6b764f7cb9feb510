#pragma once

#include <cmath>
#include <complex>
#include <functional>
#include <vector>
#include <algorithm>

namespace circuittest
{

/** Amplitude and phase of the component at freq in a signal, by correlation over the given
    samples (choose a whole number of periods). */
inline std::complex<double> measureComponent (const std::vector<float>& signal, size_t start, size_t count,
                                              double freq, double sampleRate)
{
    std::complex<double> sum {};
    const auto w = 2.0 * M_PI * freq / sampleRate;
    for (size_t i = start; i < start + count; ++i)
        sum += (double) signal[i] * std::polar (1.0, -w * (double) i);
    return 2.0 * sum / (double) count;
}

/** Runs a sine through a per-sample processor and returns the complex gain at its frequency,
    measured after the settle time. */
inline std::complex<double> sineGain (const std::function<float (float)>& process, double freq, double sampleRate,
                                      double amplitude = 1.0, double settleSeconds = 0.3, int periods = 50)
{
    const auto settle = (size_t) (settleSeconds * sampleRate);
    const auto count = (size_t) std::llround (periods * sampleRate / freq);
    std::vector<float> out (settle + count);
    const auto w = 2.0 * M_PI * freq / sampleRate;

    for (size_t i = 0; i < out.size(); ++i)
        out[i] = process ((float) (amplitude * std::sin (w * (double) i)));

    // sin has phase -90 degrees against the exp reference: rotate back.
    return measureComponent (out, settle, count, freq, sampleRate) / (amplitude * std::complex<double> (0.0, -1.0));
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

} // namespace circuittest

#include "effects/EffectBase.h"
#include "effects/circuits/MuffLanes.h"

#include <gtest/gtest.h>

namespace circuittest
{

/** Sets a parameter of an effect's tree to a value in its own units. */
inline void setParam (pdb::EffectBase& effect, const char* id, float plainValue)
{
    auto* p = effect.getParameters().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

/** Runs a signal through an effect block by block on one or two channels (the same signal on
    each) and returns channel 0. */
inline std::vector<float> runEffect (pdb::EffectBase& effect, const std::function<float (size_t)>& input,
                                     size_t numSamples, int blockSize, int numChannels = 1)
{
    std::vector<float> out;
    out.reserve (numSamples);
    juce::AudioBuffer<float> buffer (numChannels, blockSize);

    for (size_t start = 0; start < numSamples; start += (size_t) blockSize)
    {
        const auto n = (int) std::min ((size_t) blockSize, numSamples - start);
        buffer.setSize (numChannels, n, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, input (start + (size_t) i));
        effect.process (buffer);
        for (int i = 0; i < n; ++i)
            out.push_back (buffer.getSample (0, i));
    }
    return out;
}

/** Complex gain of an effect at freq for a sine of the given amplitude, after settling. */
inline std::complex<double> effectSineGain (pdb::EffectBase& effect, double freq, double sampleRate,
                                            double amplitude, int blockSize = 256, double settleSeconds = 0.3,
                                            int periods = 50)
{
    const auto settle = (size_t) (settleSeconds * sampleRate);
    const auto count = (size_t) std::llround (periods * sampleRate / freq);
    const auto w = 2.0 * M_PI * freq / sampleRate;
    const auto out = runEffect (effect, [&] (size_t i) { return (float) (amplitude * std::sin (w * (double) i)); },
                                settle + count, blockSize);
    return measureComponent (out, settle, count, freq, sampleRate) / (amplitude * std::complex<double> (0.0, -1.0));
}

/** Runs a check under every Muff lane kernel this processor can run, then goes back to the
    one in use before. */
inline void forEachMuffKernel (const std::function<void()>& check)
{
    using pdb::MuffLanes;
    const auto before = MuffLanes::getKernel();
    for (auto kernel : { MuffLanes::Kernel::plain, MuffLanes::Kernel::avx2 })
    {
        SCOPED_TRACE (kernel == MuffLanes::Kernel::avx2 ? "AVX2 kernel" : "plain kernel");
        if (MuffLanes::useKernel (kernel))
            check();
    }
    MuffLanes::useKernel (before);
}

inline float peak (const std::vector<float>& v, size_t from = 0)
{
    float p = 0.0f;
    for (size_t i = from; i < v.size(); ++i)
        p = std::max (p, std::abs (v[i]));
    return p;
}

} // namespace circuittest
