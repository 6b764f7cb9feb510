#include "effects/circuits/OmegaProvider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using pdb::OmegaProvider;

TEST (OmegaProvider, LnApproximationAtChosenPoints)
{
    struct Case { float x; float expected; float tolerance; };
    const Case cases[] = {
        { 1.0f, 0.0f, 1.0e-6f },
        { 2.0f, 0.6931472f, 1.0e-6f },
        { 0.5f, -0.6931472f, 1.0e-6f },
        { 8.0f, 3.0f * 0.6931472f, 1.0e-5f },
        { std::exp (1.0f), 1.0f, 5.0e-3f },
        { 10.0f, std::log (10.0f), 5.0e-3f },
        { 1.0e-6f, std::log (1.0e-6f), 5.0e-3f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (OmegaProvider::lnApprox (c.x), c.expected, c.tolerance) << c.x;
}

TEST (OmegaProvider, ExpApproximationAtChosenPoints)
{
    EXPECT_FLOAT_EQ (OmegaProvider::expApprox (0.0f), 1.0f);

    for (auto t : { -4.0f, -1.0f, -0.3f, 0.5f, 1.0f, 3.0f, 10.0f })
        EXPECT_NEAR (OmegaProvider::expApprox (t) / std::exp (t), 1.0f, 2.0e-3f) << t;

    // Far below the float range the exponent field is zero: the result is exactly 0.
    EXPECT_EQ (OmegaProvider::expApprox (-200.0f), 0.0f);

    // Input beyond any float exponent, or not a number, is clamped before the
    // conversion to int (undefined for it): a finite result, the largest above.
    const auto inf = std::numeric_limits<float>::infinity();
    for (auto t : { std::numeric_limits<float>::quiet_NaN(), -inf, 1.0e30f, inf })
        EXPECT_TRUE (std::isfinite (OmegaProvider::expApprox (t))) << t;
    EXPECT_GT (OmegaProvider::expApprox (inf), 1.0e38f);

    // A negative integer in the base-2 domain takes the lower exponent with a fraction of 1,
    // which lands close to (not exactly on) the power of two.
    EXPECT_NEAR (OmegaProvider::expApprox (-2.0f / 1.442695f), 0.25f, 1.0e-4f);
}

TEST (OmegaProvider, OmegaAtChosenPoints)
{
    EXPECT_EQ (OmegaProvider::omega (-4.0f), OmegaProvider::expApprox (-4.0f));
    EXPECT_NEAR (OmegaProvider::omega (-4.0f), 0.01831f, 1.0e-4f);
    EXPECT_NEAR (OmegaProvider::omega (0.0f), 0.5703f, 2.0e-4f);
    EXPECT_NEAR (OmegaProvider::omega (10.0f), 7.962f, 2.0e-3f);

    // Against the defining equation w + ln(w) = x over the range the clipper uses.
    for (float x = -3.0f; x < 40.0f; x += 0.73f)
    {
        const auto w = (double) OmegaProvider::omega (x);
        EXPECT_NEAR (w + std::log (w), x, 2.0e-2 * std::max (1.0, std::abs ((double) x))) << x;
    }

    float w1 = 0.0f, w2 = 0.0f;
    OmegaProvider::omega2 (1.5f, -2.5f, w1, w2);
    EXPECT_EQ (w1, OmegaProvider::omega (1.5f));
    EXPECT_EQ (w2, OmegaProvider::omega (-2.5f));
}
