#include "effects/circuits/BigMuffDrive.h"

#include "effects/EffectParams.h"
#include "processor/PercentParameter.h"

namespace pdb
{

const juce::NormalisableRange<float> BigMuffDrive::harmonicsCutoffRange = MuffPath::makeHarmonicsCutoffRange();
const juce::NormalisableRange<float> BigMuffDrive::sustainGainRange = MuffPath::makeSustainGainRange();
const juce::NormalisableRange<float> BigMuffDrive::levelDbRange = MuffPath::makeLevelDbRange();

juce::AudioProcessorValueTreeState::ParameterLayout BigMuffDrive::createParameterLayout()
{
    using namespace EffectParams;
    auto list = startList();
    cvb::PercentParameter::makeUnipolar (list, makeId ("sustain"), {}, 0.5f);
    cvb::PercentParameter::makeUnipolar (list, makeId ("harmonics"), {}, 0.65f);
    cvb::PercentParameter::makeBipolar (list, makeId ("smoothing"), {});
    cvb::PercentParameter::makeUnipolar (list, makeId ("level"), {}, 0.65f);
    list.push_back (std::make_unique<juce::AudioParameterChoice> (makeId ("n_stages"), juce::String(),
                                                                  juce::StringArray { "", "", "", "" }, 1));
    list.push_back (makeBool ("high_q", {}, false));
    return handOver (list);
}

BigMuffDrive::BigMuffDrive (juce::UndoManager* undoManager)
    : EffectBase ({}, createParameterLayout(), undoManager)
{
    sustain = getFloatParameter ("sustain");
    harmonics = getFloatParameter ("harmonics");
    level = getFloatParameter ("level");
    nStages = parameters.getRawParameterValue ("n_stages");
    highQ = parameters.getRawParameterValue ("high_q");
    jassert (sustain != nullptr && harmonics != nullptr && level != nullptr && nStages != nullptr && highQ != nullptr);

    conductance.setSource (getFloatParameter ("smoothing"));
    conductance.setRampLength (conductanceRampSeconds);
}

BigMuffDrive::~BigMuffDrive() = default;

void BigMuffDrive::prepare (double sampleRate, int samplesPerBlock)
{
    blockSize = juce::jmax (1, samplesPerBlock);
    path.prepare (sampleRate, blockSize, harmonicsCutoffRange.convertFrom0to1 (harmonics->getModulatedValue()));

    const auto fs = path.getSampleRate();
    conductance.setRampLength (conductanceRampSeconds);
    conductance.reset();
    conductance.setMapping ([fs] (float s) { return feedbackConductance (s, fs); });
    conductance.prepare (blockSize, sampleRate);

    const auto coupling = FirstOrderDesign::coupling (fs);
    for (auto& stage : stages)
    {
        for (auto& section : stage.coupling)
        {
            section.setCoefficients (coupling.b0, coupling.b1, coupling.a1);
            section.reset();
        }
        for (auto& solver : stage.solver)
            solver.reset();
    }

    stageCount = juce::jlimit (1, maxStages, static_cast<int> (nStages->load()) + 1);
    warmUpBuffer.setSize (2, blockSize, false, false, true);
    warmUp();
}

void BigMuffDrive::warmUp() noexcept
{
    for (int done = 0; done < warmUpSamples; done += blockSize)
    {
        warmUpBuffer.clear();
        process (warmUpBuffer);
    }
}

void BigMuffDrive::process (juce::AudioBuffer<float>& buffer)
{
    const auto count = juce::jlimit (1, maxStages, static_cast<int> (nStages->load()) + 1);
    if (count != stageCount)
    {
        stageCount = count;
        warmUp();
    }

    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();
    jassert (numSamples <= blockSize); // the per-sample buffers hold one prepared block

    path.processInput (buffer, harmonicsCutoffRange.convertFrom0to1 (harmonics->getModulatedValue()),
                       sustainGainRange.convertFrom0to1 (sustain->getModulatedValue()));

    conductance.process (numSamples);
    const auto* G = conductance.getBuffer();
    const auto ramping = conductance.isSmoothing();
    const auto steadyG = conductance.getCurrentValue();
    const auto iterations = highQ->load() == 1.0f ? 8 : 4;

    // Each stage keeps its own state and sees its samples in order, so running the stages
    // sample by sample gives what stage-by-stage blocks give, while the independent Newton
    // chains of different stages and channels can overlap in the processor.
    auto* const* channels = buffer.getArrayOfWritePointers();
    for (int i = 0; i < numSamples; ++i)
    {
        const auto g = ramping ? G[i] : steadyG;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto sample = channels[ch][i];
            for (int s = 0; s < stageCount; ++s)
            {
                auto& stage = stages[(size_t) s];
                sample = stage.solver[(size_t) ch].processSymmetric (stage.coupling[(size_t) ch].processSample (sample), g, iterations);
            }
            channels[ch][i] = sample;
        }
    }

    // Every stage inverts: an odd count flips the output level back.
    auto levelGain = MuffPath::levelToGain (levelDbRange.convertFrom0to1 (level->getModulatedValue()));
    if ((stageCount & 1) != 0)
        levelGain = -levelGain;

    path.processOutput (buffer, levelGain);
}

void BigMuffDrive::reset()
{
    path.reset();
    for (auto& stage : stages)
    {
        for (auto& f : stage.coupling)
            f.reset();
        for (auto& s : stage.solver)
            s.reset();
    }

    // Settles the operating point again, as a change of the stage count does.
    if (blockSize > 0 && warmUpBuffer.getNumSamples() > 0)
        warmUp();
}

} // namespace pdb
