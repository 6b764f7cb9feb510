#pragma once

#include "effects/EffectBase.h"

#include <juce_dsp/juce_dsp.h>

namespace pdb
{

/** The noise gate: follows the level of the mono sum, opens when it rises above the threshold,
    holds while the level falls, fades out once the level has stayed under the threshold past the
    hold time, and ends with a make-up gain. Time constants are in real milliseconds at the
    prepared (oversampled) rate.
*/
class Gate : public EffectBase
{
public:
    static constexpr const char* typeUid = "6C6B0EC9-D800-4BDB-9C8B-E0EEE37740D9";

    /** Ramp of the make-up gain, seconds. */
    static constexpr double makeupRampSeconds = 0.02;

    enum class State
    {
        open = 0,
        hold = 1,
        closed = 2
    };

    explicit Gate (juce::UndoManager* undoManager);
    ~Gate() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    int getCategory() const override { return categoryDynamics; }
    juce::String getUid() const override { return typeUid; }

    /** Sizes the work buffers for blocks of up to samplesPerBlock and closes the gate. */
    void prepare (double sampleRate, int samplesPerBlock) override;

    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;


    State getState() const noexcept { return state; }
    /** The gain (0..1, before make-up) applied to the last sample. */
    float getGateGain() const noexcept { return gainFollower.level; }

private:
    /** A one-pole follower whose coefficient depends on the direction of its previous step. */
    struct Follower
    {
        float timeFactor = 1.0f; // -1000 / sample rate
        float level = 0.0f;
        bool rising = true;
        float riseCoefficient = 1.0f;
        float fallCoefficient = 1.0f;

        float step (float target) noexcept
        {
            const auto c = rising ? riseCoefficient : fallCoefficient;
            const auto next = level + c * (target - level);
            rising = next > level;
            level = next;
            return next;
        }
    };

    /** 1 - exp(timeFactor / ms): the one-pole coefficient of a time constant in ms. */
    static float coefficient (float timeFactor, float ms) noexcept;

    cvb::FloatParameter* threshold = nullptr;
    cvb::FloatParameter* attack = nullptr;
    cvb::FloatParameter* hold = nullptr;
    cvb::FloatParameter* release = nullptr;
    cvb::FloatParameter* makeup = nullptr;

    juce::AudioBuffer<float> monoBuffer;
    Follower envelope, gainFollower;
    juce::AudioBuffer<float> gainBuffer;

    State state = State::closed;
    float previousEnvelope = 0.0f;
    float holdTimerMs = 0.0f;
    float msPerSample = 0.0f;
    float thresholdLinear = 0.0f;
    float holdMs = 0.0f;

    juce::dsp::Gain<float> makeupStage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Gate)
};

} // namespace pdb
