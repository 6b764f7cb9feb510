/*
 * Shows and reads frequencies through two static converters, which the constructor hands to
 * FloatParameter along with the range and default.
 */
#include "processor/FreqHzParameter.h"

namespace cvb
{

FreqHzParameter::FreqHzParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                                  const juce::NormalisableRange<float>& valueRange, float defaultHz)
    : FloatParameter (parameterID, parameterName, valueRange, defaultHz, valueToText, textToValue)
{
}

FreqHzParameter::~FreqHzParameter() = default;

juce::String FreqHzParameter::valueToText (float hz)
{
    // Exactly 1000 still reads in hertz; 1500 is divided to 1.5 first.
    if (hz <= 1000.0f)
        return twoDecimals (hz) + " Hz";
    return twoDecimals (hz / 1000.0f) + " kHz";
}

float FreqHzParameter::textToValue (const juce::String& text)
{
    const auto value = leadingNumber (text);
    // Only the end of the text decides the unit.
    if (text.endsWithChar ('k') || text.endsWith ("kHz") || text.endsWith ("khz"))
        return value * 1000.0f;
    return value;
}

} // namespace cvb
