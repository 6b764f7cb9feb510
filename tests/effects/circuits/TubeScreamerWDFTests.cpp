#include "CircuitTestUtils.h"
#include "effects/circuits/TubeScreamerWDF.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using pdb::TubeScreamerWDF;

namespace
{
std::complex<double> smallSignalGain (double rate, double freq, float rPot)
{
    TubeScreamerWDF circuit;
    circuit.prepare (rate);
    circuit.setPotResistance (rPot);
    circuit.setDiodes (2.52e-9f, 1.0f);
    return circuittest::sineGain ([&] (float x) { return circuit.process (x); }, freq, rate, 1.0e-5);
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

TEST (TubeScreamerWDF, SmallSignalGainRisesWithDriveAndIgnoresTheRate)
{
    // The input sits on the non-inverting input at unity: the tone leg and drive pot set the
    // gain, which the network's op-amp model keeps at 24 (+27.6 dB) at 1 kHz with the pot at
    // its middle.
    const auto mid48 = std::abs (smallSignalGain (48000.0, 1000.0, 171126.5f));
    EXPECT_NEAR (mid48, 24.0, 0.5);

    for (auto rate : { 44100.0, 96000.0, 192000.0 })
        EXPECT_NEAR (std::abs (smallSignalGain (rate, 1000.0, 171126.5f)) / mid48, 1.0, 0.03) << rate;

    const auto low = std::abs (smallSignalGain (48000.0, 1000.0, 51000.0f));
    const auto high = std::abs (smallSignalGain (48000.0, 1000.0, 551000.0f));
    EXPECT_GT (mid48, low * 2.0);
    EXPECT_GT (high, mid48 * 1.5);

    // The input coupling (1 uF into 10 kOhm) and the tone leg make it a band-pass.
    EXPECT_LT (std::abs (smallSignalGain (48000.0, 20.0, 171126.5f)), 2.0);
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
