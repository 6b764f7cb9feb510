#pragma once

#include <juce_core/juce_core.h>

/** Names of the elements and attributes of the chain state and of the processor's state element. */
namespace pdb::EffectsChainIDs
{

/** Tag of one effect's element inside the chain element. */
inline const juce::String effect { "effect" };
/** Attribute: the effect's type UID. */
inline const juce::String uid { "uid" };
/** Attribute: the effect's instance number in decimal; -1 for none (the fixed nodes). */
inline const juce::String inst { "inst" };
/** Attribute: the effect's display name (empty for every type here). */
inline const juce::String name { "name" };

/** Tag of the chain-state element. */
inline const juce::Identifier effect_chain { "effect_chain" };
/** Version attribute of the processor state and of a preset's chain element. */
inline const juce::Identifier state_version { "state_version" };
/** Tag of the processor's state element. */
inline const juce::Identifier state { "state" };

} // namespace pdb::EffectsChainIDs
