#pragma once

#include "constants/ParamIDs.h"
#include "processor/BoolParameter.h"
#include "processor/ParameterList.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace pdb::EffectParams
{

/** Every parameter of an effect node carries this version hint. */
inline constexpr int versionHint = 0;

/** The common switch that begins every node's parameter tree. */
inline const juce::String& onOffId = cmn::ParamIDs::onOff;
inline constexpr const char* onOffName = "On/Off";

/** The ID of an effect parameter: the text with version hint 0. */
inline juce::ParameterID makeId (const juce::String& id) { return { id, versionHint }; }

/** The common switch: JUCE's bool parameter "on_off", named "On/Off", on by default. */
std::unique_ptr<juce::AudioParameterBool> makeOnOff();

/** A plain JUCE bool option of an effect. */
std::unique_ptr<juce::AudioParameterBool> makeBool (const juce::String& id, const juce::String& name, bool defaultValue);

/** The framework's bool parameter (modulation interface, no modulation). */
std::unique_ptr<cvb::BoolParameter> makeSwitch (const juce::String& id, const juce::String& name, bool defaultValue);

/** A parameter list that already begins with "on_off": effect constructors append
    their own parameters in their documented order, then hand the list over. */
cvb::ParameterList startList();

/** Moves the list, in creation order, into a layout for the node's parameter tree. */
inline juce::AudioProcessorValueTreeState::ParameterLayout handOver (cvb::ParameterList& list)
{
    return cvb::toParameterLayout (list);
}

/** The layout of a node that has nothing but "on_off" (the fixed input and output nodes). */
juce::AudioProcessorValueTreeState::ParameterLayout onOffOnlyLayout();

} // namespace pdb::EffectParams
