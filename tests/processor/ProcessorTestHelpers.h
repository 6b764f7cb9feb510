/*
 * Drives a plugin processor from a test and judges what comes out. The chain builders return XML
 * that applyChain puts in place of the processor's effects, setPlain then moves parameters, and
 * run feeds generated audio through processBlock and collects the output for peakIndex and
 * allFinite. Nothing here calls prepareToPlay, so the caller prepares the processor, with a block
 * size and channel count that suit what it passes to run.
 */
#pragma once

#include "effects/ChainTestRig.h"
#include "effects/EffectsChain.h"
#include "effects/product/MudHowlProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <functional>
#include <memory>

namespace proctest
{

inline const juce::String cleanGainUid { "2014CA72-561A-4B6C-8063-1AE49A46906F" };
inline const juce::String inputUid { "33B2FF10-84EF-4858-93A2-84F33E90DE3C" };
inline const juce::String outputUid { "647C342B-348E-4BD1-830C-424DE2A9F6E3" };

using chaintest::addEffect;

/** input -> output, nothing between. */
inline juce::XmlElement straightChain()
{
    juce::XmlElement root ("effect_chain");
    addEffect (root, inputUid, -1, { { -1, 0 } });
    addEffect (root, outputUid, -1);
    return root;
}

/** input -> clean gain -> output. */
inline juce::XmlElement cleanGainChain()
{
    juce::XmlElement root ("effect_chain");
    addEffect (root, cleanGainUid, 0, { { -1, 0 } });
    // The first number of the pair picks the target: 0 is the index the gain was added with, while
    // the gain's own -1 leads on to the output.
    addEffect (root, inputUid, -1, { { 0, 0 } });
    addEffect (root, outputUid, -1);
    return root;
}

/** Replaces the processor's chain on the message thread. */
inline void applyChain (cmn::PluginProcessor& p, const juce::XmlElement& state)
{
    pdb::EffectsChain::applyState (p.getEffectsChain()->getEditContext(), &p.undoManager, &state,
                                        cvb::Preset::Version(), false);
}

/** Sets a parameter of the processor's main tree by its plain value. */
inline void setPlain (cmn::PluginProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.getParameterTree().getParameter (id);
    // The host-facing setter takes a value from 0 to 1, so the plain one is converted through the
    // parameter's own range. The id must name an existing parameter, since the pointer is used
    // unchecked.
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

inline float rawValue (cmn::PluginProcessor& p, const juce::String& id)
{
    return p.getParameterTree().getRawParameterValue (id)->load();
}

/** Runs numBlocks blocks of blockSize through the processor; fill (channel, sample
    index from the start) gives the input. Returns the whole output. */
inline juce::AudioBuffer<float> run (cmn::PluginProcessor& p, int numChannels, int blockSize, int numBlocks,
                                     const std::function<float (int, int)>& fill)
{
    juce::AudioBuffer<float> out (numChannels, blockSize * numBlocks);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        // processBlock works in place, so the block still holds the last output here and is
        // refilled completely. With blocks of 64, sample 5 of block 2 asks fill for index 133.
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < blockSize; ++i)
                block.setSample (ch, i, fill (ch, b * blockSize + i));
        p.processBlock (block, midi);
        for (int ch = 0; ch < numChannels; ++ch)
            out.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }
    return out;
}

// The strict comparison keeps the earliest of equal peaks, and a silent or empty channel gives 0.
// Comparisons with NaN are false, so a NaN in sample 0 would stay the answer: check allFinite
// first.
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

} // namespace proctest
