/*
 * Builds a chain node's parameter tree, port tables and level detectors, turns its state into XML
 * and back, and runs its per-block step. On the audio thread processNode meters the inputs if
 * asked, then hands the buffer to the subclass's process or processBypassed. Saving and loading go
 * through one "Parameters" element that carries the parameter values, the position and the
 * forwarding slot together. The convolution queue is the one thing shared between nodes.
 */
#include "effects/EffectBase.h"

#include "effects/EffectParams.h"
#include "processor/FiniteParameterValues.h"
#include "processor/ParameterTreeClock.h"

#include <cmath>

namespace pdb
{

namespace
{
// The process-wide convolution queue lives while any node that asked for it does: the
// first to ask makes it, later ones share it, the last one to go destroys it.
std::shared_ptr<EffectBase::ConvolutionMessageQueue> acquireConvolutionQueue()
{
    static juce::SpinLock lock;
    // Weak, so that this static does not itself keep the queue and its polling thread alive once
    // the last node has gone.
    static std::weak_ptr<EffectBase::ConvolutionMessageQueue> shared;

    // Covers both the check and the creation, so two callers at once cannot each make a queue.
    const juce::SpinLock::ScopedLockType sl (lock);
    auto queue = shared.lock();
    if (queue == nullptr)
    {
        queue = std::make_shared<EffectBase::ConvolutionMessageQueue> (2048);
        shared = queue;
    }
    return queue;
}

PortList singleAudioPort()
{
    PortList list;
    list.add (PortType::Audio);
    return list;
}
} // namespace

EffectBase::EffectBase (const juce::String& displayName,
                        juce::AudioProcessorValueTreeState::ParameterLayout layout,
                        const PortList& inputPorts,
                        const PortList& outputPorts,
                        juce::UndoManager* undoManager)
    : JuceProcWrapper (displayName),
      parameters (*this, undoManager, "Parameters", std::move (layout)),
      numInputs (inputPorts.size()),
      numOutputs (outputPorts.size()),
      ports ((size_t) outputPorts.size()),
      inputPortTypes (inputPorts),
      outputPortTypes (outputPorts)
{
    // Looked up once here, so the audio thread reads the switch without a search by string.
    onOffValue = parameters.getRawParameterValue (EffectParams::onOffId);
    jassert (onOffValue != nullptr); // every node's layout begins with "on_off"

    // A node without outputs still gets one null entry.
    portBuffers.insertMultiple (0, nullptr, juce::jmax (1, numOutputs));
    for (int i = 0; i < numInputs; ++i)
        inputBuffers.add (juce::AudioBuffer<float>());
    levelDetectors.resize ((size_t) numInputs);
    cvb::ParameterTreeClock::add (parameters);
}

EffectBase::ConvolutionMessageQueue& EffectBase::getConvolutionQueue()
{
    if (convolutionQueue == nullptr)
        convolutionQueue = acquireConvolutionQueue();
    return *convolutionQueue;
}

EffectBase::EffectBase (const juce::String& displayName,
                        juce::AudioProcessorValueTreeState::ParameterLayout layout,
                        juce::UndoManager* undoManager)
    : EffectBase (displayName, std::move (layout), singleAudioPort(), singleAudioPort(), undoManager)
{
}

EffectBase::~EffectBase()
{
    // Members are destroyed after this body, so the tree is still whole when it leaves the clock.
    cvb::ParameterTreeClock::remove (parameters);
}

//==============================================================================
std::unique_ptr<juce::XmlElement> EffectBase::saveState()
{
    auto xml = parameters.copyState().createXml();
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> ("Parameters");
    // After a load the tree's root holds these attributes as properties, and createXml writes them
    // out again; setting them here replaces such stale values with the node's current ones.
    xml->setAttribute ("x_pos", (double) x);
    xml->setAttribute ("y_pos", (double) y);
    xml->setAttribute ("forwarding_params_slot_index", forwardingSlot);
    return xml;
}

void EffectBase::loadState (const juce::XmlElement* state, StateVersion, bool withPosition)
{
    if (state == nullptr || ! state->hasTagName (parameters.state.getType()))
        return;

    // Assigned rather than given to replaceState, which clears the processor's
    // undo history: a preset load or a state restore runs inside an undoable
    // action whose own edits would be lost.
    juce::XmlElement finiteState (*state);
    // Filtered before the assignment below, which passes the values on to the parameters. The work
    // is done on a copy because the caller's element is const.
    cvb::removeNonFiniteParameterValues (finiteState);
    parameters.state = juce::ValueTree::fromXml (finiteState);
    // An element without the attribute resets the slot to -1 instead of leaving the node's former
    // one.
    forwardingSlot = state->hasAttribute ("forwarding_params_slot_index")
                         ? state->getIntAttribute ("forwarding_params_slot_index")
                         : -1;
    if (withPosition)
        loadPosition (state);
}

void EffectBase::loadPosition (const juce::XmlElement* state)
{
    if (state == nullptr || ! state->hasTagName ("Parameters"))
        return;
    x = (float) state->getDoubleAttribute ("x_pos", 0.0);
    y = (float) state->getDoubleAttribute ("y_pos", 0.0);
}

juce::String EffectBase::getPortName (int port, bool isInput) const
{
    const auto& list = isInput ? inputPortTypes : outputPortTypes;
    if (! juce::isPositiveAndBelow (port, list.size()))
        return {};

    juce::String text;
    switch (list[port])
    {
        case PortType::Audio:      text = "Audio"; break;
        case PortType::Modulation: text = "Modulation"; break;
        case PortType::Level:      text = "Level"; break;
        default:                   return {};
    }
    return text + (isInput ? " Input" : " Output");
}

cvb::FloatParameter* EffectBase::getFloatParameter (const juce::String& id) const
{
    // Null both for an unknown id and for a parameter of another class.
    return dynamic_cast<cvb::FloatParameter*> (parameters.getParameter (id));
}

int EffectBase::getNumConnections() const noexcept
{
    int total = 0;
    for (auto& port : ports)
        total += port.size();
    return total;
}

//==============================================================================
float EffectBase::measureLevelDb (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels < 1)
        return -100.0f;
    if (numSamples < 1 || buffer.hasBeenCleared())
        return -100.0f;

