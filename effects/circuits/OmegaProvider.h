#pragma once

namespace pdb
{

/** Fast single-precision approximation of the Wright omega function (the w that solves
    w + ln(w) = x), as used by the diode clipper's closed-form solution.

    The approximations are the circuit's own numbers: exact functions would change its sound.
*/
struct OmegaProvider
{
    /** Base-2 exponent and mantissa polynomial approximation of ln(x), for x > 0. */
    static float lnApprox (float x) noexcept;

    /** Exponent-field construction plus a cubic approximation of exp(t). */
    static float expApprox (float t) noexcept;

    /** The omega approximation: a first estimate followed by one Newton-like correction. */
    static float omega (float x) noexcept;

    /** Two omega evaluations side by side. */
    static void omega2 (float x1, float x2, float& w1, float& w2) noexcept
    {
        w1 = omega (x1);
        w2 = omega (x2);
    }
};

} // namespace pdb
