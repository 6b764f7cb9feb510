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

    /** Input low-pass toward cutoffHz, then the drive gain toward driveGain (linear). */
    void processInput (juce::AudioBuffer<float>& buffer, float cutoffHz, float driveGain) noexcept;

    /** Output high-pass, then the level stage toward levelGain (linear, sign included). */
    void processOutput (juce::AudioBuffer<float>& buffer, float levelGain) noexcept;

    /** The controls both circuits share, each 0..1 with its skew: "harmonics" to the
        input low-pass cutoff (Hz, 1200 Hz at mid travel), "sustain" to the linear drive
        gain (1.0 at mid travel), "level" to the output level (dB, -9 dB at mid travel;
        its start is silence). Functions, so that both circuits' statics can be built
        from them whatever order their files initialise in. */
    static juce::NormalisableRange<float> makeHarmonicsCutoffRange() { return { 500.0f, 22000.0f, 0.0f, 0.20239481f }; }
    static juce::NormalisableRange<float> makeSustainGainRange() { return { 0.4f, 2.0f, 0.0f, 0.7066951f }; }
    static juce::NormalisableRange<float> makeLevelDbRange() { return { -60.0f, 0.0f, 0.0f, 4.2650251f }; }

    /** Output gain for a level in dB: silent at or below -60 dB, else 10^(L/20) plus 13 dB. */
    static float levelToGain (float levelDb) noexcept;

    float getSampleRate() const noexcept { return sampleRate; }
    float getCutoff() const noexcept { return cutoffSmoother.getCurrentValue(); }
    bool isCutoffMoving() const noexcept { return cutoffSmoother.isSmoothing(); }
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
