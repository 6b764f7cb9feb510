/*
 * Turns the parameters into diode and pot values and runs up to two channels, each through its own
 * circuit, between two fixed gain pads. prepare() sets the circuits straight to the current
 * values. For each block, process() has beginChannel() decide per channel whether the values are
 * settled or still gliding, then runs the samples, the DC blocker and the closing pad. The
 * smoothers live in the circuits, so a glide carries on from one block to the next.
 */
#include "effects/circuits/TubeScreamer.h"

#include "effects/EffectParams.h"
#include "effects/circuits/TargetTolerance.h"
#include "processor/PercentParameter.h"

namespace pdb
{

// Puts the middle of the "num_diodes" travel on one diode.
static constexpr float numDiodesSkew = 0.51347023f;

juce::AudioProcessorValueTreeState::ParameterLayout TubeScreamer::createParameterLayout()
{
    using namespace EffectParams;
    auto list = startList();
    cvb::PercentParameter::makeUnipolar (list, makeId ("gain"), "Gain", 0.5f);
    // The position in this list is the index saturationCurrent() switches on, so the two must keep
    // the same order.
    list.push_back (std::make_unique<juce::AudioParameterChoice> (makeId ("diode"), "Diodes",
                                                                  juce::StringArray { "GZ34", "1N34", "1N4148" }, 0));
    // One diode lies at (1.0 - 0.3) / 2.7 = 0.259 of the range, and 0.259 to the power of the skew
    // is 0.5.
    list.push_back (std::make_unique<cvb::FloatParameter> (
        makeId ("num_diodes"), "# Diodes", juce::NormalisableRange<float> (0.3f, 3.0f, 0.0f, numDiodesSkew), 1.0f,
        [] (float v) { return cvb::FloatParameter::twoDecimals (v); },
        [] (const juce::String& text) { return cvb::FloatParameter::leadingNumber (text); }));
    return handOver (list);
}

float TubeScreamer::saturationCurrent (int diodeIndex) noexcept
{
    switch (diodeIndex)
    {
        case 0: return 2.52e-9f; // GZ34
        case 1: return 2.0e-10f; // 1N34
        case 2: return 2.64e-9f; // 1N4148
        default: return 1.0e-9f;
    }
}

TubeScreamer::TubeScreamer (juce::UndoManager* undoManager)
    : EffectBase ({}, createParameterLayout(), undoManager)
{
    gain = getFloatParameter ("gain");
    diode = parameters.getRawParameterValue ("diode");
    numDiodes = getFloatParameter ("num_diodes");
    jassert (gain != nullptr && diode != nullptr && numDiodes != nullptr);
}

TubeScreamer::~TubeScreamer() = default;

void TubeScreamer::prepare (double sampleRate, int samplesPerBlock)
{
    const auto diodeIndex = static_cast<int> (diode->load());
    // The smoothers run on the tapered position, not on ohms. A gain of 0.5 tapers to (3.162 - 1)
    // / 9 = 0.240, which potResistance() turns into about 171 kilohms.
    const auto pot = potTaper (gain->getModulatedValue());
    const auto n = numDiodes->getModulatedValue();

    for (auto& circuit : circuits)
    {
        circuit.prepare (sampleRate);
        circuit.Is = saturationCurrent (diodeIndex);
        // Follows circuit.prepare(), which sets the ramp length. Current and target are set
        // together, so the first block starts settled instead of gliding in from an old value.
        circuit.numDiodesSmoother.setCurrentAndTargetValue (n);
        circuit.potSmoother.setCurrentAndTargetValue (pot);
        circuit.setPotResistance (potResistance (pot));
        circuit.setDiodes (circuit.Is, n);
    }

    dcBlocker.filter.prepare (sampleRate, samplesPerBlock, 2);
}

bool TubeScreamer::beginChannel (TubeScreamerWDF& circuit, float Is, float n, float pot) noexcept
{
    // The diode type is not smoothed: it switches at the block start, and process() reads it back
    // from here while a ramp runs.
    circuit.Is = Is;
    setTargetIfChanged (circuit.numDiodesSmoother, n);
    setTargetIfChanged (circuit.potSmoother, pot);

    if (circuit.numDiodesSmoother.isSmoothing() || circuit.potSmoother.isSmoothing())
        return true;

    // With both smoothers at rest, one update serves the whole block. It is still needed then,
    // because the diode type may have changed.
    circuit.setPotResistance (potResistance (circuit.potSmoother.getTargetValue()));
    circuit.setDiodes (Is, circuit.numDiodesSmoother.getTargetValue());
    return false;
}

void TubeScreamer::process (juce::AudioBuffer<float>& buffer)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();

    buffer.applyGain (padGain);

    if (numChannels < 1)
    {
        dcBlocker.process (buffer);
        buffer.applyGain (padGain);
        return;
    }

    const auto diodeIndex = static_cast<int> (diode->load());
    const auto pot = potTaper (gain->getModulatedValue());
    // Bounds the indexes into circuits and ramping, which both hold two entries.
    const auto channels = juce::jmin (numChannels, (int) circuits.size());

    bool ramping[2] = {};
    for (int ch = 0; ch < channels; ++ch)
        ramping[ch] = beginChannel (circuits[(size_t) ch], saturationCurrent (diodeIndex), numDiodes->getModulatedValue(), pot);

    // The channels take turns sample by sample: their circuits are independent, so the
    // processor overlaps them. A ramping circuit takes its new pot and diode values first.
    auto* const* samples = buffer.getArrayOfWritePointers();
    for (int i = 0; i < numSamples; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& circuit = circuits[(size_t) ch];
            if (ramping[ch])
            {
                // If only one smoother is moving, or a ramp ends inside the block, getNextValue()
                // goes on returning the target, and an unchanged resistance costs no tree update.
                circuit.setPotResistance (potResistance (circuit.potSmoother.getNextValue()));
                circuit.setDiodes (circuit.Is, circuit.numDiodesSmoother.getNextValue());
            }
            samples[ch][i] = circuit.process (samples[ch][i]);
        }
    }

    dcBlocker.process (buffer);
    buffer.applyGain (padGain);
}

void TubeScreamer::reset()
{
    for (auto& circuit : circuits)
        circuit.reset();
    dcBlocker.filter.reset();
}

} // namespace pdb
