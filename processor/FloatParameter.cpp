/*
 * Joins JUCE's float parameter to text conversion and to a modulation offset kept beside the
 * value. The host's value is never altered by modulation: the offset is added only while
 * getModulatedValue() computes its result. Both that path and the stored default go through
 * toNormalised(), so they share one clamped 0..1 scale.
 */
#include "processor/FloatParameter.h"

namespace cvb
{

static juce::AudioParameterFloatAttributes makeAttributes (FloatParameter::ValueToText valueToText,
                                                           FloatParameter::TextToValue textToValue)
{
    // Texts are never shortened to the host's length limit.
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([f = std::move (valueToText)] (float v, int) { return f (v); })
        .withValueFromStringFunction (std::move (textToValue));
}

// The default is normalised from the valueRange argument, because the range member is declared
// later and is not yet constructed at that point.
FloatParameter::FloatParameter (const juce::ParameterID& parameterID,
                                const juce::String& parameterName,
                                const juce::NormalisableRange<float>& valueRange,
                                float defaultValue,
                                ValueToText valueToText,
                                TextToValue textToValue)
    : juce::AudioParameterFloat (parameterID, parameterName, valueRange, defaultValue,
                                 makeAttributes (std::move (valueToText), std::move (textToValue))),
      normalisedDefault (toNormalised (valueRange, defaultValue)),
      range (valueRange)
{
}

FloatParameter::~FloatParameter() = default;

float FloatParameter::toNormalised (const juce::NormalisableRange<float>& r, float value) noexcept
{
    // NormalisableRange::convertTo0to1 already leaves the value unsnapped and limited
    // to 0..1, custom conversion functions included.
    return juce::jlimit (0.0f, 1.0f, r.convertTo0to1 (value));
}

float FloatParameter::getModulatedValue() const noexcept
{
    auto n = toNormalised (range, get());
    // Added on the 0..1 scale, so a skewed range is shifted evenly along its travel. In a linear
    // range of 0 to 10, value 4 with offset 0.25 gives 0.65, hence 6.5; offset 0.8 would reach 1.2
    // and is held at 1, hence 10.
    n = juce::jlimit (0.0f, 1.0f, n + modulationOffset);
    return range.convertFrom0to1 (n);
}

juce::String FloatParameter::twoDecimals (float value) { return juce::String ((double) value, 2); }
juce::String FloatParameter::oneDecimal (float value)  { return juce::String ((double) value, 1); }
float FloatParameter::leadingNumber (const juce::String& text) { return text.getFloatValue(); }

} // namespace cvb
