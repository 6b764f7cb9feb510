#pragma once

#include "effects/ConnectionInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace pdb
{

class EffectBase;
class ParamForwardManager;

/** The current preset's changed mark, as the preset manager keeps it. Message thread. */
class PresetChangedMark
{
public:
    virtual ~PresetChangedMark() = default;
    virtual bool isPresetChanged() const = 0;
    /** Sets or clears the mark and tells the preset manager's listeners that it changed. */
    virtual void setPresetChanged (bool changed) = 0;
};

/** The processor's three chain-edit entry points, filled in by the chain. */
struct ChainEditCallbacks
{
    std::function<void (std::unique_ptr<EffectBase>)> addEffect;
    std::function<void (std::unique_ptr<EffectBase>, EffectBase*)> replaceOrRemoveEffect;
    std::function<void (std::unique_ptr<EffectBase>, ConnectionInfo&)> insertEffect;
};

/** What the effects chain needs of the processor that owns it. */
class ChainHost
{
public:
    virtual ~ChainHost() = default;

    /** The processor's undo manager: chain edits and the nodes' parameter trees record into it. */
    virtual juce::UndoManager* getUndoManager() noexcept = 0;

    /** The current preset's changed mark; null while there is no preset manager. */
    virtual PresetChangedMark* getPresetChangedMark() noexcept = 0;

    /** Slots for the processor's chain-edit callbacks; null when it keeps none. */
    virtual ChainEditCallbacks* getEditCallbacks() noexcept { return nullptr; }

    /** The forwarding manager that follows the chain, or null; the chain state
        applier holds back its host notifications while it rebuilds the chain. */
    virtual ParamForwardManager* getForwardManager() noexcept { return nullptr; }
};

} // namespace pdb
