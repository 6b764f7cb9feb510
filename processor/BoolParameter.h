#pragma once

#include "processor/ModParameterMixin.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace cvb
{

/** JUCE's bool parameter with the framework's modulation interface; it takes no part
    in modulation, so the mixin's do-nothing answers stand. */
class BoolParameter : public juce::AudioParameterBool,
                      public ParamUtils::ModParameterMixin
{
public:
    BoolParameter (const juce::ParameterID& parameterID, const juce::String& parameterName, bool defaultValue);
    ~BoolParameter() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BoolParameter)
};

} // namespace cvb
