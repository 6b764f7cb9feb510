/*
 * Supplies the settings of a one-stage clipping circuit: two diode exponents and a feedback
 * conductance, each a smoothed and mapped control. The base class drives the block, calling
 * readKnobs first to render the three values and then getStageSettings and, while something ramps,
 * getRamps.
 */
#include "effects/circuits/MuffClipper.h"

#include "effects/EffectParams.h"
#include "processor/PercentParameter.h"

namespace pdb
{

// The base constructor looks up "sustain", "harmonics", "level" and "high_q" by name, and this
// class the other three.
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
    : MuffCircuit (createParameterLayout(), undoManager)
{
    forwardExponent.setSource (getFloatParameter ("clip1"));
    reverseExponent.setSource (getFloatParameter ("clip2"));
    conductance.setSource (getFloatParameter ("smoothing"));
}

MuffClipper::~MuffClipper() = default;

void MuffClipper::prepare (double sampleRate, int samplesPerBlock)
{
    // Must come first: it sets blockSize and the path's rate, both used below. settle comes last
    // because it reads the three values.
    prepareStages (sampleRate, samplesPerBlock);

    const auto fs = path.getSampleRate();
    // Listed in the same order as the values below. At 48 kHz a "smoothing" of 0 maps to 48000 x
    // 9.4e-10 = 4.5e-5 S, and -1 to no conductance.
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

    settle();
}

bool MuffClipper::readKnobs (int numSamples) noexcept
{
    // All three are rendered before any is tested, as the short-circuiting || would otherwise skip
    // some.
    forwardExponent.process (numSamples);
    reverseExponent.process (numSamples);
    conductance.process (numSamples);
    return forwardExponent.isSmoothing() || reverseExponent.isSmoothing() || conductance.isSmoothing();
}

MuffCircuit::StageSettings MuffClipper::getStageSettings() const noexcept
{
    return { forwardExponent.getCurrentValue(), reverseExponent.getCurrentValue(), conductance.getCurrentValue() };
}

// An empty result occurs when only the path's knobs ramp, as runRamping runs then too.
MuffLanes::Ramps MuffClipper::getRamps() const noexcept
{
    // While any of the three moves, all three come from their rendered buffers.
    if (! (forwardExponent.isSmoothing() || reverseExponent.isSmoothing() || conductance.isSmoothing()))
        return {};
    return { forwardExponent.getBuffer(), reverseExponent.getBuffer(), conductance.getBuffer() };
}

} // namespace pdb
