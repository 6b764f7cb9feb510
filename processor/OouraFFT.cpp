/*
 * Computes a real FFT of length n and its inverse by way of a complex FFT of n/2 points. init()
 * builds the bit-reversal and twiddle tables and must run before either transform. forward() packs
 * the samples into a, runs complexTransform() and separates the two interleaved spectra; inverse()
 * joins the spectra, runs it the other way and unpacks. Both directions overwrite the same a, so
 * one object can run only one transform at a time.
 */
#include "processor/OouraFFT.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <utility>

namespace cmn
{

void OouraFFT::init (int n)
{
    if (n == size)
        return;

    jassert (n >= 2 && juce::isPowerOfTwo (n));

    const int half = n / 2;
    int bits = 0;
    // bits becomes log2 of half: n = 16 gives half = 8 and bits = 3, so point 1 (001) trades
    // places with point 4 (100).
    while ((1 << bits) < half)
        ++bits;

    ip.assign ((size_t) half, 0);
    for (int i = 0; i < half; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        ip[(size_t) i] = r;
    }

    w.assign ((size_t) n, 0.0);
    for (int k = 0; k < half; ++k)
    {
        const double angle = juce::MathConstants<double>::twoPi * k / n;
        w[(size_t) (2 * k)] = std::cos (angle);
        w[(size_t) (2 * k + 1)] = std::sin (angle);
    }

    a.assign ((size_t) n, 0.0);
    size = n;
}

void OouraFFT::complexTransform (bool inverseDirection) noexcept
{
    const int points = size / 2;
    auto* d = a.data();

    for (int i = 0; i < points; ++i)
    {
        const int j = ip[(size_t) i];
        // A pair comes up twice, as (i, j) and (j, i); swapping both times would put the points
        // back.
        if (i < j)
        {
            std::swap (d[2 * i], d[2 * j]);
            std::swap (d[2 * i + 1], d[2 * j + 1]);
        }
    }

    const double sign = inverseDirection ? 1.0 : -1.0;

    for (int len = 2; len <= points; len <<= 1)
    {
        const int halfLen = len / 2;
        const int step = size / len;   // table index stride for e^(±2πi/len)

        for (int start = 0; start < points; start += len)
        {
            for (int j = 0; j < halfLen; ++j)
            {
                // j * step stays below size / 2, the number of entries in w: with size = 16 and
                // len = 4, step is 4 and j = 1 reads entry 4, a quarter turn.
                const double c = w[(size_t) (2 * j * step)];
                const double s = sign * w[(size_t) (2 * j * step + 1)];

                const int p = 2 * (start + j);
                const int q = 2 * (start + j + halfLen);
                const double tr = d[q] * c - d[q + 1] * s;
                const double ti = d[q] * s + d[q + 1] * c;

                // d[q] is written first because it needs d[p] from before the sum replaces it.
                d[q] = d[p] - tr;
                d[q + 1] = d[p + 1] - ti;
                d[p] += tr;
                d[p + 1] += ti;
            }
        }
    }
}

void OouraFFT::forward (const float* input, float* re, float* im)
{
    jassert (size >= 2);
    const int half = size / 2;

    for (int i = 0; i < size; ++i)
        a[(size_t) i] = (double) input[i];

    complexTransform (false);

    const auto* z = a.data();

    // Bin 0 and bin n/2 are the sum and the difference of the even and odd halves.
    re[0] = (float) (z[0] + z[1]);
    im[0] = 0.0f;
    re[half] = (float) (z[0] - z[1]);
    im[half] = 0.0f;

    // Bin 0 is left out of the loop since its partner, z[2 * half], would lie past the end of a.
    for (int k = 1; k < half; ++k)
    {
        const double zr = z[2 * k], zi = z[2 * k + 1];
        const double mr = z[2 * (half - k)], mi = -z[2 * (half - k) + 1];   // conj (Z[half - k])

        const double er = 0.5 * (zr + mr), ei = 0.5 * (zi + mi);             // even samples' spectrum
        const double dr = 0.5 * (zr - mr), di = 0.5 * (zi - mi);
        const double orr = di, oi = -dr;                                     // odd samples': (Z - conj) / 2i

        const double c = w[(size_t) (2 * k)], s = -w[(size_t) (2 * k + 1)];  // e^(-2πik/n)
        re[k] = (float) (er + orr * c - oi * s);
        im[k] = (float) (ei + orr * s + oi * c);
    }
}

void OouraFFT::inverse (const float* re, const float* im, float* output, bool scale)
{
    jassert (size >= 2);
    const int half = size / 2;

    for (int k = 0; k < half; ++k)
    {
        // The imaginary parts of bins 0 and n/2 of a real signal are zero by definition.
        const double xr = re[k], xi = (k == 0 ? 0.0 : (double) im[k]);
        const double mr = re[half - k], mi = (k == 0 ? 0.0 : -(double) im[half - k]);   // conj (X[half - k])

        // X[k] is E + e^(-2πik/n)·O and its conjugate partner is E minus the same term, so half
        // the sum is E and half the difference is the twiddled O.
        const double er = 0.5 * (xr + mr), ei = 0.5 * (xi + mi);
        const double dr = 0.5 * (xr - mr), di = 0.5 * (xi - mi);

        const double c = w[(size_t) (2 * k)], s = w[(size_t) (2 * k + 1)];  // e^(+2πik/n) undoes the split's twiddle
        const double orr = dr * c - di * s, oi = dr * s + di * c;

        a[(size_t) (2 * k)] = er - oi;       // E + i·O
        a[(size_t) (2 * k + 1)] = ei + orr;
    }

    complexTransform (true);

    // complexTransform() does not normalise, so the unscaled output is n/2 times the signal: for
    // size = 8 that is 4 times, and gain is 0.25.
    const double gain = scale ? 2.0 / size : 1.0;
    for (int i = 0; i < size; ++i)
        output[i] = (float) (a[(size_t) i] * gain);
}

} // namespace cmn
