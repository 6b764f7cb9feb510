#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace cvb
{

/** Parameters made by the factories, owned here in creation order until they are
    moved into a juce::AudioProcessorValueTreeState::ParameterLayout. */
using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

/** Moves every parameter of the list, in order, into a new layout. The list is left empty. */
inline juce::AudioProcessorValueTreeState::ParameterLayout toParameterLayout (ParameterList& list)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (auto& p : list)
        layout.add (std::move (p));
    list.clear();
    return layout;
}

} // namespace cvb
