#pragma once

#include "processor/FloatParameter.h"
#include "processor/ParameterList.h"

namespace cvb
{

/** A gain in decibels: "-3.00 dB", "6.00 dB" (no plus sign); reads the leading number. */
class GainDBParameter : public FloatParameter
{
public:
    GainDBParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                     const juce::NormalisableRange<float>& valueRange, float defaultDb);
    ~GainDBParameter() override;

    /** Appends a gain parameter over a linear minDb..maxDb range to the list. */
    static void make (ParameterList& list, const juce::ParameterID& parameterID,
                                  const juce::String& parameterName, float minDb, float maxDb, float defaultDb);

    static juce::String valueToText (float db);
    static float textToValue (const juce::String& text);
};

} // namespace cvb
