#include "CircuitTestUtils.h"
#include "effects/circuits/BigMuffDrive.h"
#include "effects/circuits/MuffClipper.h"

#include <gtest/gtest.h>

using pdb::BigMuffDrive;
using pdb::MuffClipper;

TEST (MuffRanges, KnobsMapToCutoffGainAndLevel)
{
    struct Case { float knob; float cutoff; float gain; float levelDb; };
    const Case cases[] = {
        { 0.0f, 500.0f, 0.4f, -60.0f },
        { 0.25f, 522.79f, 0.625f, -16.65f },
        { 0.5f, 1200.0f, 1.0f, -9.0f },
        { 1.0f, 22000.0f, 2.0f, 0.0f },
        { 0.65f, 3059.02f, 1.20f, -5.764f },
        { -0.5f, 500.0f, 0.4f, -60.0f },
        { 1.5f, 22000.0f, 2.0f, 0.0f },
    };

    for (const auto* ranges : { &BigMuffDrive::harmonicsCutoffRange, &MuffClipper::harmonicsCutoffRange })
    {
        for (const auto& c : cases)
        {
            EXPECT_NEAR (ranges->convertFrom0to1 (c.knob), c.cutoff, 0.01f * std::max (1.0f, c.cutoff / 1000.0f)) << c.knob;
        }
    }

    for (const auto* ranges : { &BigMuffDrive::sustainGainRange, &MuffClipper::sustainGainRange })
    {
        for (const auto& c : cases)
        {
            if (c.knob != 0.65f)
            {
                EXPECT_NEAR (ranges->convertFrom0to1 (c.knob), c.gain, 1.0e-4f) << c.knob;
            }
        }
    }

    for (const auto* ranges : { &BigMuffDrive::levelDbRange, &MuffClipper::levelDbRange })
    {
        for (const auto& c : cases)
        {
            EXPECT_NEAR (ranges->convertFrom0to1 (c.knob), c.levelDb, 0.01f) << c.knob;
        }
    }

    EXPECT_EQ (pdb::MuffPath::levelToGain (-60.0f), 0.0f);
    EXPECT_FLOAT_EQ (pdb::MuffPath::levelToGain (0.0f), 4.4668365f);
    EXPECT_NEAR (pdb::MuffPath::levelToGain (BigMuffDrive::levelDbRange.convertFrom0to1 (0.65f)), 2.3003f, 1.0e-3f);
}

namespace
{
using cd = std::complex<double>;

cd firstOrder (pdb::FirstOrderCoefficients c, cd zInv)
{
    return ((double) c.b0 + (double) c.b1 * zInv) / (1.0 + (double) c.a1 * zInv);
}

/** Linearised drive at its resting point, for a small sine at f: input low-pass, drive gain,
    per stage the coupling and the inverting stage with its diode and capacitor admittance,
    output high-pass and level. */
cd expectedDriveGain (int stages, double f, double fs, float harmonics, float sustain, float levelKnob, float smoothing)
{
    constexpr double Is = 5.04e-9, Vt = 0.02585, gLoad = 2.1276596e-6, k = 6.6666664e6;

    // Resting point: 0.7 + d = -k (gLoad d + Is sinh(d / Vt)).
    double d = 0.0;
    for (int i = 0; i < 100; ++i)
    {
        const auto F = 0.7 + d + k * (gLoad * d + Is * std::sinh (d / Vt));
        const auto dF = 1.0 + k * (gLoad + Is / Vt * std::cosh (d / Vt));
        d -= F / dF;
    }

    const cd zInv = std::polar (1.0, -2.0 * M_PI * f / fs);
    const auto G = 2.0 * fs * (4.7e-10 + 2.0e-10 * smoothing);
    const auto Y = G * (1.0 - zInv) / (1.0 + zInv) + gLoad + Is / Vt * std::cosh (d / Vt);
    const auto stage = firstOrder (pdb::FirstOrderDesign::coupling ((float) fs), zInv) * (-66.666664 / (1.0 + k * Y));

    const auto cutoff = BigMuffDrive::harmonicsCutoffRange.convertFrom0to1 (harmonics);
    auto h = firstOrder (pdb::FirstOrderDesign::lowPass (cutoff, (float) fs), zInv)
             * (double) BigMuffDrive::sustainGainRange.convertFrom0to1 (sustain);
    for (int s = 0; s < stages; ++s)
        h *= stage;

    const auto level = (double) pdb::MuffPath::levelToGain (BigMuffDrive::levelDbRange.convertFrom0to1 (levelKnob));
    return h * firstOrder (pdb::FirstOrderDesign::highPass16 ((float) fs), zInv) * ((stages & 1) ? -level : level);
}
} // namespace

