#pragma once

#include "effects/ConnectionInfo.h"
#include "effects/JuceProcWrapper.h"
#include "effects/LevelDetector.h"
#include "effects/PortType.h"
#include "effects/StateVersion.h"
#include "processor/FloatParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

namespace pdb
{

class EffectsChain;

/**
    One node of the effects chain: its own parameter tree (always beginning with
    "on_off"), typed input and output ports with one buffer per input, the
    connections leaving its output ports, and what the chain's block walk needs.

    Subclasses implement getCategory, getUid, prepare (sample rate and block size at
    the oversampled rate) and process; the chain steps a node through processNode,
    which runs processBypassed instead of process while "on_off" is zero.

    A node with signal state overrides juce::AudioProcessor::reset to clear it without
    allocating, so that a non-finite sample cannot stay in it: the audio thread calls
    reset after such a block. Nodes without signal state keep JUCE's empty default.
*/
class EffectBase : public JuceProcWrapper
{
public:
    using ConvolutionMessageQueue = juce::dsp::ConvolutionMessageQueue;

    /** Category codes returned by getCategory. */
    enum Category
    {
        categoryDynamics = 0,
        categoryDrive = 1,
        categoryTone = 2,
        categorySource = 5,   // may run without inputs
        categoryInternal = 6  // fixed nodes and helpers inside other effects
    };

    /** A node with the given ports. The parameter tree records into undoManager (may be null). */
    EffectBase (const juce::String& displayName,
                juce::AudioProcessorValueTreeState::ParameterLayout layout,
                const PortList& inputPorts,
                const PortList& outputPorts,
                juce::UndoManager* undoManager);

    /** A node with one Audio input and one Audio output, as every registered effect has. */
    EffectBase (const juce::String& displayName,
                juce::AudioProcessorValueTreeState::ParameterLayout layout,
                juce::UndoManager* undoManager);

    ~EffectBase() override;

    //==============================================================================
    virtual int getCategory() const = 0;
    virtual juce::String getUid() const = 0;

    /** The node's state: "Parameters" with one PARAM per parameter, "x_pos", "y_pos"
        and "forwarding_params_slot_index". The caller owns the result. */
    virtual std::unique_ptr<juce::XmlElement> saveState();

    /** Replaces the parameter values from a "Parameters" element (other tags and null
        are ignored) and reads the forwarding slot; the position too when asked. */
    virtual void loadState (const juce::XmlElement* state, StateVersion version, bool withPosition);

    /** Told when a connection into the given input is made or removed. */
    virtual void inputConnectionChanged (int /*input*/, bool /*connected*/) {}

    /** "Audio Input", "Modulation Output" and so on. */
    virtual juce::String getPortName (int port, bool isInput) const;

    /** Called on the message thread (or inside the chain's prepare) with the rate and
        block size the node runs at, oversampling included. May allocate. */
    virtual void prepare (double sampleRate, int samplesPerBlock) = 0;

    /** Called when the chain lets go of the node. */
    virtual void removedFromChain() {}

    /** Processes one block in place on the audio thread: never allocates or blocks. */
    virtual void process (juce::AudioBuffer<float>& buffer) = 0;

    /** Lets the node run itself and the nodes after it in one pass. line holds count nodes
        (this node first) that follow one another by single connections, each on and not
        metered; returns how many of them, from the front, it has run on buffer. Nodes that
        have no such pass keep the default, 0: the chain then steps this node alone. Audio
        thread. */
    virtual int processLine (EffectBase* const* /*line*/, int /*count*/, juce::AudioBuffer<float>& /*buffer*/) noexcept { return 0; }

    /** The path taken while "on_off" is zero; by default the buffer passes unchanged. */
    virtual void processBypassed (juce::AudioBuffer<float>&) {}

    //==============================================================================
    /** One node step: meters the inputs when metering is on, then process or
        processBypassed by "on_off". Audio thread. */
    void processNode (juce::AudioBuffer<float>& buffer) noexcept;

