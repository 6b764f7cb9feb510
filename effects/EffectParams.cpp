/*
 * Builds the bool parameters of effect nodes, every ID carrying version hint 0, and the parameter
 * lists that begin with the common switch.
 */
#include "effects/EffectParams.h"

namespace pdb::EffectParams
{

std::unique_ptr<juce::AudioParameterBool> makeOnOff()
{
    return std::make_unique<juce::AudioParameterBool> (makeId (onOffId), onOffName, true);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const juce::String& id, const juce::String& name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (makeId (id), name, defaultValue);
}

std::unique_ptr<cvb::BoolParameter> makeSwitch (const juce::String& id, const juce::String& name, bool defaultValue)
{
    return std::make_unique<cvb::BoolParameter> (makeId (id), name, defaultValue);
}

cvb::ParameterList startList()
{
    cvb::ParameterList list;
    list.push_back (makeOnOff());
    return list;
}

juce::AudioProcessorValueTreeState::ParameterLayout onOffOnlyLayout()
{
    // handOver takes the list by non-const reference, so it needs a name here; the switch is its
    // one entry.
    auto list = startList();
    return handOver (list);
}

} // namespace pdb::EffectParams
