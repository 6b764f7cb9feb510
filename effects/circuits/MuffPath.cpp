/*
 * Shapes the signal before and after the clipping: a low-pass and a gain going in, a high-pass and
 * a gain going out, both in place on the caller's buffer. prepare comes first, because the filter
 * designs depend on the sample rate it stores. The cutoff smoother decides how the input side
 * runs: a new design per sample while it moves, one design per channel and block once it rests.
 */
#include "effects/circuits/MuffPath.h"

#include "effects/circuits/TargetTolerance.h"

#include <cmath>

namespace pdb
{

// At -20 dB this gives 0.1 * 4.4668 = 0.44668; at -60 dB it drops to exactly zero.
float MuffPath::levelToGain (float levelDb) noexcept
{
    return levelDb > -60.0f ? std::pow (10.0f, 0.05f * levelDb) * levelMakeup : 0.0f;
}

void MuffPath::setLowPass (size_t channel, float cutoffHz) noexcept
{
    const auto c = FirstOrderDesign::lowPass (FirstOrderDesign::limitCutoff (cutoffHz, sampleRate), sampleRate);
    lowPass[channel].setCoefficients (c.b0, c.b1, c.a1);
}

void MuffPath::prepare (double newSampleRate, int blockSize, float cutoffHz)
{
    sampleRate = static_cast<float> (newSampleRate);

    // The smoother counts whole samples: 960 at 48 kHz. Its ramp is multiplicative, so the cutoff
    // must never be zero.
    cutoffSmoother.reset (static_cast<int> (std::floor (0.02 * newSampleRate)));
    cutoffSmoother.setCurrentAndTargetValue (cutoffHz);

    for (size_t ch = 0; ch < lowPass.size(); ++ch)
    {
        setLowPass (ch, cutoffHz);
        lowPass[ch].reset();
    }

    const juce::dsp::ProcessSpec spec { newSampleRate, (juce::uint32) juce::jmax (1, blockSize), 2 };
    for (auto* stage : { &driveStage, &levelStage })
    {
        stage->setRampDurationSeconds (rampSeconds);
        stage->prepare (spec);
    }

    const auto hp = FirstOrderDesign::highPass16 (sampleRate);
    for (auto& section : highPass)
    {
        section.setCoefficients (hp.b0, hp.b1, hp.a1);
        section.reset();
    }
}

void MuffPath::setTargets (float cutoffHz, float driveGain, float levelGain) noexcept
{
    setTargetIfChanged (cutoffSmoother, cutoffHz);

    // getGainLinear returns the target, not the gain reached so far, so repeating a knob value in
    // mid-ramp leaves that ramp running.
    if (! isSameTarget (driveGain, driveStage.getGainLinear()))
        driveStage.setGainLinear (driveGain);

    if (! isSameTarget (levelGain, levelStage.getGainLinear()))
        levelStage.setGainLinear (levelGain);
}

// Designing again on each call replaces coefficients left from the middle of a ramp, for instance
// after reset.
cvb::FirstOrderFilter& MuffPath::steadyLowPass (size_t channel) noexcept
{
    setLowPass (channel, cutoffSmoother.getTargetValue());
    return lowPass[channel];
}

void MuffPath::processInput (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), (int) lowPass.size());
    const auto numSamples = buffer.getNumSamples();

    if (cutoffSmoother.isSmoothing())
    {
        // The knob is moving: new coefficients every sample, shared by both channels.
        auto* const* channels = buffer.getArrayOfWritePointers();
        for (int i = 0; i < numSamples; ++i)
        {
            // Drawn once per sample, outside the channel loop: a draw per channel would run a
            // stereo ramp at double speed and give the two sides different cutoffs. Once the ramp
            // ends inside a block, the remaining samples get the target.
            const auto fc = cutoffSmoother.getNextValue();
            for (int ch = 0; ch < numChannels; ++ch)
            {
                setLowPass ((size_t) ch, fc);
                channels[ch][i] = lowPass[(size_t) ch].processSample (channels[ch][i]);
            }
        }
    }
    else
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto& section = steadyLowPass ((size_t) ch);
            auto* samples = buffer.getWritePointer (ch);
            for (int i = 0; i < numSamples; ++i)
                samples[i] = section.processSample (samples[i]);
        }
    }

    // The block refers to the buffer's own memory, so the gain lands on the filtered samples.
    juce::dsp::AudioBlock<float> block (buffer);
    driveStage.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void MuffPath::processOutput (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numChannels = juce::jmin (buffer.getNumChannels(), (int) highPass.size());
    const auto numSamples = buffer.getNumSamples();

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& section = highPass[(size_t) ch];
        auto* samples = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            samples[i] = section.processSample (samples[i]);
    }

    juce::dsp::AudioBlock<float> block (buffer);
    levelStage.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void MuffPath::reset() noexcept
{
    for (auto& f : lowPass)
        f.reset();
    for (auto& f : highPass)
        f.reset();
    // Jumping to the target ends the ramp, so the next processInput takes the steady branch, which
    // also renews the coefficients.
    cutoffSmoother.setCurrentAndTargetValue (cutoffSmoother.getTargetValue());
    driveStage.reset();
    levelStage.reset();
}

} // namespace pdb
