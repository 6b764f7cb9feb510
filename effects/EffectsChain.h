#pragma once

#include "effects/ChainHost.h"
#include "effects/ConnectionInfo.h"
#include "effects/EffectDescriptor.h"
#include "effects/EffectBase.h"
#include "effects/InputProcessor.h"
#include "effects/OutputProcessor.h"
#include "effects/StateVersion.h"
#include "processor/DeferredAction.h"
#include "processor/Signal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

namespace cvb
{
class Preset;
}

namespace pdb
{

class EffectsChainActionHelper;

/**
    The processor's graph of effect nodes: a fixed input node, a fixed output node and
    an ordered list of user effects, joined by connections from output ports to inputs.

    The audio stage (ChainAudioStage) drives the graph once per block through a
    BlockHold: the hold only tries the graph lock, and while an edit or a prepare on
    the message thread holds it the block leaves the graph alone. The message thread
    changes the graph through the undoable actions (AddOrRemoveEffect,
    AddOrRemoveConnection); every change takes the lock inside, so no caller handles it.

    Nodes run at the real rate times the oversampling factor the stage sets. Every
    node is sized for the largest factor when the chain is prepared and when it
    arrives, so a factor switch inside a block allocates nothing.

    Connections that would close a cycle are refused when they are made; the walk also
    drops any path deeper than the node count, so a cycle can never make it run
    without end.
*/
class EffectsChain : private juce::AudioProcessorValueTreeState::Listener
{
public:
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

    /**
        One audio block's hold on the graph. Building it tries the graph lock without
        waiting; only while it holds may the block switch the factor and walk. Audio
        thread; allocates nothing once the chain is prepared.
    */
    class BlockHold
    {
    public:
        explicit BlockHold (EffectsChain& chain) noexcept;

        /** False when an edit or a prepare holds the graph: leave it alone this block. */
        bool isHeld() const noexcept { return lock.isLocked(); }

        /** Sets the factor the nodes run at (1, 2, 4, 8, 16) and prepares every node
            for it; a node's storage never grows, since it was sized for the largest. */
        void setOversamplingFactor (int factor) noexcept;

        /** The walk: with bypass only the output node is stepped with the buffer;
            otherwise source effects and then the input node are walked with it.
            midi is handed to every user effect for the walk. */
        WalkResult walk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer* midi, bool bypass) noexcept;

    private:
        EffectsChain& chain;
        const juce::SpinLock::ScopedTryLockType lock;
    };

    /** Builds the fixed nodes, no user effect and no connection, and starts the job timer.
        Saved states build their effects from the catalogue, which must outlive the chain.
        Message thread. */
    EffectsChain (ChainHost& host, const EffectCatalogue& catalogue);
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
    /** The largest oversampling factor: the work buffer holds this many blocks. */
    static constexpr int maxOversamplingFactor = 16;

    /** Message thread, no block running: stores the real rate and block size, sizes
        the work buffer to 2 channels of maxOversamplingFactor x blockSize and, under
        the graph lock, sizes every node for the largest factor and then prepares it
        for oversamplingFactor. */
    void prepareChain (double sampleRate, int blockSize, int oversamplingFactor = 1);

    /** The oversampling factor nodes run at: the current factor once prepared, else 1. */
    int getOversamplingFactor() const noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    //==============================================================================
    /** One walk with a hold of its own (see BlockHold::walk): the whole chain stage for
        a caller that does nothing else with the graph in the block. */
    WalkResult runGraph (juce::AudioBuffer<float>& buffer, juce::MidiBuffer* midi, bool bypass) noexcept;

    /** The same with the chain's work buffer. */
    WalkResult runGraph (juce::MidiBuffer* midi, bool bypass) noexcept { return runGraph (workBuffer, midi, bypass); }

    /** Clears every node's signal state unless an edit holds the graph; returns whether
        it did. Audio thread, after a block that held a non-finite value. */
    bool tryResetNodes() noexcept;

