/*
 * Runs the reference circuits block by block, reading the knobs at the start of each block. In the
 * Muff, a block passes the input low-pass and drive gain, then goes sample by sample through the
 * coupling filter and Newton solver of each stage, and ends at the output high-pass and level
 * gain. The overdrive pads the signal, runs one circuit per channel while pot and diode count
 * ramp, then blocks DC and pads again. prepare must come before process: it sets the filters and
 * ramps from which rest works out the idle state.
 */
#include "ReferenceCircuits.h"

namespace reference
{

namespace
{
// The skew puts the middle of the knob at 1200 Hz: 0.5 to the power 1 / 0.20239481 is 0.03256, and
// 500 + 21500 * 0.03256 = 1200.
const juce::NormalisableRange<float> cutoffRange { 500.0f, 22000.0f, 0.0f, 0.20239481f };
// Half way gives unity gain: 0.5 to the power 1 / 0.7066951 is 0.375, and 0.4 + 1.6 * 0.375 = 1.
const juce::NormalisableRange<float> gainRange { 0.4f, 2.0f, 0.0f, 0.7066951f };
// In dB, before the factor added by levelToGain. The middle of the knob lands on -9 dB.
const juce::NormalisableRange<float> levelRange { -60.0f, 0.0f, 0.0f, 4.2650251f };
} // namespace

// Whether the node has an n_stages parameter fixes the mode for the life of the object. The drive
// leaves both exponents without a source, so they must not be used in that mode.
MuffNode::MuffNode (pdb::EffectBase& knobs)
    : node (knobs), isDrive (knobs.getParameters().getParameter ("n_stages") != nullptr)
{
    if (isDrive)
    {
        conductance.setSource (node.getFloatParameter ("smoothing"));
        conductance.setRampLength (0.05);
    }
    else
    {
        forwardExponent.setSource (node.getFloatParameter ("clip1"));
        reverseExponent.setSource (node.getFloatParameter ("clip2"));
        conductance.setSource (node.getFloatParameter ("smoothing"));
    }
}

void MuffNode::prepare (double sampleRate, int samplesPerBlock)
{
    blockSize = juce::jmax (1, samplesPerBlock);
    // Comes first because fs below is read back from the path.
    path.prepare (sampleRate, blockSize, cutoffRange.convertFrom0to1 (knob ("harmonics")));
    const auto fs = path.sampleRate;

    if (isDrive)
    {
        conductance.setRampLength (0.05);
        conductance.reset();
        // Conductance of a capacitor under the trapezoidal rule, 2 * fs * C, where C grows with
        // the knob. At 48 kHz, s = 0 gives 4.512e-5 and s = 1 gives 6.432e-5. fs is captured by
        // value, so a new sample rate needs a new mapping.
        conductance.setMapping ([fs] (float s) { return 2.0f * fs * (4.7e-10f + 2.0e-10f * s); });
        conductance.prepare (blockSize, sampleRate);
    }
    else
    {
        // An exponent knob at 0 gives 1 / 0.02585 = 38.68, the factor of the symmetric law, and at
        // 1 twice that. The conductance matches the drive at s = 0 but doubles by s = 1.
        const Smoothed::Mapping mappings[] = { [] (float x) { return (x + 1.0f) / 0.02585f; },
                                               [] (float x) { return (x + 1.0f) / 0.02585f; },
                                               [fs] (float s) { return fs * (s + 1.0f) * 9.4e-10f; } };
        Smoothed* values[] = { &forwardExponent, &reverseExponent, &conductance };
        for (size_t i = 0; i < 3; ++i)
        {
            values[i]->setRampLength (0.05);
            values[i]->reset();
            values[i]->setMapping (mappings[i]);
            values[i]->prepare (blockSize, sampleRate);
        }
    }

    const auto c = pdb::FirstOrderDesign::coupling (fs);
    for (auto& stage : coupling)
        for (auto& section : stage)
            section.setCoefficients (c.b0, c.b1, c.a1);

    // Has to come last: rest solves with the mapped values and settles filters that already have
    // their coefficients.
    stageCount = readStageCount();
    rest();
}

void MuffNode::rest()
{
    // Where silence leaves the circuit, found the slow way: one stage alone run on silence from
    // zero until it no longer changes, or for hundreds of its own time constants (a fraction of
    // a millisecond) when it keeps stepping between neighbouring floats. Every stage rests
    // there, each coupling charged to the stage before it and the output high-pass to the last.
    const auto iterations = raw ("high_q") == 1.0f ? 8 : 4;
    MuffStage alone;
    for (int i = 0; i < 20000; ++i)
    {
        const auto before = alone;
        if (isDrive)
            alone.processSymmetric (0.0f, conductance.getCurrentValue(), iterations);
        else
            alone.processAsymmetric (0.0f, conductance.getCurrentValue(), forwardExponent.getCurrentValue(),
                                     reverseExponent.getCurrentValue(), iterations);
        // Exact equality of both values is wanted: v may repeat while the capacitor history h
        // still moves.
        if (alone.v == before.v && alone.h == before.h)
            break;
    }

    for (size_t s = 0; s < 4; ++s)
        for (size_t ch = 0; ch < 2; ++ch)
        {
            // The first coupling sees the silent input, later ones the idle voltage of the stage
            // before. The loop covers four stages whatever stageCount is.
            coupling[s][ch].settle (s == 0 ? 0.0f : alone.v);
            solver[s][ch] = alone;
        }
    path.settle (alone.v);
}

void MuffNode::process (juce::AudioBuffer<float>& buffer)
{
    // Stages beyond the old count were not being run, so their state is out of date. The whole
    // path therefore restarts from rest, which also drops the filter tails and ends the cutoff and
    // gain ramps.
    if (readStageCount() != stageCount)
    {
        stageCount = readStageCount();
        rest();
    }

    const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();
    const auto iterations = raw ("high_q") == 1.0f ? 8 : 4;

    path.processInput (buffer, cutoffRange.convertFrom0to1 (knob ("harmonics")), gainRange.convertFrom0to1 (knob ("sustain")));
    const auto level = MuffPath::levelToGain (levelRange.convertFrom0to1 (knob ("level")));

    if (isDrive)
    {
        conductance.process (numSamples);
        const auto* G = conductance.getBuffer();
        const auto ramping = conductance.isSmoothing();
        const auto steadyG = conductance.getCurrentValue();

        for (int i = 0; i < numSamples; ++i)
        {
            // Both channels use the same conductance at a given sample, which is why the channel
            // loop is the inner one.
            const auto g = ramping ? G[i] : steadyG;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                auto sample = channels[ch][i];
                // The stages are in series: the solved voltage of one is the input to the coupling
                // filter of the next.
                for (size_t s = 0; s < (size_t) stageCount; ++s)
                    sample = solver[s][(size_t) ch].processSymmetric (coupling[s][(size_t) ch].processSample (sample), g, iterations);
                channels[ch][i] = sample;
            }
        }

        // Each stage inverts, since stageGain is negative. An odd count leaves the signal upside
        // down and the negative level turns it back: three stages use -level, two use level.
        path.processOutput (buffer, (stageCount & 1) != 0 ? -level : level);
        return;
    }

