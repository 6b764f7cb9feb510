/*
 * Filters up to two channels through one biquad design, worked out from the component values of
 * the chosen circuit and the tone and mids knobs. process first hands the knob values to two
 * smoothers, then takes one of two paths: a single design per block while both knobs rest, or a
 * new design for each sample while either moves. Both channels share the coefficients but keep
 * their own filter memory, which a redesign leaves untouched. The fixed output gain comes last.
 */
#include "effects/circuits/BigMuffTone.h"

#include "effects/EffectParams.h"
#include "effects/circuits/TargetTolerance.h"
#include "processor/PercentParameter.h"

#include <cmath>

namespace pdb
{

// The row order is the meaning of the "type" index, so moving a row changes which circuit a stored
// choice selects. The table is built on the first call, which createParameterLayout makes during
// construction, ahead of any processing.
const std::array<BigMuffTone::Components, BigMuffTone::numTypes>& BigMuffTone::getComponentTable()
{
    //                                     R8       C8       C9       R5       R_mids    R_tone
    static const std::array<Components, numTypes> table { {
        { {}, 22000.0f, 1.0e-8f, 4.0e-9f, 7700.0f, 28600.0f, 100000.0f },
        { {}, 33000.0f, 1.0e-8f, 4.0e-9f, 7700.0f, 28600.0f, 100000.0f },
        { {}, 39000.0f, 1.0e-8f, 4.0e-9f, 7700.0f, 28600.0f, 100000.0f },
        { {}, 20000.0f, 1.0e-8f, 3.9e-9f, 7700.0f, 28600.0f, 100000.0f },
        { {}, 39000.0f, 6.8e-9f, 6.8e-9f, 2200.0f, 25000.0f, 100000.0f },
        { {}, 39000.0f, 1.0e-8f, 1.2e-8f, 3300.0f, 25000.0f, 100000.0f },
        { {}, 470000.0f, 1.5e-9f, 1.5e-8f, 3300.0f, 25000.0f, 250000.0f },
        { {}, 20000.0f, 1.0e-8f, 3.9e-9f, 10000.0f, 25000.0f, 100000.0f },
        { {}, 39000.0f, 1.0e-8f, 1.0e-8f, 7700.0f, 28600.0f, 100000.0f },
        { {}, 39000.0f, 5.6e-9f, 1.0e-8f, 7700.0f, 28600.0f, 100000.0f },
        { {}, 39000.0f, 1.0e-8f, 4.0e-9f, 7700.0f, 28600.0f, 100000.0f },
    } };
    return table;
}

juce::AudioProcessorValueTreeState::ParameterLayout BigMuffTone::createParameterLayout()
{
    using namespace EffectParams;
    auto list = startList();
    cvb::PercentParameter::makeUnipolar (list, makeId ("tone"), {}, 0.5f);
    cvb::PercentParameter::makeUnipolar (list, makeId ("mids"), {}, 0.5f);

    juce::StringArray typeNames;
    // Taking the names from the table keeps the choice list as long as the table. The default
    // index 2 is the third row.
    for (const auto& row : getComponentTable())
        typeNames.add (row.name);
    list.push_back (std::make_unique<juce::AudioParameterChoice> (makeId ("type"), juce::String(), typeNames, 2));
    return handOver (list);
}

BigMuffTone::BigMuffTone (juce::UndoManager* undoManager)
    : EffectBase ({}, createParameterLayout(), undoManager)
{
    tone = getFloatParameter ("tone");
    mids = getFloatParameter ("mids");
    type = parameters.getRawParameterValue ("type");
    jassert (tone != nullptr && mids != nullptr && type != nullptr);
}

BigMuffTone::~BigMuffTone() = default;

// Builds the analogue response (N0 + N1 s + N2 s^2) / (D0 + D1 s + D2 s^2) and turns it into a
// biquad by the bilinear transform. At DC the gain is N0 / D0, and at half the sample rate it is
// N2 / D2, which equals t. With the default row and both knobs at 0.5, Rm is 22000, so DC passes
// at 72000 / 161000, about 0.45, and the top at 0.5. Raising t lowers the bass and lifts the
// treble.
BigMuffTone::Coefficients BigMuffTone::computeCoefficients (float t, float m, const Components& c, float fs) noexcept
{
    constexpr float pi = 3.14159265f;

    const auto Rm = c.R5 + m * c.Rmids;
    const auto Rt = c.Rtone;

    const auto N0 = Rm + (1.0f - t) * Rt;
    const auto N1 = Rm * c.C9 * (Rt + c.R8);
    const auto N2 = t * Rt * c.R8 * Rm * c.C8 * c.C9;
    const auto D0 = Rt + Rm + c.R8;
    const auto D1 = c.C8 * c.R8 * (Rm + Rt) + N1;
    // The two tone terms add up to Rt, so the tone knob moves only the numerator; the poles depend
    // on the mids knob and the component row.
    const auto D2 = (t * Rt + (1.0f - t) * Rt) * c.R8 * Rm * c.C8 * c.C9;

    // Prewarp at the geometric mean of the two branch corners.
    const auto fp = std::sqrt (1.0f / (2.0f * pi * Rm * c.C9) * 1.0f / (2.0f * pi * c.R8 * c.C8));
    const auto wp = 2.0f * pi * fp;
    // K stands for s in the transform and makes the digital and analogue responses agree exactly
    // at fp. For the default row with mids at 0.5 the corners are about 1809 Hz and 408 Hz, so fp
    // is about 859 Hz.
    const auto K = wp / std::tan (wp / (2.0f * fs));
    const auto K2 = K * K;

    // Dividing everything by the leading denominator term makes a0 equal 1, which
    // Section::processSample relies on.
    const auto g = 1.0f / (D0 + K * D1 + K2 * D2);

    Coefficients out;
    out.b0 = (N0 + K * N1 + K2 * N2) * g;
    out.b1 = 2.0f * (N0 - K2 * N2) * g;
    out.b2 = (N0 - K * N1 + K2 * N2) * g;
    out.a1 = 2.0f * (D0 - K2 * D2) * g;
    out.a2 = (D0 - K * D1 + K2 * D2) * g;
    return out;
}

int BigMuffTone::currentRow() const noexcept
{
    return juce::jlimit (0, numTypes - 1, static_cast<int> (type->load()));
}

void BigMuffTone::setCoefficients (const Coefficients& c) noexcept
{
    for (auto& section : sections)
        section.coefficients = c;
}

void BigMuffTone::prepare (double newSampleRate, int /*samplesPerBlock*/)
{
    sampleRate = static_cast<float> (newSampleRate);
    const auto& row = getComponentTable()[(size_t) currentRow()];

    // At 48000 Hz a knob ramp takes 480 samples. Setting current and target together afterwards
    // means no ramp is pending, so the first block starts on the knobs' present values.
    const auto steps = static_cast<int> (std::floor (rampSeconds * newSampleRate));
    toneSmoother.reset (steps);
    midsSmoother.reset (steps);
    toneSmoother.setCurrentAndTargetValue (tone->getModulatedValue());
    midsSmoother.setCurrentAndTargetValue (mids->getModulatedValue());

    setCoefficients (computeCoefficients (toneSmoother.getNextValue(), mids->getModulatedValue(), row, sampleRate));
    for (auto& section : sections)
        section.s1 = section.s2 = 0.0f;
}

void BigMuffTone::process (juce::AudioBuffer<float>& buffer)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    // The row is read once per block and is not smoothed, so a new "type" takes effect at a block
    // start in a single step.
    const auto& row = getComponentTable()[(size_t) currentRow()];

