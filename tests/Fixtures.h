#pragma once

// The stand-ins, rigs and builders that tests of several folders share.

#include "TestHelpers.h"

#include "effects/ChainHost.h"
#include "effects/EffectBase.h"
#include "effects/EffectParams.h"
#include "effects/EffectsChain.h"
#include "effects/InputProcessor.h"
#include "effects/JuceProcWrapper.h"
#include "effects/OutputProcessor.h"
#include "effects/ParamForwardManager.h"
#include "effects/circuits/CleanGain.h"
#include "effects/product/MudHowlProcessor.h"
#include "effects/registry/EffectRegistry.h"
#include "processor/IAppAdapter.h"
#include "processor/SettingsFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testhelpers
{

//==============================================================================
/** Builds the next processors as if a given plug-in wrapper hosted them. */
struct ScopedWrapperType
{
    explicit ScopedWrapperType (juce::AudioProcessor::WrapperType type) { juce::AudioProcessor::setTypeOfNextNewPlugin (type); }
    ~ScopedWrapperType() { juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined); }
};

/** Counts the parameter-info notices a processor sends its host. */
struct ParameterInfoCounter final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.parameterInfoChanged)
            ++count;
    }
    int count = 0;
};

/**
    The processor of the smallest kind, as the chain, the forwarding manager and the
    preset managers see it: an undo manager, a parameter tree ("Parameters", empty
    unless a layout is given), the chain host with a preset changed mark that counts
    its notifications, and a count of the parameter-info notices it sends the host.
*/
class StandInProcessor : public pdb::JuceProcWrapper,
                         public pdb::ChainHost,
                         public pdb::PresetChangedMark
{
public:
    explicit StandInProcessor (juce::AudioProcessorValueTreeState::ParameterLayout layout = {})
        : pdb::JuceProcWrapper ("StandIn"),
          parameters (*this, &undoManager, "Parameters", std::move (layout))
    {
        addListener (&counter);
    }

    ~StandInProcessor() override { removeListener (&counter); }

    int getNumPrograms() override { return 1; }

    // The chain host.
    juce::UndoManager* getUndoManager() noexcept override { return &undoManager; }
    pdb::PresetChangedMark* getPresetChangedMark() noexcept override { return hasPresetManager ? this : nullptr; }
    pdb::ChainEditCallbacks* getEditCallbacks() noexcept override { return &callbacks; }
    pdb::ParamForwardManager* getForwardManager() noexcept override { return forwardManager; }

    // The preset changed mark.
    bool isPresetChanged() const override { return presetChanged; }
    void setPresetChanged (bool changed) override
    {
        presetChanged = changed;
        ++markNotifications;
    }

    void setParam (const juce::String& id, float plainValue)
    {
        auto* p = parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    float getParam (const juce::String& id) const { return parameters.getRawParameterValue (id)->load(); }

    int getParameterInfoNotifications() const noexcept { return counter.count; }

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState parameters;
    bool hasPresetManager = true;
    bool presetChanged = false;
    int markNotifications = 0;
    pdb::ChainEditCallbacks callbacks;
    pdb::ParamForwardManager* forwardManager = nullptr;

private:
    ParameterInfoCounter counter;
};

/** The stand-in's parameters for the preset managers: "in_level" (-24..24 dB,
    default 0) and "dry_wet" (0..100, default 100), both with undo. */
inline juce::AudioProcessorValueTreeState::ParameterLayout presetTestLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "in_level", 100 }, "Input",
                                                              juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "dry_wet", 100 }, "Dry/Wet",
                                                              juce::NormalisableRange<float> (0.0f, 100.0f), 100.0f));
    return layout;
}

/** Counts a preset manager's notices. */
template <typename Manager>
struct CountingListener : Manager::Listener
{
    void presetListChanged() override { ++listChanged; }
    void presetDirtyChanged() override { ++dirtyChanged; }
    void currentPresetChanged() override { ++currentChanged; }

    int listChanged = 0;
    int dirtyChanged = 0;
    int currentChanged = 0;
};

