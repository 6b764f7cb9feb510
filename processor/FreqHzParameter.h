#pragma once

#include "processor/FloatParameter.h"

namespace cvb
{

/** A frequency in hertz: "440.00 Hz" up to 1000, "1.50 kHz" above; "2.5k" and
    "2.5 kHz" read as 2500. */
class FreqHzParameter : public FloatParameter
{
public:
    FreqHzParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                     const juce::NormalisableRange<float>& valueRange, float defaultHz);
    ~FreqHzParameter() override;


    static juce::String valueToText (float hz);
    static float textToValue (const juce::String& text);
};

} // namespace cvb
