/*
 * Hands the base parameter a pair of text conversions, so that the value itself stays in
 * milliseconds whichever unit its text shows.
 */
#include "processor/TimeMsParameter.h"

namespace cvb
{

TimeMsParameter::TimeMsParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                                  const juce::NormalisableRange<float>& valueRange, float defaultMs)
    : FloatParameter (parameterID, parameterName, valueRange, defaultMs, valueToText, textToValue)
{
}

TimeMsParameter::~TimeMsParameter() = default;

void TimeMsParameter::make (ParameterList& list, const juce::ParameterID& parameterID,
                                        const juce::String& parameterName,
                                        const juce::NormalisableRange<float>& valueRange, float defaultMs)
{
    auto p = std::make_unique<TimeMsParameter> (parameterID, parameterName, valueRange, defaultMs);
    list.push_back (std::move (p));
}

juce::String TimeMsParameter::valueToText (float ms)
{
    if (ms < 1000.0f)
        return twoDecimals (ms) + " ms";
    return twoDecimals (ms / 1000.0f) + " s";
}

float TimeMsParameter::textToValue (const juce::String& text)
{
    const auto value = leadingNumber (text);
    // The space in each ending keeps out "250 ms", which also ends in s and so stays 250, while
    // "1.5 s" gives 1500. Text with no unit, or with one not listed here, counts as milliseconds.
    if (text.endsWith (" s") || text.endsWith (" S") || text.endsWith (" seconds") || text.endsWith (" Seconds"))
        return value * 1000.0f;
    return value;
}

} // namespace cvb
