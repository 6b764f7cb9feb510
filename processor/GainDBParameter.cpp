/*
 * Formats and parses decibel values through two static converters handed to FloatParameter, and
 * can build such a parameter straight into a list, which then owns it.
 */
#include "processor/GainDBParameter.h"

namespace cvb
{

GainDBParameter::GainDBParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                                  const juce::NormalisableRange<float>& valueRange, float defaultDb)
    : FloatParameter (parameterID, parameterName, valueRange, defaultDb, valueToText, textToValue)
{
}

GainDBParameter::~GainDBParameter() = default;

void GainDBParameter::make (ParameterList& list, const juce::ParameterID& parameterID,
                                        const juce::String& parameterName, float minDb, float maxDb, float defaultDb)
{
    // A range made from its two limits alone has no step and no skew: from -60 to 12 dB, the
    // midpoint is -24 dB.
    auto p = std::make_unique<GainDBParameter> (parameterID, parameterName,
                                                juce::NormalisableRange<float> (minDb, maxDb), defaultDb);
    list.push_back (std::move (p));
}

juce::String GainDBParameter::valueToText (float db) { return twoDecimals (db) + " dB"; }
float GainDBParameter::textToValue (const juce::String& text) { return leadingNumber (text); }

} // namespace cvb