    // Averages decibels, not power: one channel at RMS 1.0 (0 dB) beside a silent one (-100 dB)
    // gives -50 dB.
    double sumOfDb = 0.0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* data = buffer.getReadPointer (ch);
        double sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
            sum += (double) data[i] * (double) data[i];
        const double rms = std::sqrt (sum / numSamples);
        const double db = rms > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (rms)) : -100.0;
        sumOfDb += db;
    }
    return (float) (sumOfDb / numChannels);
}

void EffectBase::meterInputs (juce::AudioBuffer<float>& buffer) noexcept
{
    auto meter = [] (cvb::LevelDetector<float>& detector, const juce::AudioBuffer<float>& b)
    {
        const int n = b.getNumSamples();
        if (n < 1)
        {
            // A buffer with no samples publishes 0, where measureLevelDb would have returned -100.
            detector.publish (0.0f);
            return;
        }
        const float target = measureLevelDb (b);
        // The block's single measure is fed once per sample, so the detector advances by samples,
        // however the audio is cut into blocks.
        for (int i = 0; i < n; ++i)
            detector.process (target);
        detector.publish();
    };

    // With several inputs each has its own buffer to measure; a lone input is measured from the
    // buffer being processed. A node without inputs meters nothing.
    if (numInputs >= 2)
    {
        for (int i = 0; i < numInputs; ++i)
            meter (levelDetectors[(size_t) i], inputBuffers.getReference (i));
    }
    else if (numInputs == 1)
    {
        meter (levelDetectors[0], buffer);
    }
}

void EffectBase::processNode (juce::AudioBuffer<float>& buffer) noexcept
{
    // Has to come first: process works in place, so afterwards the buffer would hold the output.
    if (meteringEnabled)
        meterInputs (buffer);

    if (onOffValue->load (std::memory_order_relaxed) == 0.0f)
        processBypassed (buffer);
    else
        process (buffer);
}

} // namespace pdb
