#include "effects/circuits/FirstOrderDesign.h"
#include "effects/circuits/MuffStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using pdb::FirstOrderDesign;
using pdb::MuffStage;

namespace
{
// Residual of the stage equation at v, for the symmetric diodes.
double residual (double v, double u, double G, double h)
{
    const auto d = v - 0.7;
    const auto I = G * d - h + 2.1276596e-6 * d + 5.04e-9 * std::sinh (d / 0.02585);
    return -66.666664 * (100000.0 * I + u) - v;
}
} // namespace

TEST (MuffStage, NewtonStepsSolveTheStageEquation)
{
    constexpr float G = 2.0f * 48000.0f * 4.7e-10f;

    for (int iterations : { 4, 8 })
    {
        MuffStage stage;
        // Settle at rest first, as the warm-up does.
        for (int i = 0; i < 2000; ++i)
            stage.processSymmetric (0.0f, G, iterations);

        for (auto u : { 1.0e-3f, -1.0e-3f, 0.05f, -0.05f })
        {
            auto copy = stage;
            const auto hBefore = copy.h;
            const auto v = copy.processSymmetric (u, G, 8);
            EXPECT_LT (std::abs (residual (v, u, G, hBefore)), 1.0e-2) << "u " << u;
        }
    }
}

TEST (MuffStage, AsymmetricFormWithEqualExponentsIsTheSymmetricStage)
{
    constexpr float G = 2.0f * 48000.0f * 4.7e-10f;
    constexpr float a = 1.0f / 0.02585f;

    MuffStage symmetric, asymmetric;
    for (int i = 0; i < 4800; ++i)
    {
        const auto u = 0.2f * std::sin (2.0f * 3.14159265f * 440.0f * (float) i / 48000.0f);
        const auto ys = symmetric.processSymmetric (u, G, 4);
        const auto ya = asymmetric.processAsymmetric (u, G, a, a, 4);
        ASSERT_NEAR (ys, ya, 1.0e-4f * std::max (1.0f, std::abs (ys))) << i;
    }
}

TEST (MuffStage, ForwardDiodeOffClipsOneSideOnly)
{
    constexpr float G = 2.0f * 48000.0f * 4.7e-10f;
    constexpr float a = 1.0f / 0.02585f;

    constexpr float amp = 0.2f;
    auto swing = [&] (float forward, float reverse)
    {
        MuffStage stage;
        for (int i = 0; i < 4000; ++i)
            stage.processAsymmetric (0.0f, G, forward, reverse, 8);

        const auto rest = stage.v;
        float up = 0.0f, down = 0.0f;
        for (int i = 0; i < 9600; ++i)
        {
            const auto u = amp * std::sin (2.0f * 3.14159265f * 200.0f * (float) i / 48000.0f);
            const auto y = stage.processAsymmetric (u, G, forward, reverse, 8) - rest;
            up = std::max (up, y);
            down = std::min (down, y);
        }
        return std::make_pair (up, -down);
    };

    const auto [symUp, symDown] = swing (a, a);
    const auto [asymUp, asymDown] = swing (0.0f, a);
    const auto [revUp, revDown] = swing (a, 0.0f);
    // clip1 at -1: the forward exponent is 0 and that diode no longer limits the upper swing;
    // clip2 at -1 frees the lower one. The other side keeps its clipping.
    EXPECT_GT (asymUp, 3.0f * symUp);
    EXPECT_NEAR (asymDown / symDown, 1.0f, 0.05f);
    EXPECT_GT (revDown, 3.0f * symDown);
    EXPECT_NEAR (revUp / symUp, 1.0f, 0.05f);
}

TEST (MuffStage, ExtremeInputsStayFinite)
{
    MuffStage symmetric, asymmetric;
    for (int i = 0; i < 20000; ++i)
    {
        const auto u = 40.0f * (float) ((i * 7919) % 2001 - 1000) / 1000.0f;
        ASSERT_TRUE (std::isfinite (symmetric.processSymmetric (u, 0.09f, 4))) << i;
        ASSERT_TRUE (std::isfinite (asymmetric.processAsymmetric (u, 0.18f, 2.0f / 0.02585f, 2.0f / 0.02585f, 8))) << i;
    }
}

