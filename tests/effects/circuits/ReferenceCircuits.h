/*
 * Models the circuits at the level of single samples. MuffStage solves one implicit equation by
 * Newton steps and carries its voltage and capacitor history to the next sample. MuffPath supplies
 * the filters and ramped gains on both sides of the stages, and MuffNode joins one path to a grid
 * of solvers and coupling filters. Overdrive keeps a diode circuit per channel and one DC blocker.
 * Both nodes hold a reference to the effect with the knobs, which must outlive them, and both need
 * prepare before process.
 */
#pragma once

// The circuits as they were first written: each Newton solve one sample at a time, each node and
// each stage one after another. Kept here, frozen, as the yardstick for the faster circuits: a
// reference reads its knobs from the parameter tree of a shipped node, so both always see the
// same settings.

#include "effects/EffectBase.h"
#include "effects/FirstOrderFilter.h"
#include "effects/SmoothedBufferValue.h"
#include "effects/circuits/DCBlocker.h"
#include "effects/circuits/FirstOrderDesign.h"
#include "effects/circuits/TargetTolerance.h"
#include "effects/circuits/TubeScreamerWDF.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace reference
{

// One inverting stage, written as x = stageGain * (rCollector * current(x) + u), where the current
// runs through diodes, a load and a capacitor. On silence h settles at G * d, the capacitor
// current vanishes, and the symmetric law idles near x = 0.659 whatever the positive G.
struct MuffStage
{
    static constexpr float Is = 5.04e-9f;
    static constexpr float Vt = 0.02585f;
    static constexpr float bias = 0.7f;
    static constexpr float gLoad = 2.1276596e-6f;
    // Is / Vt, worked out in advance for the derivative; it must change together with either of
    // them.
    static constexpr float isOverVt = 1.9497098e-7f;
    static constexpr float stageGain = -66.666664f;
    static constexpr float rCollector = 100000.0f;

    // The limits are the natural logarithms of the smallest normal and the largest float. The
    // result stays finite and above zero, so the reciprocals taken from it stay finite too.
    static float boundedExp (float x) noexcept { return std::exp (std::clamp (x, -87.33654f, 88.72283f)); }

    // Newton's method, started from the solution of the previous sample, with a fixed number of
    // steps and no convergence test. F is the error of the stage equation at x and dF its slope.
    float processSymmetric (float u, float G, int iterations) noexcept
    {
        auto x = v;
        for (int i = 0; i < iterations; ++i)
        {
            const auto d = x - bias;
            const auto e = boundedExp (d / Vt);
            // sinh and cosh of d / Vt from a single exponential: the first gives the current of
            // the diode pair, the second its slope.
            const auto sinhTerm = e / 2.0f - 1.0f / (2.0f * e);
            const auto coshTerm = e / 2.0f + 1.0f / (2.0f * e);
            const auto current = G * d - h + gLoad * d + Is * sinhTerm;
            const auto F = stageGain * (rCollector * current + u) - x;
            // For a G that is not negative the bracket is positive and stageGain negative, so dF
            // stays at or below -1 and the division cannot meet zero.
            const auto dF = stageGain * rCollector * (G + gLoad + isOverVt * coshTerm) - 1.0f;
            x = x - F / dF;
        }
        // Trapezoidal capacitor update: the current now is G * d - h, and the next history is G *
        // d plus that current. It needs the solved x and the same G as the loop.
        h = 2.0f * G * (x - bias) - h;
        v = x;
        return x;
    }

    // The same solve with a separate exponent factor for each direction; a = b = 1 / Vt gives back
    // the symmetric law.
    float processAsymmetric (float u, float G, float a, float b, int iterations) noexcept
    {
        auto x = v;
        for (int i = 0; i < iterations; ++i)
        {
            const auto d = x - bias;
            const auto ea = boundedExp (a * d);
            const auto eb = boundedExp (b * d);
            const auto diode = Is * (ea / 2.0f - 1.0f / (2.0f * eb));
            const auto current = G * d - h + gLoad * d + diode;
            const auto F = stageGain * (rCollector * current + u) - x;
            // ea can come close to the largest float, and a factor such as a = 38.68 would take it
            // to infinity. dF would then be infinite, the step zero, and x would stay stuck; the
            // cap keeps the step above zero.
            const auto slope = std::min (a * ea + b * (1.0f / eb), std::numeric_limits<float>::max());
            const auto dF = stageGain * rCollector * (Is * slope / 2.0f + gLoad + G) - 1.0f;
            x = x - F / dF;
        }
        h = 2.0f * G * (x - bias) - h;
        v = x;
        return x;
    }

    // v is the starting point of the next solve and h the capacitor history. Zero is not the idle
    // state, so MuffNode::rest replaces both.
    float v = 0.0f, h = 0.0f;
};

// The linear part around the solvers: processInput goes before the stages, processOutput after
// them.
class MuffPath
{
public:
    void prepare (double newSampleRate, int blockSize, float cutoffHz)
    {
        // Stored before anything else because setLowPass designs from it.
        sampleRate = static_cast<float> (newSampleRate);
        // The ramp is counted in samples: 0.02 s at 48 kHz is 960 steps.
        cutoffSmoother.reset (static_cast<int> (std::floor (0.02 * newSampleRate)));
        cutoffSmoother.setCurrentAndTargetValue (cutoffHz);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            setLowPass (ch, cutoffHz);
            lowPass[ch].reset();
        }
        const juce::dsp::ProcessSpec spec { newSampleRate, (juce::uint32) juce::jmax (1, blockSize), 2 };
        for (auto* stage : { &driveStage, &levelStage })
        {
            stage->setRampDurationSeconds (0.02);
            stage->prepare (spec);
        }
        const auto hp = pdb::FirstOrderDesign::highPass16 (sampleRate);
        for (auto& section : highPass)
        {
            section.setCoefficients (hp.b0, hp.b1, hp.a1);
            section.reset();
        }
    }

    void processInput (juce::AudioBuffer<float>& buffer, float cutoffHz, float driveGain) noexcept
    {
        const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
        const auto numSamples = buffer.getNumSamples();
        pdb::setTargetIfChanged (cutoffSmoother, cutoffHz);

        // One smoother serves both channels, so samples form the outer loop here. With channels
        // outside, the second channel would get a later part of the ramp than the first.
        if (cutoffSmoother.isSmoothing())
        {
            auto* const* channels = buffer.getArrayOfWritePointers();
            for (int i = 0; i < numSamples; ++i)
            {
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
                setLowPass ((size_t) ch, cutoffSmoother.getTargetValue());
                auto* samples = buffer.getWritePointer (ch);
                for (int i = 0; i < numSamples; ++i)
                    samples[i] = lowPass[(size_t) ch].processSample (samples[i]);
            }
        }

        // getGainLinear returns the target, not the momentary gain, so a knob at rest does not
        // restart a ramp under way.
        if (! pdb::isSameTarget (driveGain, driveStage.getGainLinear()))
            driveStage.setGainLinear (driveGain);
        juce::dsp::AudioBlock<float> block (buffer);
        driveStage.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    void processOutput (juce::AudioBuffer<float>& buffer, float levelGain) noexcept
    {
        const auto numChannels = juce::jmin (buffer.getNumChannels(), 2);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* samples = buffer.getWritePointer (ch);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                samples[i] = highPass[(size_t) ch].processSample (samples[i]);
        }
        // levelGain is negative when the caller has an inversion to undo, so the comparison must
        // keep the sign.
        if (! pdb::isSameTarget (levelGain, levelStage.getGainLinear()))
            levelStage.setGainLinear (levelGain);
        juce::dsp::AudioBlock<float> block (buffer);
        levelStage.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    /** At rest on silence: the input low-pass empty, the output high-pass charged to the
        voltage of the last stage, every ramp at its target. */
    void settle (float stageVoltage) noexcept
    {
        for (auto& section : lowPass)
            section.reset();
        for (auto& section : highPass)
            section.settle (stageVoltage);
        cutoffSmoother.setCurrentAndTargetValue (cutoffSmoother.getTargetValue());
        // reset moves a juce gain straight to its target, so no fade is left over.
        driveStage.reset();
        levelStage.reset();
    }

    static float levelToGain (float levelDb) noexcept
    {
        // 0 dB gives 4.467 and -9 dB gives 1.585. At -60 dB the formula would still leave 0.0045,
        // so the bottom of the range is forced to true silence.
        return levelDb > -60.0f ? std::pow (10.0f, 0.05f * levelDb) * 4.4668365f : 0.0f;
    }

    float sampleRate = 48000.0f;

private:
    void setLowPass (size_t channel, float cutoffHz) noexcept
    {
        // The cutoff knob reaches 22 kHz, which at a rate of 32 kHz lies above half the rate, so
        // the cutoff is limited before the design.
        const auto c = pdb::FirstOrderDesign::lowPass (pdb::FirstOrderDesign::limitCutoff (cutoffHz, sampleRate), sampleRate);
        lowPass[channel].setCoefficients (c.b0, c.b1, c.a1);
    }

    std::array<cvb::FirstOrderFilter, 2> lowPass;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> cutoffSmoother { 1000.0f };
    juce::dsp::Gain<float> driveStage;
    std::array<cvb::FirstOrderFilter, 2> highPass;
    juce::dsp::Gain<float> levelStage;
};

/** The Muff drive (with "n_stages") or the Muff clipper (with "clip1"), whichever the knobs'
    node is. */
class MuffNode
{
public:
    explicit MuffNode (pdb::EffectBase& knobs);

    void prepare (double sampleRate, int blockSize);
    void process (juce::AudioBuffer<float>& buffer);

private:
    using Smoothed = cvb::SmoothedBufferValue<float, juce::ValueSmoothingTypes::Linear>;

    float knob (const char* id) const { return node.getFloatParameter (id)->getModulatedValue(); }
    float raw (const char* id) const { return node.getParameters().getRawParameterValue (id)->load(); }
    // The stored choice counts from zero: 0 means one stage, 3 means four. The limit keeps the
    // count within the arrays of four.
    int readStageCount() const { return isDrive ? juce::jlimit (1, 4, (int) raw ("n_stages") + 1) : 1; }
    void rest();

    pdb::EffectBase& node;
    const bool isDrive;
    Smoothed forwardExponent, reverseExponent, conductance;
    MuffPath path;
    // Indexed by stage, then channel; each pair has its own state.
    std::array<std::array<cvb::FirstOrderFilter, 2>, 4> coupling;
    std::array<std::array<MuffStage, 2>, 4> solver;
    int stageCount = 1, blockSize = 1;
};

/** The overdrive, channel after channel. */
class Overdrive
{
public:
    explicit Overdrive (pdb::EffectBase& knobs) : node (knobs) {}

    void prepare (double sampleRate, int blockSize);
    void process (juce::AudioBuffer<float>& buffer);

private:
    void processChannel (pdb::TubeScreamerWDF& circuit, float* samples, int numSamples, float Is, float n, float pot);

    pdb::EffectBase& node;
    std::array<pdb::TubeScreamerWDF, 2> circuits;
    pdb::DCBlocker dcBlocker { nullptr };
};

} // namespace reference
