#pragma once

#include "processor/ModParameterMixin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace cvb
{

/**
    A JUCE float parameter with its own value-to-text and text-to-value rules and a
    modulation offset. Hosts and attachments read JUCE's normalised getValue();
    the audio code reads getModulatedValue(), the value in the parameter's own unit
    with the modulation offset applied.
*/
class FloatParameter : public juce::AudioParameterFloat,
                       public ParamUtils::ModParameterMixin
{
public:
    using ValueToText = std::function<juce::String (float)>;
    using TextToValue = std::function<float (const juce::String&)>;

    /** Builds the parameter; the current value starts at the default (in the range's unit).
        Without text functions the value shows with two decimals and reads the leading number. */
    FloatParameter (const juce::ParameterID& parameterID,
                    const juce::String& parameterName,
                    const juce::NormalisableRange<float>& valueRange,
                    float defaultValue,
                    ValueToText valueToText = twoDecimals,
                    TextToValue textToValue = leadingNumber);

    ~FloatParameter() override;

    /** The current value in the parameter's unit, shifted by the modulation offset in the
        0..1 domain and kept inside the range. Lock-free and allocation-free: safe on the
        audio thread. */
    float getModulatedValue() const noexcept;

    /** The default in the 0..1 domain, not snapped to the range's interval. */
    float getDefaultValue() const override { return normalisedDefault; }

    bool supportsModulation() const noexcept override { return true; }
    void setModulationOffset (double offset) noexcept override { modulationOffset = (float) offset; }

    /** The value with two decimals, no unit ("440.00"). */
    static juce::String twoDecimals (float value);
    /** The value with one decimal ("6.0"). */
    static juce::String oneDecimal (float value);
    /** The number at the start of the text after any white space; 0 when there is none. */
    static float leadingNumber (const juce::String& text);

private:
    static float toNormalised (const juce::NormalisableRange<float>& r, float value) noexcept;

    float normalisedDefault;
    juce::NormalisableRange<float> range;
    float modulationOffset = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatParameter)
};

} // namespace cvb
