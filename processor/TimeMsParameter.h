#pragma once

#include "processor/FloatParameter.h"
#include "processor/ParameterList.h"

namespace cvb
{

/** A time in milliseconds: "999.99 ms" below 1000, "1.00 s" from 1000 on; "1.5 s"
    (with the space) reads as 1500. */
class TimeMsParameter : public FloatParameter
{
public:
    TimeMsParameter (const juce::ParameterID& parameterID, const juce::String& parameterName,
                     const juce::NormalisableRange<float>& valueRange, float defaultMs);
    ~TimeMsParameter() override;

    /** Appends a time parameter over the caller's range (skew kept) to the list. */
    static void make (ParameterList& list, const juce::ParameterID& parameterID,
                                  const juce::String& parameterName,
                                  const juce::NormalisableRange<float>& valueRange, float defaultMs);

    static juce::String valueToText (float ms);
    static float textToValue (const juce::String& text);
};

} // namespace cvb
