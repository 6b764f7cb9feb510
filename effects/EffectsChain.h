#pragma once

#include "effects/ChainHost.h"
#include "effects/ConnectionInfo.h"
#include "effects/EffectBase.h"
#include "effects/InputProcessor.h"
#include "effects/OutputProcessor.h"
#include "presets/Preset.h"
#include "processor/DeferredAction.h"
#include "processor/Signal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace pdb
{

class EffectsChainActionHelper;

/**
    The processor's graph of effect nodes: a fixed input node, a fixed output node and
    an ordered list of user effects, joined by connections from output ports to inputs.

    The audio thread walks the graph once per block with runGraph. The message thread
    edits it only through the undoable actions (AddOrRemoveEffect,
    AddOrRemoveConnection), which take graphLock around each change; the walk only
    tries that lock and skips the block when an edit holds it.

    Connections that would close a cycle are refused when they are made; the walk also
    drops any path deeper than the node count, so a cycle can never make it run
    without end.
*/
class EffectsChain : private juce::AudioProcessorValueTreeState::Listener
{
public:
    /** The processor's oversampling parameters ("os_factor", "os_mode", "os_render_factor",
        "os_render_mode", "os_render_same"); any may be null. */
    struct OversamplingParameters
    {
        juce::AudioParameterChoice* factor = nullptr;
        juce::AudioParameterChoice* mode = nullptr;
        juce::AudioParameterChoice* renderFactor = nullptr;
        juce::AudioParameterChoice* renderMode = nullptr;
        juce::RangedAudioParameter* renderSame = nullptr;
    };

    /** What the chain, its state code and the preset manager reach the chain through. */
    struct EditContext
    {
        EffectsChain& chain;
        juce::UndoManager* undoManager;
        cvb::DeferredAction& deferred;
    };

    /** Outcome of one walk. */
    struct WalkResult
    {
        /** False when an edit held the graph lock: the chain stage is skipped this block. */
        bool ran = false;
        /** True when a path reached the output node and it recorded a buffer. */
        bool outputReached = false;
        /** The chain's output: the buffer the output node recorded, or the cleared work
            buffer when nothing reached it; null when the walk did not run. */
        juce::AudioBuffer<float>* output = nullptr;
    };

    /** Builds the fixed nodes, no user effect and no connection, and starts the job timer.
        Message thread. */
    EffectsChain (ChainHost& host, OversamplingParameters oversampling);
    explicit EffectsChain (ChainHost& host);
    ~EffectsChain() override;

    //==============================================================================
    /** Emitted on the message thread after an effect joined the chain. */
    cvb::Signal<void (EffectBase*)> effectAdded;
    /** Emitted on the message thread while an effect leaves the chain (still listed). */
    cvb::Signal<void (const EffectBase*)> effectRemoved;
    /** Emitted by the chain state applier after it rebuilt the chain. */
    cvb::Signal<void()> chainChanged;
    cvb::Signal<void (const ConnectionInfo&)> connectionAdded;
    cvb::Signal<void (const ConnectionInfo&)> connectionRemoved;

    //==============================================================================
    /** Message thread, playback stopped: stores the real rate and block size, sizes the
        work buffer to 2 channels of 16 x blockSize, takes the realtime oversampling
        choice and prepares every node under the graph lock. */
    void prepareChain (double sampleRate, int blockSize);

    /** Prepares the input node, the output node and the user effects (last to first) at
        the oversampled rate and block size. The caller holds graphLock. */
    void prepareAll();

    /** Prepares one node for fs and B: the node itself, its input buffers (2 x B,
        cleared) and its level detectors. */
    void prepareNode (EffectBase& node, int blockSize, double sampleRate);

    /** The oversampling factor nodes run at: the current factor once prepared, else 1. */
    int getOversamplingFactor() const noexcept;

    /** Sets the current oversampling factor (1, 2, 4, 8, 16); the audio stage calls it
        when it switches oversamplers, then re-prepares the nodes. */
    void setOversamplingFactor (int factor) noexcept { currentOversamplingFactor.store (juce::jmax (1, factor)); }

    /** The oversampler table index the parameters ask for: factor choice + factor count
        x mode choice; offline the render choices apply unless "os_render_same" is set.
        With forRendering false the render choices are never consulted. */
    int chooseOversamplingIndex (bool forRendering = true) const noexcept;

    /** The factor 2^choice of a table index from chooseOversamplingIndex. */
    int factorOfOversamplingIndex (int index) const noexcept;

    bool isPrepared() const noexcept { return prepared.load(); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    //==============================================================================
    /** Audio thread, once per block: tries the graph lock (skipping the block when an
        edit holds it); with bypass only the output node is stepped with the buffer;
        otherwise source effects and then the input node are walked with it. midi is
        handed to every user effect for the walk. Allocates nothing once prepared. */
    WalkResult runGraph (juce::AudioBuffer<float>& buffer, juce::MidiBuffer* midi, bool bypass) noexcept;

    /** The same with the chain's work buffer. */
    WalkResult runGraph (juce::MidiBuffer* midi, bool bypass) noexcept { return runGraph (workBuffer, midi, bypass); }

    /** The walk of runGraph for a caller that already holds graphLock. */
    WalkResult runGraphLocked (juce::AudioBuffer<float>& buffer, juce::MidiBuffer* midi, bool bypass) noexcept;

    /** The recursive walk from one node; depth counts the nodes on the current path.
        The caller holds graphLock. */
    void processGraph (EffectBase& node, juce::AudioBuffer<float>& buffer, bool& outputReached, int depth = 1) noexcept;

    //==============================================================================
    /** Appends a user effect (message thread; only the effect actions call this): gives
        it the lowest free instance number of its type when it has none, prepares it,
        lists it, listens to its parameters and emits effectAdded. */
    void addEffect (std::unique_ptr<EffectBase> node);

    /** Takes a user effect out into out (empty when it was not listed): its connections
        are removed first through undoable actions, effectRemoved is emitted, and its
        instance number becomes -1. */
    void removeEffect (EffectBase* node, std::unique_ptr<EffectBase>& out);

    /** Adds or removes one connection. The caller holds graphLock and has checked the
        connection with canConnect. */
    void addConnection (const ConnectionInfo& c);
    void removeConnection (const ConnectionInfo& c);

    /** True when both nodes are in this chain, the port and input exist and the
        connection closes no cycle. */
    bool canConnect (const ConnectionInfo& c) const;
    bool isValidConnection (const ConnectionInfo& c) const;
    bool wouldCreateCycle (const ConnectionInfo& c) const;

    /** True for the fixed nodes and every listed user effect. */
    bool containsNode (const EffectBase* node) const noexcept;

    //==============================================================================
    const juce::OwnedArray<EffectBase>& getEffects() const noexcept { return effects; }
    InputProcessor& getInputNode() noexcept   { return inputNode; }
    OutputProcessor& getOutputNode() noexcept { return outputNode; }
    juce::UndoManager* getUndoManager() const noexcept { return undoManager; }
    EditContext& getEditContext() noexcept { return *editContext; }
    cvb::DeferredAction& getDeferredAction() noexcept { return deferred; }
    ChainHost& getHost() noexcept { return host; }
    EffectsChainActionHelper& getActionHelper() noexcept { return *actionHelper; }

    juce::AudioBuffer<float>& getWorkBuffer() noexcept { return workBuffer; }
    juce::AudioBuffer<float>& getBypassCopyBuffer() noexcept { return bypassCopy; }
    juce::MidiBuffer& getMidiBuffer() noexcept { return midiBuffer; }

    /** The host tempo in beats per minute, written by the processor every block. */
    std::atomic<double>& getTempo() noexcept { return tempo; }
    std::atomic<float>& getReportedLatency() noexcept { return reportedLatency; }

    /** True when an edit or a prepare holds the graph. */
    juce::SpinLock graphLock;

    //==============================================================================
    /** The preset changed mark, set at once on the message thread; from any other
        thread one job is queued (at most one waits at a time). */
    void markPresetChanged();

    /** Whether actions created now should leave the changed mark alone: no preset
        manager, or the current preset already marked changed. */
    bool shouldActionsBeSilent() const;

    //==============================================================================
    // The chain's saved form, the element "effect_chain": one "effect" element per
    // node (user effects in list order, then the input node, then the output node)
    // holding the node's own state and its outgoing connections, and the applier
    // that rebuilds a chain from it through undoable edit actions. Writing and
    // applying run on the message thread.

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
    static void applyState (EditContext& context, juce::UndoManager* undoManager,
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

    /** Most nodes one block's walk visits. A node with one input runs once per path
        that reaches it, so fan-ins in series multiply the work; a graph that needs
        more visits than this (only a damaged state builds one) has the rest of its
        paths dropped for that block. */
    static constexpr int maxWalkSteps = 4096;

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void setMarkNow();
    void listenToParameters (EffectBase& node, bool shouldListen);
    void removeConnectionNow (const ConnectionInfo& c);

    /** Steps first, or hands it and the straight line of nodes after it to first's own pass;
        returns the last node run, with depth counting the nodes the line took. */
    EffectBase& stepNodeOrLine (EffectBase& first, juce::AudioBuffer<float>& buffer, int& depth) noexcept;
    static constexpr int maxLineLength = 8;

    ChainHost& host;
    OversamplingParameters oversamplingParameters;
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::atomic<bool> prepared { false };
    std::atomic<int> currentOversamplingFactor { 1 };
    std::atomic<float> reportedLatency { 0.0f };
    juce::OwnedArray<EffectBase> effects;
    juce::UndoManager* undoManager;
    InputProcessor inputNode;
    OutputProcessor outputNode;
    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> bypassCopy;
    std::unique_ptr<EffectsChainActionHelper> actionHelper;
    cvb::DeferredAction deferred;
    std::unique_ptr<EditContext> editContext;
    std::atomic<bool> markJobPending { false };
    int walkStepsLeft = maxWalkSteps; // audio thread, under graphLock
    juce::MidiBuffer midiBuffer;
    std::atomic<double> tempo { 120.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsChain)
};

} // namespace pdb