TEST (BigMuffDrive, SmallSignalGainPerStageCount)
{
    for (auto rate : { 48000.0, 96000.0 })
        for (int stages = 1; stages <= 4; ++stages)
            for (auto freq : { 100.0, 1000.0 })
            {
                BigMuffDrive drive (nullptr);
                circuittest::setParam (drive, "n_stages", (float) (stages - 1));
                drive.prepare (rate, 256);
                ASSERT_EQ (drive.getStageCount(), stages);

                // Small enough for the last stage to stay linear, large enough for the first
                // stage's single-precision operating point to resolve it.
                const auto measured = circuittest::effectSineGain (drive, freq, rate, stages <= 2 ? 3.0e-4 : (stages == 3 ? 1.0e-4 : 4.0e-5));
                const auto expected = expectedDriveGain (stages, freq, rate, 0.65f, 0.5f, 0.65f, 0.0f);

                EXPECT_NEAR (std::abs (measured) / std::abs (expected), 1.0, 0.01) << rate << " " << stages << " " << freq;
                EXPECT_NEAR (std::arg (measured / expected), 0.0, 0.02) << rate << " " << stages << " " << freq;

                // Every stage inverts and the level flips an odd count back: bass keeps its polarity.
                if (freq == 100.0)
                {
                    EXPECT_GT (measured.real(), 0.0) << stages;
                }
            }
}

TEST (BigMuffDrive, ClipsLoudInput)
{
    BigMuffDrive drive (nullptr);
    drive.prepare (48000.0, 256);

    auto peakFor = [&] (float amplitude)
    {
        const auto out = circuittest::runEffect (drive, [&] (size_t i) { return amplitude * std::sin (0.05f * (float) i); },
                                                 24000, 256);
        return circuittest::peak (out, 12000);
    };

    const auto quiet = peakFor (0.25f);
    const auto loud = peakFor (1.0f);
    EXPECT_GT (loud, 0.0f);
    EXPECT_LT (loud / quiet, 1.5f); // four times the input, hardly more output
}

TEST (BigMuffDrive, SettledAfterPrepareAndAfterAStageChange)
{
    for (auto rate : { 44100.0, 48000.0, 768000.0 })
    {
        BigMuffDrive drive (nullptr);
        drive.prepare (rate, 512);
        EXPECT_LT (circuittest::peak (circuittest::runEffect (drive, [] (size_t) { return 0.0f; }, 4096, 512, 2)), 1.0e-6f) << rate;

        // Four stages from now on, while a note plays: the block that sees the change settles
        // them (and everything else) first, so silence after it stays silent.
        circuittest::runEffect (drive, [] (size_t i) { return 0.3f * std::sin (0.01f * (float) i); }, 4096, 512, 2);
        circuittest::setParam (drive, "n_stages", 3.0f);
        EXPECT_LT (circuittest::peak (circuittest::runEffect (drive, [] (size_t) { return 0.0f; }, 4096, 512, 2)), 1.0e-6f) << rate;
        EXPECT_EQ (drive.getStageCount(), 4);
    }
}

TEST (BigMuffDrive, LevelAtMinimumIsSilent)
{
    BigMuffDrive drive (nullptr);
    circuittest::setParam (drive, "level", 0.0f);
    drive.prepare (48000.0, 256);
    const auto out = circuittest::runEffect (drive, [] (size_t i) { return std::sin (0.05f * (float) i); }, 4096, 256);
    EXPECT_EQ (circuittest::peak (out), 0.0f);
}

TEST (BigMuffDrive, TopCutoffAtLowRatesStaysStable)
{
    // 22 kHz has no low-pass design at or under 44 kHz; it is held just below half the rate.
    for (auto rate : { 32000.0, 22050.0 })
    {
        BigMuffDrive drive (nullptr);
        circuittest::setParam (drive, "harmonics", 1.0f);
        drive.prepare (rate, 256);
        const auto out = circuittest::runEffect (drive, [] (size_t i) { return 0.5f * std::sin (0.3f * (float) i); }, 8192, 256);
        for (auto y : out)
            ASSERT_TRUE (std::isfinite (y)) << rate;
        EXPECT_LT (circuittest::peak (out), 20.0f) << rate;
    }

    // From 44.1 kHz up the cutoff is used as it is.
    BigMuffDrive drive (nullptr);
    circuittest::setParam (drive, "harmonics", 1.0f);
    drive.prepare (44100.0, 256);
    EXPECT_EQ (drive.getPath().getCutoff(), 22000.0f);
}

