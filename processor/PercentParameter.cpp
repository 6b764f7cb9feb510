/*
 * Provides a float parameter that is stored as a proportion and shown and typed as a percentage.
 * The constructor hands the two text conversions to the base class, and the factories append
 * finished parameters to a list that then owns them.
 */
#include "processor/PercentParameter.h"

namespace cvb
{

PercentParameter::PercentParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                                    bool bipolar, float defaultValue)
    : FloatParameter (parameterID, parameterName, juce::NormalisableRange<float> (bipolar ? -1.0f : 0.0f, 1.0f),
                      defaultValue, valueToText, textToValue)
{
}

PercentParameter::~PercentParameter() = default;

void PercentParameter::makeUnipolar (ParameterList& list, const juce::ParameterID& parameterID,
                                                  const juce::String& parameterName, float defaultValue)
{
    auto p = std::make_unique<PercentParameter> (parameterID, parameterName, false, defaultValue);
    list.push_back (std::move (p));
}

void PercentParameter::makeBipolar (ParameterList& list, const juce::ParameterID& parameterID,
                                                 const juce::String& parameterName)
{
    // The default of 0 is the middle of the -1..1 range.
    auto p = std::make_unique<PercentParameter> (parameterID, parameterName, true, 0.0f);
    list.push_back (std::move (p));
}

juce::String PercentParameter::valueToText (float value)
{
    // Single-precision product, truncated: 0.53 shows as 52%, as it always has.
    const float percent = value * 100.0f;
    // The cast drops the fraction toward zero on both sides: 0.999 shows as 99% and -0.505 as
    // -50%.
    return juce::String ((int) percent) + "%";
}

// Nothing is limited to the range here: a leading number of 250 gives 2.5. Shown text need not
// lead back to its value, as 0.53 shows as 52% and reads as 0.52.
float PercentParameter::textToValue (const juce::String& text) { return leadingNumber (text) / 100.0f; }

} // namespace cvb
