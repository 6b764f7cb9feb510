#pragma once

#include "effects/EffectBase.h"
#include "effects/EffectParams.h"

#include <string>
#include <vector>

namespace testeffects
{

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

} // namespace testeffects