TEST (MuffClipper, SymmetricSettingsMatchOneDriveStage)
{
    BigMuffDrive drive (nullptr);
    circuittest::setParam (drive, "n_stages", 0.0f);
    MuffClipper clipper (nullptr);

    for (auto* effect : { (pdb::EffectBase*) &drive, (pdb::EffectBase*) &clipper })
    {
        circuittest::setParam (*effect, "sustain", 0.8f);
        circuittest::setParam (*effect, "level", 0.7f);
        effect->prepare (48000.0, 256);
    }

    auto input = [] (size_t i) { return 0.6f * std::sin (0.02f * (float) i); };
    const auto a = circuittest::runEffect (drive, input, 9600, 256);
    const auto b = circuittest::runEffect (clipper, input, 9600, 256);
    const auto scale = circuittest::peak (a);
    ASSERT_GT (scale, 0.1f);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (a[i], b[i], 1.0e-3f * scale) << i;

    EXPECT_FLOAT_EQ (MuffClipper::feedbackConductance (0.0f, 48000.0f), BigMuffDrive::feedbackConductance (0.0f, 48000.0f));
    EXPECT_EQ (MuffClipper::feedbackConductance (-1.0f, 48000.0f), 0.0f);
    EXPECT_EQ (MuffClipper::diodeExponent (-1.0f), 0.0f);
    EXPECT_FLOAT_EQ (MuffClipper::diodeExponent (1.0f), 2.0f / 0.02585f);
}

TEST (MuffClipper, KeepsPolarityAndClipsAsymmetrically)
{
    auto swing = [] (float clip1, float clip2)
    {
        MuffClipper clipper (nullptr);
        circuittest::setParam (clipper, "clip1", clip1);
        circuittest::setParam (clipper, "clip2", clip2);
        clipper.prepare (48000.0, 256);
        const auto out = circuittest::runEffect (clipper, [] (size_t i) { return 0.5f * std::sin (2.0f * 3.14159265f * 200.0f * (float) i / 48000.0f); },
                                                 24000, 256);
        float up = 0.0f, down = 0.0f;
        for (size_t i = 12000; i < out.size(); ++i)
        {
            up = std::max (up, out[i]);
            down = std::min (down, out[i]);
        }
        return up / -down;
    };

    const auto symmetric = swing (0.0f, 0.0f);
    // The stage inverts and the level flips it back, so the forward diode shapes the node's
    // lower half-wave: freeing it ("clip1" at -1) lets the lower swing grow, and "clip2" the upper.
    EXPECT_NEAR (symmetric, 1.0f, 0.1f);
    EXPECT_LT (swing (-1.0f, 0.0f), 0.7f * symmetric);
    EXPECT_GT (swing (0.0f, -1.0f), 1.4f * symmetric);

    MuffClipper clipper (nullptr);
    clipper.prepare (48000.0, 256);
    EXPECT_GT (circuittest::effectSineGain (clipper, 100.0, 48000.0, 1.0e-5).real(), 0.0);
    EXPECT_LT (clipper.getPath().getLevelTarget(), 0.0f);
}

TEST (MuffClipper, PassesSoundAgainAfterALoudBurst)
{
    // A full-scale square wave with the input gain up and the low-pass wide open drives the
    // stage's Newton steps far out; afterwards a quiet tone must come through as it does in a
    // clipper that never saw the burst.
    MuffClipper burst (nullptr), fresh (nullptr);
    for (auto* clipper : { &burst, &fresh })
    {
        circuittest::setParam (*clipper, "sustain", 1.0f);
        circuittest::setParam (*clipper, "harmonics", 1.0f);
        clipper->prepare (48000.0, 256);
    }

    circuittest::runEffect (burst, [] (size_t i) { return (i & 64) != 0 ? 10.0f : -10.0f; }, 2048, 256);

    auto tone = [] (size_t i) { return 0.05f * std::sin (2.0f * 3.14159265f * 440.0f * (float) i / 48000.0f); };
    const auto afterBurst = circuittest::runEffect (burst, tone, 24000, 256);
    const auto reference = circuittest::runEffect (fresh, tone, 24000, 256);

    const auto expected = circuittest::peak (reference, 12000);
    ASSERT_GT (expected, 0.01f);
    EXPECT_NEAR (circuittest::peak (afterBurst, 12000), expected, 0.1f * expected);
}
