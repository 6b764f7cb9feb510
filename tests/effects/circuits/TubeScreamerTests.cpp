/*
 * Checks the overdrive effect through its parameters and the state of its inner circuits. Fixed
 * numbers pin down the taper, the resistance and the diode settings, and a bare circuit serves as
 * the yardstick for the padding. The remaining tests cover behaviour over time: silence, the
 * length of a drive ramp and the separation of channels. Parameters are set before prepare where
 * the starting state matters, and after it where a ramp is wanted.
 */
#include "CircuitTestUtils.h"
#include "effects/circuits/TubeScreamer.h"

#include <gtest/gtest.h>

using pdb::TubeScreamer;

// The middle case by hand: (sqrt(10) - 1) / 9 = 0.24025307, and 0.24025307 * 500000 + 51000 =
// 171126.5.
TEST (TubeScreamer, PotTaperAndResistance)
{
    struct Case { float gain; float position; float ohms; };
    const Case cases[] = {
        { 0.0f, 0.0f, 51000.0f },
        { 0.5f, 0.24025307f, 171126.5f },
        { 1.0f, 1.0f, 551000.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (TubeScreamer::potTaper (c.gain), c.position, 1.0e-7f) << c.gain;
        EXPECT_NEAR (TubeScreamer::potResistance (TubeScreamer::potTaper (c.gain)), c.ohms, 0.05f) << c.gain;
    }
}

TEST (TubeScreamer, DiodeChoiceAndCountSetTheClipper)
{
    TubeScreamer ts (nullptr);
    EXPECT_EQ (ts.getParameters().getParameter ("gain")->getName (100), "Gain");
    EXPECT_EQ (ts.getParameters().getParameter ("diode")->getName (100), "Diodes");
    EXPECT_EQ (ts.getParameters().getParameter ("num_diodes")->getName (100), "# Diodes");
    EXPECT_EQ (ts.getParameters().getParameter ("num_diodes")->getText (ts.getParameters().getParameter ("num_diodes")->getValue(), 100), "1.00");

    // Vt grows with the number of diodes: 3 * 0.02585 = 0.07755.
    struct Case { int diode; float numDiodes; float Is; float Vt; };
    const Case cases[] = {
        { 0, 1.0f, 2.52e-9f, 0.02585f },
        { 1, 2.0f, 2.0e-10f, 0.0517f },
        { 2, 3.0f, 2.64e-9f, 0.07755f },
    };

    for (const auto& c : cases)
    {
        circuittest::setParam (ts, "diode", (float) c.diode);
        circuittest::setParam (ts, "num_diodes", c.numDiodes);
        ts.prepare (48000.0, 256);

        const auto& clipper = ts.getCircuit (0).clipper;
        EXPECT_FLOAT_EQ (clipper.getIs(), c.Is);
        EXPECT_NEAR (clipper.getVt(), c.Vt, 1.0e-6f);
        EXPECT_FLOAT_EQ (clipper.getTwoVt(), 2.0f * clipper.getVt());
        EXPECT_NEAR (ts.getCircuit (1).clipper.getVt(), c.Vt, 1.0e-6f);
    }

    // An index outside the three choices takes the fallback current.
    EXPECT_EQ (TubeScreamer::saturationCurrent (7), 1.0e-9f);
}

TEST (TubeScreamer, PadsTheCircuitAndBlocksDC)
{
    // The node is the circuit between two -6 dB pads and a DC blocker that is flat at 1 kHz.
    for (auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        TubeScreamer ts (nullptr);
        ts.prepare (rate, 256);
        const auto node = std::abs (circuittest::effectSineGain (ts, 1000.0, rate, 1.0e-5));

        pdb::TubeScreamerWDF circuit;
        circuit.prepare (rate);
        circuit.setPotResistance (TubeScreamer::potResistance (TubeScreamer::potTaper (0.5f)));
        circuit.setDiodes (2.52e-9f, 1.0f);
        // The bare circuit gets the amplitude that the node's circuit sees behind its first pad,
        // so both work at the same point of the diode curve.
        const auto bare = std::abs (circuittest::sineGain ([&] (float x) { return circuit.process (x); }, 1000.0, rate, 1.0e-5 * 0.50118723));

        // The node pads twice, so its gain should be the bare gain times 0.2512, within one
        // percent.
        EXPECT_NEAR (node / (bare * 0.50118723 * 0.50118723), 1.0, 0.01) << rate;
    }
}

// Full gain makes any leftover settling after prepare show up most.
TEST (TubeScreamer, SilenceAfterPrepareStaysSilent)
{
    TubeScreamer ts (nullptr);
    circuittest::setParam (ts, "gain", 1.0f);
    ts.prepare (48000.0, 128);

    const auto out = circuittest::runEffect (ts, [] (size_t) { return 0.0f; }, 4800, 128, 2);
    EXPECT_LT (circuittest::peak (out), 1.0e-9f);
}

TEST (TubeScreamer, DriveChangeRampsOverTenMilliseconds)
{
    TubeScreamer ts (nullptr);
    ts.prepare (48000.0, 256);
    const auto& feedback = ts.getCircuit (0).feedbackNetwork;
    EXPECT_NEAR (feedback.getResistanceValue(), 171126.5f, 0.05f);

    // Changed after prepare, so process has to ramp towards it.
    circuittest::setParam (ts, "gain", 1.0f);
    juce::AudioBuffer<float> buffer (1, 256);
    buffer.clear();
    ts.process (buffer);

    // 480 steps at 48 kHz: part way after one block, there after two.
    EXPECT_TRUE (ts.getCircuit (0).potSmoother.isSmoothing());
    // After 256 of 480 steps the resistance must lie strictly between the old and new values.
    EXPECT_GT (feedback.getResistanceValue(), 171126.5f);
    EXPECT_LT (feedback.getResistanceValue(), 551000.0f);

    buffer.clear();
    ts.process (buffer);
    EXPECT_FALSE (ts.getCircuit (0).potSmoother.isSmoothing());
    // Equality, not nearness: the ramp must end on its target, 1 * 500000 + 51000.
    EXPECT_EQ (feedback.getResistanceValue(), 551000.0f);
}

TEST (TubeScreamer, MonoBufferLeavesTheSecondCircuitAlone)
{
    TubeScreamer ts (nullptr);
    ts.prepare (48000.0, 256);
    circuittest::runEffect (ts, [] (size_t i) { return 0.1f * std::sin (0.1f * (float) i); }, 2048, 256, 1);

    // A wave other than zero proves that the first circuit ran; the second must still hold the
    // zero it had after prepare.
    EXPECT_NE (ts.getCircuit (0).outputLoad.a, 0.0f);
    EXPECT_EQ (ts.getCircuit (1).outputLoad.a, 0.0f);
}
