/*
 * Feeds the MuffCircuit base with what is particular to this drive: its parameters, the number of
 * stages and the feedback conductance they share. prepare rebuilds the conductance mapping for the
 * stage path's rate and lets the circuit settle. In each block readKnobs has to come first,
 * because getStageSettings and getRamps only report what its conductance.process call left behind.
 */
#include "effects/circuits/BigMuffDrive.h"

#include "effects/EffectParams.h"
#include "effects/circuits/ThermalVoltage.h"
#include "processor/PercentParameter.h"

namespace pdb
{

juce::AudioProcessorValueTreeState::ParameterLayout BigMuffDrive::createParameterLayout()
{
    using namespace EffectParams;
    auto list = startList();
    cvb::PercentParameter::makeUnipolar (list, makeId ("sustain"), {}, 0.5f);
    cvb::PercentParameter::makeUnipolar (list, makeId ("harmonics"), {}, 0.65f);
    cvb::PercentParameter::makeBipolar (list, makeId ("smoothing"), {});
    cvb::PercentParameter::makeUnipolar (list, makeId ("level"), {}, 0.65f);
    // The choice index runs from 0 and readStageCount adds one, so the default index 1 gives two
    // stages.
    list.push_back (std::make_unique<juce::AudioParameterChoice> (makeId ("n_stages"), juce::String(),
                                                                  juce::StringArray { "", "", "", "" }, 1));
    list.push_back (makeBool ("high_q", {}, false));
    return handOver (list);
}

BigMuffDrive::BigMuffDrive (juce::UndoManager* undoManager)
    : MuffCircuit (createParameterLayout(), undoManager)
{
    nStages = parameters.getRawParameterValue ("n_stages");
    jassert (nStages != nullptr);

    conductance.setSource (getFloatParameter ("smoothing"));
    conductance.setRampLength (conductanceRampSeconds);
}

BigMuffDrive::~BigMuffDrive() = default;

void BigMuffDrive::prepare (double sampleRate, int samplesPerBlock)
{
    prepareStages (sampleRate, samplesPerBlock);

    const auto fs = path.getSampleRate();
    // The mapping depends on the rate, so it is replaced before conductance.prepare, which
    // re-reads the knob through it and jumps there. Were it installed afterwards, the first block
    // would ramp away from a conductance worked out for the old rate. With "smoothing" at 0 and fs
    // at 48000 the mapping gives 2 * 48000 * 470 pF, about 4.5e-5 S.
    conductance.setRampLength (conductanceRampSeconds);
    conductance.reset();
    conductance.setMapping ([fs] (float s) { return feedbackConductance (s, fs); });
    conductance.prepare (blockSize, sampleRate);

    setStageCount (readStageCount(), false);
    settle();
}

// The stage count changes in one step at a block start, while the conductance ramps. The result is
// true only while that ramp runs, which is when getRamps hands out a buffer.
bool BigMuffDrive::readKnobs (int numSamples) noexcept
{
    setStageCount (readStageCount());
    conductance.process (numSamples);
    return conductance.isSmoothing();
}

MuffCircuit::StageSettings BigMuffDrive::getStageSettings() const noexcept
{
    // Both diodes alike: the same exponent forward and back.
    constexpr auto exponent = 1.0f / thermalVoltage;
    return { exponent, exponent, conductance.getCurrentValue() };
}

MuffLanes::Ramps BigMuffDrive::getRamps() const noexcept
{
    // G points into the smoother's own buffer, so it holds only until the next conductance.process
    // or prepare. When the knob rests G keeps its default, and the value from getStageSettings
    // serves the whole block.
    MuffLanes::Ramps ramps;
    if (conductance.isSmoothing())
        ramps.G = conductance.getBuffer();
    return ramps;
}

} // namespace pdb
