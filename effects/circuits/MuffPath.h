#pragma once

#include "effects/FirstOrderFilter.h"
#include "effects/circuits/FirstOrderDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace pdb
{

/** What the Muff drive and the Muff clipper share around their clipping stages: the input
    low-pass with its multiplicative cutoff ramp, the drive gain, the 16 Hz output high-pass
    and the output level, each with state for two channels.

    Once per block setTargets takes the knobs; then either processInput and processOutput run
    the whole block, or, while nothing ramps, the lane pass runs the same sections sample by
    sample (steadyLowPass, getHighPass and the two gains).
*/
class MuffPath
{
public:
    /** Ramp length of the cutoff, drive gain and level, seconds. */
    static constexpr double rampSeconds = 0.02;
    /** +13 dB of make-up on the output level, 10^(13 * 0.05) in single precision. */
    static constexpr float levelMakeup = 4.4668365f;

    /** Sets the rate, jumps the cutoff to cutoffHz and clears every filter. */
    void prepare (double sampleRate, int blockSize, float cutoffHz);

    /** Clears the filters' state and lets the ramps jump to their targets. */
    void reset() noexcept;

    /** The block's targets: low-pass cutoff (Hz), drive gain and output level (linear, sign
        included). A target that counts as the present one starts no ramp. */
    void setTargets (float cutoffHz, float driveGain, float levelGain) noexcept;

    /** True while the cutoff, the drive gain or the level moves toward its target. */
    bool isRamping() const noexcept
    {
        return cutoffSmoother.isSmoothing() || driveStage.isSmoothing() || levelStage.isSmoothing();
    }

    /** Input low-pass, then the drive gain, over the whole buffer. */
    void processInput (juce::AudioBuffer<float>& buffer) noexcept;

    /** Output high-pass, then the level stage, over the whole buffer. */
    void processOutput (juce::AudioBuffer<float>& buffer) noexcept;

    /** A channel's low-pass section, designed for the target cutoff. */
    cvb::FirstOrderFilter& steadyLowPass (size_t channel) noexcept;
    cvb::FirstOrderFilter& getLowPass (size_t channel) noexcept { return lowPass[channel]; }
    cvb::FirstOrderFilter& getHighPass (size_t channel) noexcept { return highPass[channel]; }

    /** Output gain for a level in dB: silent at or below -60 dB, else 10^(L/20) plus 13 dB. */
    static float levelToGain (float levelDb) noexcept;

    float getSampleRate() const noexcept { return sampleRate; }
    float getCutoff() const noexcept { return cutoffSmoother.getCurrentValue(); }
    float getLevelTarget() const noexcept { return levelStage.getGainLinear(); }
    float getDriveTarget() const noexcept { return driveStage.getGainLinear(); }

private:
    void setLowPass (size_t channel, float cutoffHz) noexcept;

    std::array<cvb::FirstOrderFilter, 2> lowPass;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> cutoffSmoother { 1000.0f };
    juce::dsp::Gain<float> driveStage;
    std::array<cvb::FirstOrderFilter, 2> highPass;
    juce::dsp::Gain<float> levelStage;
    float sampleRate = 48000.0f;
};

} // namespace pdb