//==============================================================================
/** One step of a test node, as the walk made it. */
struct Step
{
    std::string node;
    const juce::AudioBuffer<float>* buffer;
    bool bypassed;
};

/** A node that records every step into a shared log and adds its offset to sample 0 of
    every channel, so the path a buffer took shows in its contents. */
class RecordingEffect : public pdb::EffectBase
{
public:
    static constexpr const char* typeUid = "00000000-0000-0000-0000-00000000AAAA";

    RecordingEffect (std::string nodeName, std::vector<Step>* stepLog, juce::UndoManager* um = nullptr,
                     int inputs = 1, float sampleOffset = 1.0f)
        : pdb::EffectBase ({}, layout(), ports (inputs), ports (1), um),
          label (std::move (nodeName)), log (stepLog), offset (sampleOffset)
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        auto list = pdb::EffectParams::startList();
        list.push_back (std::make_unique<cvb::FloatParameter> (pdb::EffectParams::makeId ("amount"), juce::String(),
                                                               juce::NormalisableRange<float> (0.0f, 1.0f), 0.5f));
        return pdb::EffectParams::handOver (list);
    }

    static pdb::PortList ports (int n)
    {
        pdb::PortList list;
        for (int i = 0; i < n; ++i)
            list.add (pdb::PortType::Audio);
        return list;
    }

    int getCategory() const override { return categoryDynamics; }
    juce::String getUid() const override { return typeUid; }
    void prepare (double sampleRate, int samplesPerBlock) override
    {
        preparedRate = sampleRate;
        preparedBlock = samplesPerBlock;
    }

    void process (juce::AudioBuffer<float>& buffer) override
    {
        if (log != nullptr)
            log->push_back ({ label, &buffer, false });
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            if (buffer.getNumSamples() > 0)
                buffer.getWritePointer (ch)[0] += offset;
    }

    /** Takes up to linePass nodes of a line (RecordingEffects, this one first) in one step,
        logged under their names joined by "+". */
    int processLine (pdb::EffectBase* const* line, int count, juce::AudioBuffer<float>& buffer) noexcept override
    {
        std::string names;
        int n = 0;
        for (; n < count && n < linePass; ++n)
        {
            auto* node = dynamic_cast<RecordingEffect*> (line[n]);
            if (node == nullptr)
                break;
            names += (n > 0 ? "+" : "") + node->label;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                if (buffer.getNumSamples() > 0)
                    buffer.getWritePointer (ch)[0] += node->offset;
        }
        if (n > 0 && log != nullptr)
            log->push_back ({ names, &buffer, false });
        return n;
    }

    void processBypassed (juce::AudioBuffer<float>& buffer) override
    {
        if (log != nullptr)
            log->push_back ({ label, &buffer, true });
    }

    void removedFromChain() override { ++removals; }

    std::string label;
    std::vector<Step>* log;
    float offset;
    int linePass = 0;
    double preparedRate = 0.0;
    int preparedBlock = 0;
    int removals = 0;
};

//==============================================================================
/** A processor, its chain and the framework's forwarding manager, as the processor
    builds them but without a preset manager. */
struct ChainRig
{
    explicit ChainRig (int forwardingCount = 500)
    {
        processor.hasPresetManager = false;
        forwarding = std::make_unique<pdb::ParamForwardManager> (
            processor, chain, forwardingCount,
            [] (int i) { return juce::ParameterID { "forward_param_" + juce::String (i), 100 }; },
            cmn::SettingsFile::getInstance());
        processor.forwardManager = forwarding.get();
    }

    ~ChainRig()
    {
        processor.forwardManager = nullptr;
        forwarding.reset();
    }

    /** Applies a state as the processor's restore does: own undo manager, one transaction. */
    void apply (const juce::XmlElement& state)
    {
        pdb::EffectsChain::applyState (chain.getEditContext(), &processor.undoManager, &state, {}, false);
    }

    std::unique_ptr<juce::XmlElement> write (bool forPreset = false)
    {
        return pdb::EffectsChain::writeState (chain, forPreset);
    }

