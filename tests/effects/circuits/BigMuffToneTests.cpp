#include "CircuitTestUtils.h"
#include "effects/circuits/BigMuffTone.h"

#include <gtest/gtest.h>

using pdb::BigMuffTone;

namespace
{
/** The tone stack's analog transfer function, evaluated in double at the frequency the
    bilinear transform maps f onto (prewarped at the geometric mean of the branch corners). */
std::complex<double> analogResponse (double t, double m, const BigMuffTone::Components& c, double f, double fs)
{
    const double R8 = c.R8, C8 = c.C8, C9 = c.C9, Rm = c.R5 + m * c.Rmids, Rt = c.Rtone;
    const auto N0 = Rm + (1.0 - t) * Rt;
    const auto N1 = Rm * C9 * (Rt + R8);
    const auto N2 = t * Rt * R8 * Rm * C8 * C9;
    const auto D0 = Rt + Rm + R8;
    const auto D1 = C8 * R8 * (Rm + Rt) + N1;
    const auto D2 = Rt * R8 * Rm * C8 * C9;

    const auto wp = 2.0 * M_PI * std::sqrt (1.0 / (2.0 * M_PI * Rm * C9) / (2.0 * M_PI * R8 * C8));
    const auto K = wp / std::tan (wp / (2.0 * fs));
    const std::complex<double> s (0.0, K * std::tan (M_PI * f / fs));
    return (N2 * s * s + N1 * s + N0) / (D2 * s * s + D1 * s + D0);
}
} // namespace

TEST (BigMuffTone, FollowsTheToneStackResponsePlusSixDecibels)
{
    struct Case { int type; float tone; float mids; double rate; };
    const Case cases[] = {
        { 2, 0.5f, 0.5f, 48000.0 },
        { 2, 0.5f, 0.5f, 44100.0 },
        { 2, 0.5f, 0.5f, 96000.0 },
        { 0, 0.0f, 1.0f, 48000.0 },
        { 6, 0.2f, 0.3f, 48000.0 },
        { 4, 1.0f, 0.0f, 44100.0 },
        { 10, 0.5f, 0.7568f, 48000.0 },
    };

    for (const auto& c : cases)
    {
        BigMuffTone tone (nullptr);
        circuittest::setParam (tone, "type", (float) c.type);
        circuittest::setParam (tone, "tone", c.tone);
        circuittest::setParam (tone, "mids", c.mids);
        tone.prepare (c.rate, 256);

        for (auto f : { 80.0, 500.0, 1000.0, 3000.0, 8000.0 })
        {
            const auto expected = 1.9952623 * analogResponse (c.tone, c.mids, BigMuffTone::getComponentTable()[(size_t) c.type], f, c.rate);
            const auto measured = circuittest::effectSineGain (tone, f, c.rate, 0.1, 256, 0.05, f < 100.0 ? 40 : 400);
            EXPECT_NEAR (std::abs (measured) / std::abs (expected), 1.0, 2.0e-3) << c.type << " " << c.tone << " " << f << " " << c.rate;
            EXPECT_NEAR (std::arg (measured / expected), 0.0, 2.0e-3) << c.type << " " << c.tone << " " << f << " " << c.rate;
        }
    }
}

TEST (BigMuffTone, ToneEndsAndTypeTable)
{
    const auto& table = BigMuffTone::getComponentTable();

    // Tone at 0: no s^2 term in the numerator, so nothing passes at the top of the band.
    const auto dark = BigMuffTone::computeCoefficients (0.0f, 0.5f, table[2], 48000.0f);
    EXPECT_NEAR (dark.b0 - dark.b1 + dark.b2, 0.0f, 1.0e-5f);

    // Tone at 1: numerator and denominator agree at s^2, unity gain at the top.
    const auto bright = BigMuffTone::computeCoefficients (1.0f, 0.5f, table[2], 48000.0f);
    EXPECT_NEAR ((bright.b0 - bright.b1 + bright.b2) / (1.0f - bright.a1 + bright.a2), 1.0f, 1.0e-3f);

    // The default type and the last one are the same circuit.
    const auto two = BigMuffTone::computeCoefficients (0.3f, 0.6f, table[2], 48000.0f);
    const auto ten = BigMuffTone::computeCoefficients (0.3f, 0.6f, table[10], 48000.0f);
    EXPECT_EQ (two.b0, ten.b0);
    EXPECT_EQ (two.a1, ten.a1);
    EXPECT_EQ (two.a2, ten.a2);

    EXPECT_EQ (table[6].R8, 470000.0f);
    EXPECT_EQ (table[6].Rtone, 250000.0f);
    EXPECT_EQ (table[6].C9, 1.5e-8f);
}

TEST (BigMuffTone, TypeSwitchesAtOnceAndKnobsRampOverTenMilliseconds)
{
    BigMuffTone tone (nullptr);
    tone.prepare (48000.0, 256);
    const auto& table = BigMuffTone::getComponentTable();

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();

    circuittest::setParam (tone, "type", 6.0f);
    tone.process (buffer);
    EXPECT_EQ (tone.getCoefficients().b0, BigMuffTone::computeCoefficients (0.5f, 0.5f, table[6], 48000.0f).b0);

    // 480 samples of ramp: between the two settings after one block, on the new one after two.
    circuittest::setParam (tone, "tone", 1.0f);
    const auto target = BigMuffTone::computeCoefficients (1.0f, 0.5f, table[6], 48000.0f);
    tone.process (buffer);
    EXPECT_NE (tone.getCoefficients().b0, target.b0);
    tone.process (buffer);
    EXPECT_EQ (tone.getCoefficients().b0, target.b0);
    EXPECT_EQ (tone.getCoefficients().a2, target.a2);
}
