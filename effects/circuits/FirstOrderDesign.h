#pragma once

#include <cmath>

namespace pdb
{

/** Coefficients of a first-order section y = b0 x + s, s = b1 x - a1 y. */
struct FirstOrderCoefficients
{
    float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;
};

/** The first-order designs of the Muff circuits, in single precision. */
struct FirstOrderDesign
{
    /** Bilinear low-pass prewarped at fc (Hz). fc must lie below half the rate. */
    static FirstOrderCoefficients lowPass (float fc, float fs) noexcept
    {
        const auto w = 2.0f * 3.14159265f * fc;
        const auto K = w / std::tan (w / (2.0f * fs));
        const auto b0 = 1.0f / (1.0f + K / w);
        return { b0, b0, (1.0f - K / w) / (1.0f + K / w) };
    }

    /** Stage coupling, 0.01 s / (1 + 0.011 s) under the bilinear map without prewarping:
        a high-pass near 14.5 Hz with a pass-band gain of 0.01 / 0.011. */
    static FirstOrderCoefficients coupling (float fs) noexcept
    {
        const auto b0 = 0.02f * fs / (1.0f + 0.022f * fs);
        return { b0, -b0, (1.0f - 0.022f * fs) / (1.0f + 0.022f * fs) };
    }

    /** Output high-pass at 16 Hz, prewarped. */
    static FirstOrderCoefficients highPass16 (float fs) noexcept
    {
        const auto w = 2.0f * 3.14159265f * 16.0f;
        const auto K = w / std::tan (w / (2.0f * fs));
        const auto b0 = (K / w) / (1.0f + K / w);
        return { b0, -b0, (1.0f - K / w) / (1.0f + K / w) };
    }

    /** Highest design frequency for a rate: the prewarped designs fail at half the rate, so a
        cutoff is held just below it there. Below that point nothing changes. */
    static float limitCutoff (float fc, float fs) noexcept
    {
        const auto limit = 0.499f * fs;
        return fc >= 0.5f * fs ? limit : fc;
    }
};

} // namespace pdb