    /** The targets of a node's port 0, as indices among the user effects (-1: output node). */
    std::vector<int> targetsOf (pdb::EffectBase& node)
    {
        std::vector<int> targets;
        for (int p = 0; p < node.getNumOutputPorts(); ++p)
            for (const auto& c : node.getConnections (p))
                targets.push_back (chain.getEffects().indexOf (c.target));
        return targets;
    }

    StandInProcessor processor;
    pdb::EffectsChain chain { processor, pdb::EffectRegistry::getEntries() };
    std::unique_ptr<pdb::ParamForwardManager> forwarding;
};

//==============================================================================
/** Appends an "effect" element with port 0 connected to (target, input) pairs. */
inline juce::XmlElement* addEffect (juce::XmlElement& root, const juce::String& uid, int inst,
                                    std::initializer_list<std::pair<int, int>> port0 = {},
                                    const juce::String& name = {})
{
    auto* fx = root.createNewChildElement ("effect");
    fx->setAttribute ("uid", uid);
    fx->setAttribute ("inst", inst);
    fx->setAttribute ("name", name);

    if (port0.size() > 0)
    {
        auto* port = fx->createNewChildElement ("port_0");
        int j = 0;
        for (const auto& [target, input] : port0)
        {
            port->setAttribute ("connection_" + juce::String (j), target);
            port->setAttribute ("connection_end_" + juce::String (j), input);
            ++j;
        }
    }

    return fx;
}

/** input -> output, nothing between. */
inline juce::XmlElement straightChain()
{
    juce::XmlElement root ("effect_chain");
    addEffect (root, pdb::InputProcessor::typeUid, -1, { { -1, 0 } });
    addEffect (root, pdb::OutputProcessor::typeUid, -1);
    return root;
}

/** The chain of the factory preset: gate, overdrive, clippers, drive, tone, gains (an empty
    chain element when the product has no factory preset). */
inline juce::XmlElement factoryChain()
{
    std::vector<cvb::Preset> presets;
    cmn::getAppAdapter()->addFactoryPresets (presets);
    if (presets.empty() || presets.front().state == nullptr)
        return juce::XmlElement ("effect_chain");
    return *presets.front().state;
}

/** input -> clean gain -> output. */
inline juce::XmlElement cleanGainChain()
{
    juce::XmlElement root ("effect_chain");
    addEffect (root, pdb::CleanGain::typeUid, 0, { { -1, 0 } });
    addEffect (root, pdb::InputProcessor::typeUid, -1, { { 0, 0 } });
    addEffect (root, pdb::OutputProcessor::typeUid, -1);
    return root;
}

//==============================================================================
/** Replaces the processor's chain on the message thread. */
inline void applyChain (cmn::PluginProcessor& p, const juce::XmlElement& state)
{
    pdb::EffectsChain::applyState (p.getEffectsChain()->getEditContext(), &p.getUndoManager(), &state, {}, false);
}

/** Sets a parameter of the processor's main tree by its plain value. */
inline void setPlain (cmn::PluginProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.getParameterTree().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

inline float rawValue (cmn::PluginProcessor& p, const juce::String& id)
{
    return p.getParameterTree().getRawParameterValue (id)->load();
}

using BlockProcess = std::function<void (juce::AudioBuffer<float>&, juce::MidiBuffer&)>;

/** Runs numBlocks blocks of blockSize through process; fill (channel, sample index
    from the start) gives the input. Returns the whole output. */
inline juce::AudioBuffer<float> run (const BlockProcess& process, int numChannels, int blockSize, int numBlocks,
                                     const std::function<float (int, int)>& fill)
{
    juce::AudioBuffer<float> out (numChannels, blockSize * numBlocks);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, fill (ch, b * blockSize + i));
        process (block, midi);
        for (int ch = 0; ch < numChannels; ++ch)
            out.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }
    return out;
}

/** The same through the processor's processBlock. */
inline juce::AudioBuffer<float> run (cmn::PluginProcessor& p, int numChannels, int blockSize, int numBlocks,
                                     const std::function<float (int, int)>& fill)
{
    return run ([&p] (auto& block, auto& midi) { p.processBlock (block, midi); }, numChannels, blockSize, numBlocks, fill);
}

