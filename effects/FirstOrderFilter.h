#pragma once

namespace cvb
{

/**
    A first-order IIR section in transposed direct form II: y = b0 x + s,
    s = b1 x - a1 y. Each channel keeps its own section.
*/
struct FirstOrderFilter
{
    float a0 = 1.0f, a1 = 0.0f, b0 = 1.0f, b1 = 0.0f;
    float s = 0.0f;

    float processSample (float x) noexcept
    {
        const float y = b0 * x + s;
        s = b1 * x - a1 * y;
        return y;
    }

    void setCoefficients (float newB0, float newB1, float newA1) noexcept
    {
        b0 = newB0;
        b1 = newB1;
        a1 = newA1;
    }

    void reset() noexcept { s = 0.0f; }

    /** Sets the state a constant input x leaves behind once everything has died away, so that
        x goes on coming out at the section's gain at DC, (b0 + b1) / (1 + a1). A high-pass
        (b1 = -b0) then gives exactly 0 for x. */
    void settle (float x) noexcept
    {
        const float y = (b0 + b1) / (1.0f + a1) * x;
        s = y - b0 * x;
    }
};

} // namespace cvb