    // Targets are set before the isSmoothing test, so a knob that has just moved takes the
    // per-sample path in this same block.
    setTargetIfChanged (toneSmoother, tone->getModulatedValue());
    setTargetIfChanged (midsSmoother, mids->getModulatedValue());

    if (! toneSmoother.isSmoothing() && ! midsSmoother.isSmoothing())
    {
        setCoefficients (computeCoefficients (toneSmoother.getTargetValue(), midsSmoother.getTargetValue(), row, sampleRate));

        for (int ch = 0; ch < juce::jmin (numChannels, (int) sections.size()); ++ch)
        {
            auto& section = sections[(size_t) ch];
            auto* samples = buffer.getWritePointer (ch);
            for (int i = 0; i < numSamples; ++i)
                samples[i] = section.processSample (samples[i]);
        }
    }
    else if (numChannels >= 1)
    {
        // A knob is moving: the whole coefficient set follows it sample by sample.
        auto* left = buffer.getWritePointer (0);
        auto* right = numChannels == 2 ? buffer.getWritePointer (1) : nullptr;

        // Samples form the outer loop because each smoother must advance once per sample, not once
        // per channel; both channels then use the same coefficients.
        for (int i = 0; i < numSamples; ++i)
        {
            // The ramps can end on different samples; a knob that has arrived holds its target
            // while the other goes on.
            const auto t = toneSmoother.isSmoothing() ? toneSmoother.getNextValue() : toneSmoother.getTargetValue();
            const auto m = midsSmoother.isSmoothing() ? midsSmoother.getNextValue() : midsSmoother.getTargetValue();
            setCoefficients (computeCoefficients (t, m, row, sampleRate));

            left[i] = sections[0].processSample (left[i]);
            if (right != nullptr)
                right[i] = sections[1].processSample (right[i]);
        }
    }

    buffer.applyGain (outputGain);
}

} // namespace pdb