    //==============================================================================
    /** Appends a user effect (message thread; only the effect actions call this): gives
        it the lowest free instance number of its type when it has none or one that
        another effect of its type has, prepares it,
        lists it, listens to its parameters and emits effectAdded. */
    void addEffect (std::unique_ptr<EffectBase> node);

    /** Takes a user effect out into out (empty when it was not listed): its connections
        are removed first through undoable actions, effectRemoved is emitted, and its
        instance number becomes -1. */
    void removeEffect (EffectBase* node, std::unique_ptr<EffectBase>& out);

    /** Adds or removes one connection under the graph lock; nothing is recorded for
        undo. The connection actions call these after checking with canConnect. */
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

    /** The effect types this chain can build from a saved state. */
    const EffectCatalogue& getCatalogue() const noexcept { return catalogue; }

    /** The buffer the walk starts with; the audio stage fills it every block. */
    juce::AudioBuffer<float>& getWorkBuffer() noexcept { return workBuffer; }

    /** The host tempo in beats per minute, written by the processor every block. */
    std::atomic<double>& getTempo() noexcept { return tempo; }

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
    // applying run on the message thread (EffectsChainState.cpp).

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
                            const juce::XmlElement* state, StateVersion version, bool withinTransaction);

    /** Reads one "effect" element into node: its state (full) or only its position,
        and its port elements into table under key. */
    static void loadEffectState (EffectsChain& chain, EffectBase& node, const juce::XmlElement& element,
                                 ConnectionTable& table, int key, bool full, StateVersion version);

    /** Removes, with a log line, every preset whose state is missing or is not an
        "effect_chain" element; the others keep their order. Defined with the preset
        managers, its only callers, since a preset belongs to the layer above. */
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
    /** Prepares the input node, the output node and the user effects (last to first)
        at the oversampled rate and block size. The caller holds graphLock. */
    void prepareAll();

    /** Prepares one node for fs and B: the node itself, its input buffers (2 x B,
        cleared) and its level detectors. */
    void prepareNode (EffectBase& node, int blockSize, double sampleRate);

    /** Sizes a node for the largest factor, then prepares it for the current one,
        which it returns. */
    int prepareNodeForEveryFactor (EffectBase& node);

    /** The walk of one block; the caller holds graphLock. */
    WalkResult walkHeld (juce::AudioBuffer<float>& buffer, juce::MidiBuffer* midi, bool bypass) noexcept;

    /** The recursive walk from one node; depth counts the nodes on the current path.
        The caller holds graphLock. */
    void processGraph (EffectBase& node, juce::AudioBuffer<float>& buffer, bool& outputReached, int depth = 1) noexcept;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void setMarkNow();
    void listenToParameters (EffectBase& node, bool shouldListen);
    void removeConnectionNow (const ConnectionInfo& c);

    /** Steps first, or hands it and the straight line of nodes after it to first's own pass;
        returns the last node run, with depth counting the nodes the line took. */
    EffectBase& stepNodeOrLine (EffectBase& first, juce::AudioBuffer<float>& buffer, int& depth) noexcept;
    static constexpr int maxLineLength = 8;

    ChainHost& host;
    const EffectCatalogue& catalogue;
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::atomic<bool> prepared { false };
    std::atomic<int> currentOversamplingFactor { 1 };
    juce::OwnedArray<EffectBase> effects;

    /** True while an edit, a prepare or a block holds the graph. */
    juce::SpinLock graphLock;

    juce::UndoManager* undoManager;
    InputProcessor inputNode;
    OutputProcessor outputNode;
    juce::AudioBuffer<float> workBuffer;
    std::unique_ptr<EffectsChainActionHelper> actionHelper;
    cvb::DeferredAction deferred;
    std::unique_ptr<EditContext> editContext;
    std::atomic<bool> markJobPending { false };
    int walkStepsLeft = maxWalkSteps; // audio thread, under graphLock
    std::atomic<double> tempo { 120.0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsChain)
};

} // namespace pdb
