#pragma once

#include "processor/FloatParameter.h"
#include "processor/ParameterList.h"

namespace cvb
{

/** A proportion shown as a whole percentage ("50%", truncated toward zero); a typed
    number is read as a percentage ("50" and "50%" give 0.5). */
class PercentParameter : public FloatParameter
{
public:
    /** A linear range over -1..1 when bipolar, else 0..1. */
    PercentParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                      bool bipolar, float defaultValue);
    ~PercentParameter() override;

    /** Appends a percent parameter over 0..1 to the list. */
    static void makeUnipolar (ParameterList& list, const juce::ParameterID& parameterID,
                                           const juce::String& parameterName, float defaultValue);

    /** Appends a percent parameter over -1..1 with default 0 to the list. */
    static void makeBipolar (ParameterList& list, const juce::ParameterID& parameterID,
                                          const juce::String& parameterName);

    static juce::String valueToText (float value);
    static float textToValue (const juce::String& text);
};

} // namespace cvb