/** The latency of an oversampler built as the audio stage builds its own. */
inline int referenceLatency (int factorIndex, int modeIndex)
{
    juce::dsp::Oversampling<float> os (2, (size_t) factorIndex,
                                       modeIndex == 1 ? juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple
                                                      : juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                       true, true);
    os.initProcessing (64);
    return (int) os.getLatencyInSamples();
}

/** Oversampler table indices (factor + numFactors x mode) in an order that switches between
    every two of them both ways: factor up and down in each mode, mode alone, and both at once. */
inline std::vector<int> everyOversamplingSwitch (int numChoices)
{
    std::vector<int> order { 0 };
    for (int a = 0; a < numChoices; ++a)
    {
        if (order.back() != a)
            order.push_back (a);
        for (int b = a + 1; b < numChoices; ++b)
        {
            order.push_back (b);
            order.push_back (a);
        }
    }
    return order;
}

/** What a held tone went through while the oversampling switched under it. */
struct SwitchedToneSteps
{
    float toneStep = 0.0f;   // the tone's own largest step between neighbouring samples
    float largestStep = 0.0f; // the output's
    juce::String where;       // the switch after which the output's largest step came
};

/** Plays a 220 Hz sine of amplitude 0.25 at 48 kHz, in stereo blocks of 64, through process while
    switchTo (table index) goes through everyOversamplingSwitch: first with 16 blocks after each
    switch, then with a switch before every block, so that switches also come while the previous
    one is still being moved to. */
inline SwitchedToneSteps playToneThroughEverySwitch (const BlockProcess& process, const std::function<void (int)>& switchTo,
                                                     int numChoices)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 64;
    auto tone = [] (int i) { return (float) (0.25 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / rate)); };

    SwitchedToneSteps result;
    for (int i = 1; i < (int) rate; ++i)
        result.toneStep = std::max (result.toneStep, std::abs (tone (i) - tone (i - 1)));

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    float previous = 0.0f;
    for (const auto blocksPerSwitch : { 16, 1 })
    {
        for (const auto index : everyOversamplingSwitch (numChoices))
        {
            switchTo (index);
            for (int b = 0; b < blocksPerSwitch; ++b, position += blockSize)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (ch, i, tone (position + i));
                process (block, midi);
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto step = std::abs (block.getSample (0, i) - previous);
                    previous = block.getSample (0, i);
                    if (step > result.largestStep)
                    {
                        result.largestStep = step;
                        result.where = "index " + juce::String (index) + ", " + juce::String (blocksPerSwitch)
                                       + " blocks a switch, sample " + juce::String (i) + " of block " + juce::String (b);
                    }
                }
            }
        }
    }
    return result;
}

/** One input mode case: host channel 0 carries 0.2 and channel 1 carries 0.6; the
    stage's channels at the end of the path hold expected0 and expected1. */
struct InputModeCase
{
    int mode;
    int hostChannels;
    float expected0;
    float expected1;
};

inline const std::vector<InputModeCase>& inputModeCases()
{
    static const std::vector<InputModeCase> cases {
        { 0, 2, 0.2f, 0.6f }, // Stereo
        { 1, 2, 0.2f, 0.2f }, // Left
        { 2, 2, 0.6f, 0.6f }, // Right
        { 3, 2, 0.4f, 0.4f }, // Mono: (L + R) / 2
        { 0, 1, 0.2f, 0.0f }, // Stereo, one host channel
        { 1, 1, 0.2f, 0.0f },
        { 2, 1, 0.2f, 0.0f }, // Right falls back to channel 0
        { 3, 1, 0.2f, 0.0f },
    };
    return cases;
}

inline int peakIndex (const juce::AudioBuffer<float>& b, int channel)
{
    int best = 0;
    for (int i = 1; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (channel, i)) > std::abs (b.getSample (channel, best)))
            best = i;
    return best;
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

} // namespace testhelpers
