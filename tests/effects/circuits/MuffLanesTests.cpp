/*
 * Tests the clipping stage kernel and the first-order filter designs that the Muff circuits build
 * on. The kernel tests strip a lane down to its bare stage, bring it to rest where the starting
 * point matters, and compare its output with the stage equation, a reference stage or its own
 * resting value. They repeat under each kernel the processor supports, so the kernels are held to
 * the same limits. The design tests need no audio: they evaluate the coefficients' frequency
 * response directly.
 */
#include "CircuitTestUtils.h"
#include "ReferenceCircuits.h"
#include "effects/circuits/FirstOrderDesign.h"
#include "effects/circuits/MuffLanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

using pdb::FirstOrderDesign;
using pdb::MuffLanes;

namespace
{
constexpr float unit = 1.0f / 0.02585f;                 // a diode exponent at its centre, 1/V
// Twice the rate times the capacitance, the trapezoidal rule's conductance for a capacitor: about
// 4.512e-5 here.
constexpr float G48 = 2.0f * 48000.0f * 4.7e-10f;       // 470 pF at 48 kHz, S

/** One clipping stage on one lane, fed its coupling output sample by sample. */
struct OneStage
{
    MuffLanes lanes;

    // Filters pass through and both gains are 1, so the lane's output is the stage voltage itself.
    // Starting v and h at zero is not the resting state: with equal diodes at their centre and no
    // input, the stage settles near 0.66. Tests that measure from rest therefore run silence
    // first.
    OneStage (float a, float b, float G, int steps)
    {
        lanes.channels = lanes.lanes = 1;
        for (auto* sections : { &lanes.highPass, &lanes.lowPass, &lanes.coupling })
            sections->setPassThrough (0);
        lanes.level[0] = lanes.drive[0] = 1.0f;
        lanes.a[0] = a;
        lanes.b[0] = b;
        lanes.G[0] = G;
        lanes.steps[0] = steps;
        lanes.v[0] = lanes.h[0] = 0.0f;
    }

    float process (float u)
    {
        // run works in place on an array of channel pointers, so the by-value argument serves as
        // input and output.
        float* io = &u;
        lanes.run (&io, 1);
        return u;
    }

    float v() const { return lanes.v[0]; }
    float h() const { return lanes.h[0]; }
};

// Residual of the stage equation at v, for the symmetric diodes.
double residual (double v, double u, double G, double h)
{
    const auto d = v - 0.7;
    const auto I = G * d - h + 2.1276596e-6 * d + 5.04e-9 * std::sinh (d / 0.02585);
    return -66.666664 * (100000.0 * I + u) - v;
}

} // namespace

