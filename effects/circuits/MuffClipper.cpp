#include "effects/circuits/MuffClipper.h"

#include "effects/EffectParams.h"
#include "processor/PercentParameter.h"

namespace pdb
{

const juce::NormalisableRange<float> MuffClipper::harmonicsCutoffRange = MuffPath::makeHarmonicsCutoffRange();
const juce::NormalisableRange<float> MuffClipper::sustainGainRange = MuffPath::makeSustainGainRange();
const juce::NormalisableRange<float> MuffClipper::levelDbRange = MuffPath::makeLevelDbRange();

juce::AudioProcessorValueTreeState::ParameterLayout MuffClipper::createParameterLayout()
{
    using namespace EffectParams;
    auto list = startList();
    cvb::PercentParameter::makeUnipolar (list, makeId ("sustain"), {}, 0.5f);
    cvb::PercentParameter::makeUnipolar (list, makeId ("harmonics"), {}, 0.65f);
    cvb::PercentParameter::makeBipolar (list, makeId ("smoothing"), {});
    cvb::PercentParameter::makeBipolar (list, makeId ("clip1"), {});
    cvb::PercentParameter::makeBipolar (list, makeId ("clip2"), {});
    cvb::PercentParameter::makeUnipolar (list, makeId ("level"), {}, 0.65f);
    list.push_back (makeBool ("high_q", {}, false));
    return handOver (list);
}

MuffClipper::MuffClipper (juce::UndoManager* undoManager)
    : EffectBase ({}, createParameterLayout(), undoManager)
{
    sustain = getFloatParameter ("sustain");
    harmonics = getFloatParameter ("harmonics");
    level = getFloatParameter ("level");
    highQ = parameters.getRawParameterValue ("high_q");
    jassert (sustain != nullptr && harmonics != nullptr && level != nullptr && highQ != nullptr);

    forwardExponent.setSource (getFloatParameter ("clip1"));
    reverseExponent.setSource (getFloatParameter ("clip2"));
    conductance.setSource (getFloatParameter ("smoothing"));
}

MuffClipper::~MuffClipper() = default;

void MuffClipper::prepare (double sampleRate, int samplesPerBlock)
{
    blockSize = juce::jmax (1, samplesPerBlock);
    path.prepare (sampleRate, blockSize, harmonicsCutoffRange.convertFrom0to1 (harmonics->getModulatedValue()));

    const auto fs = path.getSampleRate();
    const Smoothed::Mapping mappings[] = { diodeExponent, diodeExponent,
                                           [fs] (float s) { return feedbackConductance (s, fs); } };
    Smoothed* values[] = { &forwardExponent, &reverseExponent, &conductance };

    for (size_t i = 0; i < 3; ++i)
    {
        values[i]->setRampLength (smoothingRampSeconds);
        values[i]->reset();
        values[i]->setMapping (mappings[i]);
        values[i]->prepare (blockSize, sampleRate);
    }

    const auto c = FirstOrderDesign::coupling (fs);
    for (auto& section : coupling)
    {
        section.setCoefficients (c.b0, c.b1, c.a1);
        section.reset();
    }
    for (auto& s : solver)
        s.reset();

    // Settle the stage at its operating point before any sound passes.
    warmUpBuffer.setSize (2, blockSize, false, false, true);
    for (int done = 0; done < warmUpSamples; done += blockSize)
    {
        warmUpBuffer.clear();
        process (warmUpBuffer);
    }
}

void MuffClipper::process (juce::AudioBuffer<float>& buffer)
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();
    jassert (numSamples <= blockSize); // the per-sample buffers hold one prepared block

    path.processInput (buffer, harmonicsCutoffRange.convertFrom0to1 (harmonics->getModulatedValue()),
                       sustainGainRange.convertFrom0to1 (sustain->getModulatedValue()));

    forwardExponent.process (numSamples);
    reverseExponent.process (numSamples);
    conductance.process (numSamples);

    const auto ramping = forwardExponent.isSmoothing() || reverseExponent.isSmoothing() || conductance.isSmoothing();
    const auto iterations = highQ->load() == 1.0f ? 8 : 4;

    // Channels run side by side, sample by sample: each keeps its own state and order, and the
    // two independent Newton chains overlap in the processor.
    auto* const* channels = buffer.getArrayOfWritePointers();
    const auto* a = forwardExponent.getBuffer();
    const auto* b = reverseExponent.getBuffer();
    const auto* G = conductance.getBuffer();
    const auto steadyA = forwardExponent.getCurrentValue();
    const auto steadyB = reverseExponent.getCurrentValue();
    const auto steadyG = conductance.getCurrentValue();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto ai = ramping ? a[i] : steadyA;
        const auto bi = ramping ? b[i] : steadyB;
        const auto gi = ramping ? G[i] : steadyG;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto u = coupling[(size_t) ch].processSample (channels[ch][i]);
            channels[ch][i] = solver[(size_t) ch].processAsymmetric (u, gi, ai, bi, iterations);
        }
    }

    // The single stage inverts: the level gain always flips it back.
    path.processOutput (buffer, -MuffPath::levelToGain (levelDbRange.convertFrom0to1 (level->getModulatedValue())));
}

void MuffClipper::reset()
{
    path.reset();
    for (auto& f : coupling)
        f.reset();
    for (auto& s : solver)
        s.reset();
}

} // namespace pdb
