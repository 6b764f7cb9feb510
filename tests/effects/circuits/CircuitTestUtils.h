#pragma once

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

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
