/*
 * Wraps the high-pass filter as an effect node, with its cutoff following a parameter block by
 * block.
 */
#include "effects/circuits/DCBlocker.h"

#include "effects/EffectParams.h"
#include "processor/FreqHzParameter.h"

namespace pdb
{

juce::AudioProcessorValueTreeState::ParameterLayout DCBlocker::createParameterLayout()
{
    using namespace EffectParams;
    auto list = startList();
    list.push_back (std::make_unique<cvb::FreqHzParameter> (makeId ("freq"), "Frequency",
                                                            juce::NormalisableRange<float> (5.0f, 50.0f), 30.0f));
    return handOver (list);
}

DCBlocker::DCBlocker (juce::UndoManager* undoManager)
    : EffectBase ({}, createParameterLayout(), undoManager)
{
    freq = getFloatParameter ("freq");
    jassert (freq != nullptr);
}

DCBlocker::~DCBlocker() = default;

void DCBlocker::prepare (double sampleRate, int samplesPerBlock)
{
    // The filter is designed here for its stored cutoff, not for "freq"; process sets the knob's
    // value before it filters. Code that drives the public filter directly must call setCutoff
    // itself.
    filter.prepare (sampleRate, samplesPerBlock, 2);
}

void DCBlocker::process (juce::AudioBuffer<float>& buffer)
{
    // Recomputes the coefficients on every block, so modulation moves the cutoff in block-sized
    // steps.
    filter.setCutoff (freq->getModulatedValue());
    filter.process (buffer);
}

} // namespace pdb
