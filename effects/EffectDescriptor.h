#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>

namespace pdb
{

class EffectBase;

/** What the chain knows of one effect type: how to make one, and its category. */
struct EffectDescriptor
{
    using Factory = std::function<std::unique_ptr<EffectBase> (juce::UndoManager*)>;

    /** Makes a new node of the type whose parameter tree records into the undo manager. */
    Factory factory;
    /** The category code the node's getCategory returns. */
    int category = 0;
    /** Display name of the type; empty for every type here. */
    juce::String displayName;
    /** Port counts of the type: one Audio input and one Audio output for every registered type. */
    int numInputs = 1;
    int numOutputs = 1;

    /** The descriptor of an effect class constructible from an undo manager. */
    template <typename EffectType>
    static EffectDescriptor of (int categoryCode)
    {
        return { [] (juce::UndoManager* um) -> std::unique_ptr<EffectBase> { return std::make_unique<EffectType> (um); },
                 categoryCode, {}, 1, 1 };
    }
};

/** Every effect type a chain can build from a saved state, by type UID (36 upper-case hex
    characters in groups 8-4-4-4-12; exact, case-sensitive). The chain is handed one when it is
    made, so that the chain itself knows no circuit. */
using EffectCatalogue = std::map<juce::String, EffectDescriptor>;

} // namespace pdb