TEST (MuffLanes, ExponentialKeepsItsStatedErrorOverTheWholeRange)
{
    circuittest::forEachMuffKernel ([]
    {
        // Every 251st float from the lowest to the highest of the held range.
        std::vector<float> x;
        // Positive floats sort in the same order as their bit patterns, so stepping the bits walks
        // through the range with a density that follows the float format. The step down stops at 0
        // because the unsigned value would otherwise wrap round and keep the loop going.
        for (auto bits = std::bit_cast<std::uint32_t> (87.33654f); bits > 0; bits = bits > 251 ? bits - 251 : 0)
            x.push_back (-std::bit_cast<float> (bits));
        for (std::uint32_t bits = 0; bits <= std::bit_cast<std::uint32_t> (88.72283f); bits += 251)
            x.push_back (std::bit_cast<float> (bits));
        // The ends are added by hand, since steps of 251 counted up from zero need not land on the
        // upper one.
        x.push_back (-87.33654f);
        x.push_back (88.72283f);

        std::vector<float> y (x.size());
        MuffLanes::exp (x.data(), y.data(), (int) x.size());

        double worst = 0.0;
        // The error is relative to the double-precision result, so tiny and huge values count
        // alike.
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max (worst, std::abs ((double) y[i] / std::exp ((double) x[i]) - 1.0));
        EXPECT_LT (worst, 1.0e-7);

        // Outside the range the argument is held at its ends.
        const float outside[] = { -1000.0f, -87.5f, 88.8f, 1000.0f };
        float held[4];
        MuffLanes::exp (outside, held, 4);
        float ends[] = { -87.33654f, -87.33654f, 88.72283f, 88.72283f };
        // Input and output are the same array here, so exp also has to work in place.
        MuffLanes::exp (ends, ends, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (held[i], ends[i]) << outside[i];
    });
}

TEST (MuffLanes, NewtonStepsSolveTheStageEquation)
{
    circuittest::forEachMuffKernel ([]
    {
        for (int steps : { 4, 8 })
        {
            OneStage stage (unit, unit, G48, steps);
            // Run to rest first.
            for (int i = 0; i < 2000; ++i)
                stage.process (0.0f);

            for (auto u : { 1.0e-3f, -1.0e-3f, 0.05f, -0.05f })
            {
                // Each input starts from a copy of the settled stage, so an earlier u leaves no
                // trace in the next. The copy solves with eight steps; the loop's 4 or 8 governs
                // the run to rest.
                auto copy = stage;
                copy.lanes.steps[0] = 8;
                // Read before process, because the residual needs the history that the solver
                // started from.
                const auto hBefore = copy.h();
                const auto v = copy.process (u);
                EXPECT_LT (std::abs (residual (v, u, G48, hBefore)), 1.0e-2) << "u " << u;
            }
        }
    });
}

TEST (MuffLanes, StageFollowsTheOneSampleAtATimeStage)
{
    // The lane's stage against the stage as first written, symmetric and asymmetric, over a
    // tone loud enough to clip: the same curve within the circuits' stated tolerance.
    circuittest::forEachMuffKernel ([]
    {
        struct Case { float a, b; int steps; };
        for (const auto& c : { Case { unit, unit, 4 }, Case { 0.6f * unit, 1.5f * unit, 8 } })
        {
            OneStage lane (c.a, c.b, G48, c.steps);
            reference::MuffStage first;
            double peak = 0.0, worst = 0.0;
            for (int i = 0; i < 4800; ++i)
            {
                const auto u = 0.2f * std::sin (2.0f * 3.14159265f * 440.0f * (float) i / 48000.0f);
                // The symmetric reference takes no exponents and stands for both at their centre;
                // unequal ones, here 0.6 and 1.5 times that, go to the asymmetric form. Samples
                // are compared from the first one, with the settling included.
                const auto expected = c.a == c.b ? first.processSymmetric (u, G48, c.steps)
                                                 : first.processAsymmetric (u, G48, c.a, c.b, c.steps);
                const auto got = lane.process (u);
                peak = std::max (peak, (double) std::abs (expected));
                worst = std::max (worst, (double) std::abs (got - expected));
            }
            EXPECT_LT (worst, 1.0e-4 * peak) << c.a << " " << c.b;
        }
    });
}

TEST (MuffLanes, ForwardDiodeOffClipsOneSideOnly)
{
    circuittest::forEachMuffKernel ([]
    {
        constexpr float amp = 0.2f;
        // Returns how far the output moves above and below its resting voltage, both as positive
        // numbers. Without subtracting the rest value, its offset would pass for asymmetry. The
        // 9600 samples hold 40 periods of 240 samples.
        auto swing = [&] (float forward, float reverse)
        {
            OneStage stage (forward, reverse, G48, 8);
            for (int i = 0; i < 4000; ++i)
                stage.process (0.0f);

            const auto rest = stage.v();
            float up = 0.0f, down = 0.0f;
            for (int i = 0; i < 9600; ++i)
            {
                const auto y = stage.process (amp * std::sin (2.0f * 3.14159265f * 200.0f * (float) i / 48000.0f)) - rest;
                up = std::max (up, y);
                down = std::min (down, y);
            }
            return std::make_pair (up, -down);
        };

        const auto [symUp, symDown] = swing (unit, unit);
        const auto [asymUp, asymDown] = swing (0.0f, unit);
        const auto [revUp, revDown] = swing (unit, 0.0f);
        // clip1 at -1: the forward exponent is 0 and that diode no longer limits the upper swing;
        // clip2 at -1 frees the lower one. The other side keeps its clipping.
        EXPECT_GT (asymUp, 3.0f * symUp);
        EXPECT_NEAR (asymDown / symDown, 1.0f, 0.05f);
        EXPECT_GT (revDown, 3.0f * symDown);
        EXPECT_NEAR (revUp / symUp, 1.0f, 0.05f);
    });
}

TEST (MuffLanes, ExtremeInputsStayFinite)
{
    circuittest::forEachMuffKernel ([]
    {
        OneStage symmetric (unit, unit, 0.09f, 4), asymmetric (2.0f * unit, 2.0f * unit, 0.18f, 8);
        for (int i = 0; i < 20000; ++i)
        {
            // A repeatable scatter of jumps between -40 and 40: i = 0 gives -40 and i = 1 gives
            // 36.64. 7919 and 2001 share no factor, so each of the 2001 levels comes up once per
            // 2001 samples. The product stays near 1.6e8 at most, well inside an int.
            const auto u = 40.0f * (float) ((i * 7919) % 2001 - 1000) / 1000.0f;
            ASSERT_TRUE (std::isfinite (symmetric.process (u))) << i;
            ASSERT_TRUE (std::isfinite (asymmetric.process (u))) << i;
        }
    });
}

TEST (MuffLanes, ALoudSampleDoesNotFreezeTheStage)
{
    // One wild Newton step can land where a diode's exponential times its exponent passes the
    // float range; the stage must still find its way back to rest once the input is quiet.
    circuittest::forEachMuffKernel ([]
    {
        struct Case { float a, b, u; };
        const Case cases[] = {
            { unit, unit, 12.0f },           // both exponents at their centre
            { unit, unit, -12.0f },
            { 2.0f * unit, 0.0f, -6.0f },    // forward diode doubled, reverse off
            { 0.0f, 2.0f * unit, 6.0f },
        };

        for (const auto& c : cases)
        {
            OneStage stage (c.a, c.b, G48, 4);
            for (int i = 0; i < 2000; ++i)
                stage.process (0.0f);
            // Taken separately for each case, since unequal exponents shift the resting voltage.
            const auto rest = stage.v();

            // A single loud sample, then 1000 silent ones, about 21 ms at 48 kHz, in which to come
            // back.
            stage.process (c.u);
            for (int i = 0; i < 1000; ++i)
                stage.process (0.0f);

            EXPECT_NEAR (stage.v(), rest, 1.0e-2f) << "a " << c.a << " b " << c.b << " u " << c.u;
        }
    });
}

TEST (FirstOrderDesign, DesignsHaveTheirCornerAndGain)
{
    auto response = [] (pdb::FirstOrderCoefficients c, double f, double fs)
    {
        // The filter's response at f is its transfer function with this value, on the unit circle,
        // in place of z^-1.
        const std::complex<double> z = std::polar (1.0, -2.0 * M_PI * f / fs); // z^-1
        return std::abs (((double) c.b0 + (double) c.b1 * z) / (1.0 + (double) c.a1 * z));
    };

    for (auto fs : { 44100.0f, 48000.0f, 96000.0f })
    {
        EXPECT_NEAR (response (FirstOrderDesign::lowPass (1200.0f, fs), 1200.0, fs), std::sqrt (0.5), 1.0e-4) << fs;
        EXPECT_NEAR (response (FirstOrderDesign::lowPass (1200.0f, fs), 0.0, fs), 1.0, 1.0e-5) << fs;
        EXPECT_NEAR (response (FirstOrderDesign::highPass16 (fs), 16.0, fs), std::sqrt (0.5), 1.0e-3) << fs;
        // 2 kHz is far above the coupling's corner, so the gain there is its plateau, 0.01 / 0.011
        // or about 0.909. The next check sits on the corner, 1 / (2 pi 0.011) or about 14.5 Hz,
        // where the gain is lower by sqrt(0.5).
        EXPECT_NEAR (response (FirstOrderDesign::coupling (fs), 2000.0, fs), 0.01 / 0.011, 1.0e-3) << fs;
        EXPECT_NEAR (response (FirstOrderDesign::coupling (fs), 1.0 / (2.0 * M_PI * 0.011), fs),
                     0.01 / 0.011 * std::sqrt (0.5), 2.0e-3) << fs;
    }
}

TEST (FirstOrderDesign, CutoffHeldBelowHalfTheRateOnlyWhenItReachesIt)
{
    EXPECT_EQ (FirstOrderDesign::limitCutoff (22000.0f, 44100.0f), 22000.0f);
    EXPECT_EQ (FirstOrderDesign::limitCutoff (22000.0f, 48000.0f), 22000.0f);
    // Half of 32 kHz is below 22 kHz, so the cutoff becomes 15968 Hz. At 44.1 kHz half the rate is
    // 22050 Hz and 22000 passes unchanged.
    EXPECT_FLOAT_EQ (FirstOrderDesign::limitCutoff (22000.0f, 32000.0f), 0.499f * 32000.0f);
    EXPECT_FLOAT_EQ (FirstOrderDesign::limitCutoff (22000.0f, 22050.0f), 0.499f * 22050.0f);

    const auto c = FirstOrderDesign::lowPass (FirstOrderDesign::limitCutoff (22000.0f, 32000.0f), 32000.0f);
    EXPECT_TRUE (std::isfinite (c.b0) && std::isfinite (c.a1));
    // The pole lies at -a1, so a magnitude below 1 keeps the recursion stable.
    EXPECT_LT (std::abs (c.a1), 1.0f);
}

