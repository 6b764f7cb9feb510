/*
 * Turns a decibel knob and a polarity switch into one signed linear gain and lets a ramped gain
 * stage apply it. process reads the parameters once per block and only moves the stage's target,
 * so knob, range and polarity changes all go through the same ramp.
 */
#include "effects/circuits/CleanGain.h"

#include "effects/EffectParams.h"
#include "effects/circuits/TargetTolerance.h"
#include "processor/GainDBParameter.h"

#include <cmath>

namespace pdb
{

// Puts the middle of the control travel of "gain_extended" on 0 dB.
static constexpr float extendedGainSkew = 1.7095115f;

juce::AudioProcessorValueTreeState::ParameterLayout CleanGain::createParameterLayout()
{
    using namespace EffectParams;
    auto list = startList();
    cvb::GainDBParameter::make (list, makeId ("gain"), {}, -18.0f, 18.0f, 0.0f);
    // The range has no step interval. 0 dB lies 60 / 90 of the way up, and 0.667 to the power of
    // the skew is 0.5, the middle of the travel.
    list.push_back (std::make_unique<cvb::FloatParameter> (
        makeId ("gain_extended"), juce::String(),
        juce::NormalisableRange<float> (silenceDb, 30.0f, 0.0f, extendedGainSkew), 0.0f,
        extendedGainToText, textToExtendedGain));
    list.push_back (makeSwitch ("invert", {}, false));
    list.push_back (makeSwitch ("extend", {}, false));
    return handOver (list);
}

juce::String CleanGain::extendedGainToText (float db)
{
    if (db <= silenceDb)
        return "-inf dB";
    return cvb::FloatParameter::twoDecimals (db) + " dB";
}

float CleanGain::textToExtendedGain (const juce::String& text)
{
    // Parsing stops at the unit, so "-6.50 dB" reads as -6.5.
    return (float) text.getDoubleValue();
}

CleanGain::CleanGain (juce::UndoManager* undoManager)
    : EffectBase ({}, createParameterLayout(), undoManager)
{
    gain = getFloatParameter ("gain");
    gainExtended = getFloatParameter ("gain_extended");
    invert = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter ("invert"));
    extend = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter ("extend"));
    jassert (gain != nullptr && gainExtended != nullptr && invert != nullptr && extend != nullptr);

    // The target starts at zero, so the first block after the first prepare fades in from silence.
    gainStage.setGainLinear (0.0f);
    invertAttachment = std::make_unique<juce::ParameterAttachment> (*invert, [] (float) {}, undoManager);
}

CleanGain::~CleanGain() = default;

void CleanGain::prepare (double sampleRate, int samplesPerBlock)
{
    juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) juce::jmax (1, samplesPerBlock), 2 };
    gainStage.prepare (spec);
    gainStage.setRampDurationSeconds (rampSeconds);
    // Ends any ramp at its target under the new rate and ramp length; the target gain itself is
    // kept.
    gainStage.reset();
}

void CleanGain::process (juce::AudioBuffer<float>& buffer)
{
    const bool inverted = invert->get();
    const bool extended = extend->get();
    const float db = extended ? gainExtended->getModulatedValue() : gain->getModulatedValue();

    float g = 0.0f;
    // At -60 dB the formula would still give 0.001, so silence is a case of its own with a gain of
    // exactly 0. Otherwise -6.5 dB gives about 0.473, or -0.473 when inverted; a polarity flip
    // therefore ramps through zero instead of jumping.
    if (db > silenceDb)
        g = std::pow (10.0f, 0.05f * db) * (inverted ? -1.0f : 1.0f);

    // A target that differs only by rounding must not restart the ramp.
    if (! isSameTarget (g, gainStage.getGainLinear()))
        gainStage.setGainLinear (g);

    juce::dsp::AudioBlock<float> block (buffer);
    gainStage.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void CleanGain::reset()
{
    gainStage.reset();
}

} // namespace pdb
