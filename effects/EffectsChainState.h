#pragma once

#include "effects/EffectsChain.h"
#include "presets/Preset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <vector>

namespace pdb
{

class EffectBase;

/**
    The chain's saved form, the element "effect_chain": one "effect" element per
    node (user effects in list order, then the input node, then the output node)
    holding the node's own state and its outgoing connections, and the applier
    that rebuilds a chain from it through undoable edit actions.

    Writing and applying run on the message thread.
*/
class EffectsChainState
{
public:
    /** Connection table built while applying: node key (-1 for the input node,
        else the node's index among the state's user effects) -> output port ->
        ordered (target index, input index) pairs. */
    using ConnectionTable = std::map<int, std::map<int, std::vector<std::pair<int, int>>>>;

    /** A new "effect_chain" element. forPreset leaves out every node's
        "forwarding_params_slot_index" (the preset writer then adds "state_version"). */
    static std::unique_ptr<juce::XmlElement> writeState (EffectsChain& chain, bool forPreset);

    /** One "effect" element for a node of the chain. */
    static std::unique_ptr<juce::XmlElement> writeEffectState (EffectsChain& chain, EffectBase& node, bool forPreset);

    /** Replaces the whole graph by the one the element describes. Disconnections
        are recorded in the chain's own undo manager, every other edit in
        undoManager; unless withinTransaction a new transaction is started first.
        version is the enclosing state's "state_version", handed to every node's
        state loader. Damaged entries (unknown types, indices that name no node,
        connections that would close a cycle) are skipped with a log line; every
        node keeps the index it has in the element, so the others still connect
        as saved. */
    static void applyState (EffectsChain::EditContext& context, juce::UndoManager* undoManager,
                            const juce::XmlElement* state, const cvb::Preset::Version& version,
                            bool withinTransaction);

    /** Reads one "effect" element into node: its state (full) or only its position,
        and its port elements into table under key. */
    static void loadEffectState (EffectsChain& chain, EffectBase& node, const juce::XmlElement& element,
                                 ConnectionTable& table, int key, bool full, const cvb::Preset::Version& version);

    /** Removes, with a log line, every preset whose state is missing or is not an
        "effect_chain" element; the others keep their order. */
    static void validateState (std::vector<cvb::Preset>& presets);

    /** Largest number of user effects a state may create, and of connections one
        output port may hold; a state beyond them is damaged (the chain reserves
        room for 100 effects in ordinary use). */
    static constexpr int maxUserEffects = 256;
    static constexpr int maxConnectionsPerPort = 64;
};

} // namespace pdb
