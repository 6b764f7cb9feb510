/*
 * Hands its arguments to JUCE's bool parameter; the mixin base is default-constructed.
 */
#include "processor/BoolParameter.h"

namespace cvb
{

BoolParameter::BoolParameter (const juce::ParameterID& parameterID, const juce::String& parameterName, bool defaultValue)
    : juce::AudioParameterBool (parameterID, parameterName, defaultValue)
{
}

BoolParameter::~BoolParameter() = default;

} // namespace cvb
