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
    list.push_back (std::make_unique<juce::AudioParameterChoice> (makeId ("diode"), "Diodes",
                                                                  juce::StringArray { "GZ34", "1N34", "1N4148" }, 0));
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
    const auto pot = potTaper (gain->getModulatedValue());
    const auto n = numDiodes->getModulatedValue();

    for (auto& circuit : circuits)
    {
        circuit.prepare (sampleRate);
        circuit.Is = saturationCurrent (diodeIndex);
        circuit.numDiodesSmoother.setCurrentAndTargetValue (n);
        circuit.potSmoother.setCurrentAndTargetValue (pot);
        circuit.setPotResistance (potResistance (pot));
        circuit.setDiodes (circuit.Is, n);
    }

    dcBlocker.filter.prepare (sampleRate, samplesPerBlock, 2);

    // Settle the operating point so the first real block starts from rest.
    const auto warmUpBlock = juce::jmax (1, samplesPerBlock);
    warmUpBuffer.setSize (2, warmUpBlock, false, false, true);
    for (int done = 0; done < warmUpSamples; done += warmUpBlock)
    {
        warmUpBuffer.clear();
        process (warmUpBuffer);
    }
}

void TubeScreamer::processChannel (TubeScreamerWDF& circuit, float* samples, int numSamples,
                                   float Is, float n, float pot) noexcept
{
    circuit.Is = Is;
    setTargetIfChanged (circuit.numDiodesSmoother, n);
    setTargetIfChanged (circuit.potSmoother, pot);

    if (! circuit.numDiodesSmoother.isSmoothing() && ! circuit.potSmoother.isSmoothing())
    {
        circuit.setPotResistance (potResistance (circuit.potSmoother.getTargetValue()));
        circuit.setDiodes (Is, circuit.numDiodesSmoother.getTargetValue());

        for (int i = 0; i < numSamples; ++i)
            samples[i] = circuit.process (samples[i]);

        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        circuit.setPotResistance (potResistance (circuit.potSmoother.getNextValue()));
        circuit.setDiodes (Is, circuit.numDiodesSmoother.getNextValue());
        samples[i] = circuit.process (samples[i]);
    }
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

    for (int ch = 0; ch < juce::jmin (numChannels, (int) circuits.size()); ++ch)
    {
        const auto Is = saturationCurrent (diodeIndex);
        const auto n = numDiodes->getModulatedValue();
        processChannel (circuits[(size_t) ch], buffer.getWritePointer (ch), numSamples, Is, n, pot);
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