TEST (FirstOrderDesign, DesignsHaveTheirCornerAndGain)
{
    auto response = [] (pdb::FirstOrderCoefficients c, double f, double fs)
    {
        const std::complex<double> z = std::polar (1.0, -2.0 * M_PI * f / fs); // z^-1
        return std::abs (((double) c.b0 + (double) c.b1 * z) / (1.0 + (double) c.a1 * z));
    };

    for (auto fs : { 44100.0f, 48000.0f, 96000.0f })
    {
        EXPECT_NEAR (response (FirstOrderDesign::lowPass (1200.0f, fs), 1200.0, fs), std::sqrt (0.5), 1.0e-4) << fs;
        EXPECT_NEAR (response (FirstOrderDesign::lowPass (1200.0f, fs), 0.0, fs), 1.0, 1.0e-5) << fs;
        EXPECT_NEAR (response (FirstOrderDesign::highPass16 (fs), 16.0, fs), std::sqrt (0.5), 1.0e-3) << fs;
        EXPECT_NEAR (response (FirstOrderDesign::coupling (fs), 2000.0, fs), 0.01 / 0.011, 1.0e-3) << fs;
        EXPECT_NEAR (response (FirstOrderDesign::coupling (fs), 1.0 / (2.0 * M_PI * 0.011), fs),
                     0.01 / 0.011 * std::sqrt (0.5), 2.0e-3) << fs;
    }
}

TEST (FirstOrderDesign, CutoffHeldBelowHalfTheRateOnlyWhenItReachesIt)
{
    EXPECT_EQ (FirstOrderDesign::limitCutoff (22000.0f, 44100.0f), 22000.0f);
    EXPECT_EQ (FirstOrderDesign::limitCutoff (22000.0f, 48000.0f), 22000.0f);
    EXPECT_FLOAT_EQ (FirstOrderDesign::limitCutoff (22000.0f, 32000.0f), 0.499f * 32000.0f);
    EXPECT_FLOAT_EQ (FirstOrderDesign::limitCutoff (22000.0f, 22050.0f), 0.499f * 22050.0f);

    const auto c = FirstOrderDesign::lowPass (FirstOrderDesign::limitCutoff (22000.0f, 32000.0f), 32000.0f);
    EXPECT_TRUE (std::isfinite (c.b0) && std::isfinite (c.a1));
    EXPECT_LT (std::abs (c.a1), 1.0f);
}

TEST (MuffStage, ALoudSampleDoesNotFreezeTheAsymmetricStage)
{
    // One wild Newton step can land where a diode's exponential times its exponent passes the
    // float range; the stage must still find its way back to rest once the input is quiet.
    constexpr float G = 2.0f * 48000.0f * 4.7e-10f;
    constexpr float unit = 1.0f / 0.02585f;

    struct Case { float a, b, u; };
    const Case cases[] = {
        { unit, unit, 12.0f },           // both exponents at their centre
        { unit, unit, -12.0f },
        { 2.0f * unit, 0.0f, -6.0f },    // forward diode doubled, reverse off
        { 0.0f, 2.0f * unit, 6.0f },
    };

    for (const auto& c : cases)
    {
        MuffStage stage;
        for (int i = 0; i < 2000; ++i)
            stage.processAsymmetric (0.0f, G, c.a, c.b, 4);
        const auto rest = stage.v;

        stage.processAsymmetric (c.u, G, c.a, c.b, 4);
        for (int i = 0; i < 1000; ++i)
            stage.processAsymmetric (0.0f, G, c.a, c.b, 4);

        EXPECT_NEAR (stage.v, rest, 1.0e-2f) << "a " << c.a << " b " << c.b << " u " << c.u;
    }
}