    /** Reads "x_pos" and "y_pos" from a "Parameters" element; others are ignored. */
    void loadPosition (const juce::XmlElement* state);

    //==============================================================================
    juce::AudioProcessorValueTreeState& getParameters() noexcept             { return parameters; }
    const juce::AudioProcessorValueTreeState& getParameters() const noexcept { return parameters; }

    /** A parameter of the tree as cvb::FloatParameter, or null. */
    cvb::FloatParameter* getFloatParameter (const juce::String& id) const;

    bool isOn() const noexcept { return onOffValue->load (std::memory_order_relaxed) != 0.0f; }

    int getNumInputPorts() const noexcept  { return numInputs; }
    int getNumOutputPorts() const noexcept { return numOutputs; }

    /** The connections leaving output port p, in the order they were added. */
    const juce::Array<ConnectionInfo>& getConnections (int port) const noexcept { return ports[(size_t) port]; }
    /** Connections over all output ports. */
    int getNumConnections() const noexcept;

    /** The target input of every incoming connection, ascending (one entry per connection). */
    const juce::Array<int>& getConnectedInputs() const noexcept { return connectedInputs; }

    juce::AudioBuffer<float>& getInputBuffer (int input) noexcept { return inputBuffers.getReference (input); }

    int getArrivedCount() const noexcept { return arrivedCount; }

    /** The host tempo in beats per minute, 120 before the node is in a chain. */
    double getTempo() const noexcept { return tempo != nullptr ? tempo->load (std::memory_order_acquire) : 120.0; }

    float getX() const noexcept { return x; }
    float getY() const noexcept { return y; }
    void setPosition (float newX, float newY) noexcept { x = newX; y = newY; }

    int getForwardingSlot() const noexcept        { return forwardingSlot; }
    void setForwardingSlot (int slot) noexcept    { forwardingSlot = slot; }

    /** The node's number among the chain's nodes of its type; -1 outside a chain. */
    int getInstanceNumber() const noexcept        { return instanceNumber; }
    void setInstanceNumber (int n) noexcept       { instanceNumber = n; }

    void setMeteringEnabled (bool on) noexcept     { meteringEnabled = on; }

    /** The level of input i in dB as last published (0 before preparation, -100 after). */
    float getInputLevel (int input) const noexcept { return levelDetectors[(size_t) input].getPublishedLevel(); }

    /** The measure the node step feeds the level detectors: the mean over channels of
        each channel's RMS in dB, floored at -100; -100 for a clear or empty buffer. */
    static float measureLevelDb (const juce::AudioBuffer<float>& buffer) noexcept;

protected:
    juce::AudioProcessorValueTreeState parameters;

    /** The port buffer table (one entry at least); a node that hands its outputs on in
        buffers of its own sets its entries. */
    juce::Array<juce::AudioBuffer<float>*> portBuffers;

    /** The process-wide queue for loading impulse responses in the background,
        shared by every node that asked for it; made on the first call, because
        its thread polls every 10 ms for as long as it lives. Message thread. */
    ConvolutionMessageQueue& getConvolutionQueue();

private:
    friend class EffectsChain;

    void meterInputs (juce::AudioBuffer<float>& buffer) noexcept;

    juce::MidiBuffer* currentMidi = nullptr;
    const std::atomic<double>* tempo = nullptr;
    juce::Array<int> connectedInputs;
    std::atomic<float>* onOffValue = nullptr;
    int numInputs = 0, numOutputs = 0;
    std::vector<juce::Array<ConnectionInfo>> ports;
    juce::Array<juce::AudioBuffer<float>> inputBuffers;
    int arrivedCount = 0;
    float x = 0.0f, y = 0.0f;
    std::shared_ptr<ConvolutionMessageQueue> convolutionQueue;
    bool meteringEnabled = false;
    std::vector<cvb::LevelDetector<float>> levelDetectors;
    PortList inputPortTypes, outputPortTypes;
    int forwardingSlot = -1;
    int instanceNumber = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectBase)
};

} // namespace pdb
