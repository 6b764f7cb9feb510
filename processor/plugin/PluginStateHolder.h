#pragma once

#include "effects/StateVersion.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace cvb
{
class NonParamsValueTreeState;
class PresetManager;
class UIState;
} // namespace cvb

namespace pdb
{
class EffectsChain;
}

namespace cmn
{

/**
    The processor's state holder: owns the tree of non-parameter values ("ui_state")
    with its UI state object, and saves and restores the processor's whole state as
    one "state" element packed in a CVPB blob: the non-parameter tree, the parameter
    tree, the chain's "effect_chain" and the current preset with its dirty flag.

    The chain is rebuilt only on the message thread: a restore that arrives on
    another thread takes the message-manager lock for the preset and the parameters
    and hands the chain to the message thread, waiting for it at most restoreWaitMs
    (never under an AAX host, which must not be kept waiting).
*/
class PluginStateHolder
{
public:
    /** The current state format. */
    static constexpr const char* stateVersion = "1.0.0";

    /** Restores from another thread wait this long for the message thread. */
    static constexpr int restoreWaitMs = 5000;

    /** Builds the non-parameter tree and its UI state. The preset manager may be
        null; the others must outlive the holder. Message thread. */
    PluginStateHolder (juce::AudioProcessor& processor,
                       juce::AudioProcessorValueTreeState& parameters,
                       pdb::EffectsChain& chain,
                       cvb::PresetManager* presetManager,
                       juce::UndoManager& undoManager);
    ~PluginStateHolder();

    /** Appends the packed state to destData. */
    void save (juce::MemoryBlock& destData) const;

    /** Restores a packed state or its plain XML text. Unreadable data, or a state
        without parameters or chain, change nothing at all (and log a line), and
        give false. Any thread but the audio thread. */
    bool restore (const void* data, int sizeInBytes);

    cvb::NonParamsValueTreeState& getNonParamsState() const noexcept { return *nonParamsState; }
    cvb::UIState* getUIState() const noexcept { return uiState.get(); }

private:
    void applyChainState (const juce::XmlElement& chainState, pdb::StateVersion version);

    /** Loads the saved preset, or the default preset when the state names none;
        returns the dirty flag as it then stands. Under the message-manager lock. */
    bool restorePreset (const juce::XmlElement& root);

    juce::AudioProcessorValueTreeState& parameters;
    pdb::EffectsChain& chain;
    cvb::PresetManager* presetManager;
    juce::UndoManager& undoManager;
    const bool isAax;

    std::unique_ptr<cvb::NonParamsValueTreeState> nonParamsState;
    std::unique_ptr<cvb::UIState> uiState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginStateHolder)
};

} // namespace cmn