    forwardExponent.process (numSamples);
    reverseExponent.process (numSamples);
    conductance.process (numSamples);
    // One moving value switches all three to their buffers, so this relies on process filling the
    // buffers of the steady ones too.
    const auto ramping = forwardExponent.isSmoothing() || reverseExponent.isSmoothing() || conductance.isSmoothing();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = ramping ? forwardExponent.getBuffer()[i] : forwardExponent.getCurrentValue();
        const auto b = ramping ? reverseExponent.getBuffer()[i] : reverseExponent.getCurrentValue();
        const auto g = ramping ? conductance.getBuffer()[i] : conductance.getCurrentValue();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto u = coupling[0][(size_t) ch].processSample (channels[ch][i]);
            channels[ch][i] = solver[0][(size_t) ch].processAsymmetric (u, g, a, b, iterations);
        }
    }

    path.processOutput (buffer, -level);
}

//==============================================================================
namespace
{
float saturationCurrent (int index)
{
    switch (index)
    {
        case 0: return 2.52e-9f;
        case 1: return 2.0e-10f;
        case 2: return 2.64e-9f;
        default: return 1.0e-9f;
    }
}

// Exponential taper that keeps the end points 0 and 1; a gain of 0.5 gives (3.1623 - 1) / 9 =
// 0.2403.
float potTaper (float gain) { return (std::pow (10.0f, gain) - 1.0f) / 9.0f; }
float potResistance (float position) { return position * 500000.0f + 51000.0f; }
} // namespace

// Current and target are set together, so the first block starts at the knob positions without a
// ramp.
void Overdrive::prepare (double sampleRate, int samplesPerBlock)
{
    const auto diodeIndex = static_cast<int> (node.getParameters().getRawParameterValue ("diode")->load());
    const auto pot = potTaper (node.getFloatParameter ("gain")->getModulatedValue());
    const auto n = node.getFloatParameter ("num_diodes")->getModulatedValue();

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
}

void Overdrive::processChannel (pdb::TubeScreamerWDF& circuit, float* samples, int numSamples, float Is, float n, float pot)
{
    circuit.Is = Is;
    pdb::setTargetIfChanged (circuit.numDiodesSmoother, n);
    pdb::setTargetIfChanged (circuit.potSmoother, pot);

    // With both ramps finished, one configuration serves the whole block. Otherwise resistance and
    // diodes are set again before each sample. Is has no ramp and takes effect at once in both
    // cases.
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

void Overdrive::process (juce::AudioBuffer<float>& buffer)
{
    // -6 dB, applied before and after the circuit. The first pad also changes how hard the diodes
    // are driven, so the two cannot be merged into one.
    constexpr float pad = 0.50118723f;
    buffer.applyGain (pad);

    const auto diodeIndex = static_cast<int> (node.getParameters().getRawParameterValue ("diode")->load());
    const auto pot = potTaper (node.getFloatParameter ("gain")->getModulatedValue());

    for (int ch = 0; ch < juce::jmin (buffer.getNumChannels(), 2); ++ch)
        processChannel (circuits[(size_t) ch], buffer.getWritePointer (ch), buffer.getNumSamples(),
                        saturationCurrent (diodeIndex), node.getFloatParameter ("num_diodes")->getModulatedValue(), pot);

    dcBlocker.process (buffer);
    buffer.applyGain (pad);
}

} // namespace reference
