#include "CircuitTestUtils.h"
#include "effects/circuits/TubeScreamerWDF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using pdb::TubeScreamerWDF;

namespace
{
/** Ideal non-inverting op-amp stage with the circuit's components and the diodes' small-signal
    conductance, for comparison at low level. */
std::complex<double> expectedGain (double freq, double rPot, double Is, double Vt)
{
    const std::complex<double> jw (0.0, 2.0 * M_PI * freq);
    const auto inputDivider = 10000.0 / (10000.0 + 1.0 / (jw * 1.0e-6));
    const auto zFeedback = 1.0 / (1.0 / rPot + 2.0 * Is / Vt + jw * 5.1e-11);
    const auto zLeg = 4700.0 + 1.0 / (jw * 4.7e-8);
    return inputDivider * (1.0 + zFeedback / zLeg);
}
} // namespace

TEST (TubeScreamerWDF, OpAmpNetworkScattersLikeAnAdaptor)
{
    TubeScreamerWDF circuit;
    circuit.prepare (48000.0);

    // The upward port of the op-amp network sees a finite positive resistance, and the
    // feedback junction combines it with the drive network by conductance.
    EXPECT_GT (circuit.opAmpNetwork.R, 0.0f);
    EXPECT_TRUE (std::isfinite (circuit.opAmpNetwork.R));
    EXPECT_NEAR (circuit.feedbackJunction.G, circuit.feedbackNetwork.G + circuit.opAmpNetwork.G,
                 1.0e-6f * circuit.feedbackJunction.G);

    for (size_t i = 0; i < 4; ++i)
        for (size_t j = 0; j < 4; ++j)
            EXPECT_TRUE (std::isfinite (circuit.opAmpNetwork.getS (i, j))) << i << "," << j;

    EXPECT_EQ (circuit.opAmpNetwork.getS (0, 0), 0.0f);
}

TEST (TubeScreamerWDF, SmallSignalGainMatchesTheCircuitAtEveryRate)
{
    struct Case { double rate; double freq; float rPot; };
    const Case cases[] = {
        { 44100.0, 1000.0, 171126.5f },
        { 48000.0, 1000.0, 171126.5f },
        { 96000.0, 1000.0, 171126.5f },
        { 48000.0, 200.0, 51000.0f },
        { 48000.0, 3000.0, 551000.0f },
    };

    constexpr float Is = 2.52e-9f, Vt = 0.02585f;

    for (const auto& c : cases)
    {
        TubeScreamerWDF circuit;
        circuit.prepare (c.rate);
        circuit.setPotResistance (c.rPot);
        circuit.setDiodes (Is, 1.0f);

        const auto measured = circuittest::sineGain ([&] (float x) { return circuit.process (x); },
                                                     c.freq, c.rate, 1.0e-5);
        const auto expected = expectedGain (c.freq, c.rPot, Is, Vt);

        EXPECT_NEAR (std::abs (measured) / std::abs (expected), 1.0, 0.02)
            << "rate " << c.rate << " freq " << c.freq << " pot " << c.rPot;
        // The op-amp network answers upward one sample late, which shows as a small phase
        // lag where the feedback capacitor starts to matter.
        EXPECT_NEAR (std::arg (measured / expected), 0.0, 0.15)
            << "rate " << c.rate << " freq " << c.freq << " pot " << c.rPot;
    }
}

TEST (TubeScreamerWDF, DiodesLimitTheOutput)
{
    TubeScreamerWDF circuit;
    circuit.prepare (48000.0);
    circuit.setPotResistance (551000.0f);
    circuit.setDiodes (2.64e-9f, 1.0f);

    float peak = 0.0f;
    for (int i = 0; i < 48000; ++i)
    {
        const auto y = circuit.process (std::sin (2.0f * juce::MathConstants<float>::pi * 500.0f * (float) i / 48000.0f));
        if (i > 24000)
            peak = std::max (peak, std::abs (y));
    }

    // Clipped near a silicon diode's forward voltage above the unity-gain input.
    EXPECT_GT (peak, 1.0f);
    EXPECT_LT (peak, 2.0f);
}

TEST (TubeScreamerWDF, SilenceStaysSilentAndLargeInputStaysFinite)
{
    TubeScreamerWDF circuit;
    circuit.prepare (48000.0);
    circuit.setPotResistance (171126.5f);
    circuit.setDiodes (2.52e-9f, 1.0f);

    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (circuit.process (0.0f), 0.0f);

    for (int i = 0; i < 20000; ++i)
    {
        const auto x = 10.0f * (float) ((i * 7919) % 2001 - 1000) / 1000.0f;
        ASSERT_TRUE (std::isfinite (circuit.process (x))) << i;
    }
}
