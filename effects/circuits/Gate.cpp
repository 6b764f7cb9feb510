/*
 * Turns each block into a per-sample gain and applies it to every channel. The channels are
 * averaged to mono, rectified and followed by a fast envelope; a three-state machine turns that
 * envelope into a target of 0 or 1, and a second follower smooths the target into the gain. One
 * work buffer holds the rectified signal, then the envelope, then the gains, each step overwriting
 * the last. Followers, state, hold timer and previous envelope carry over between blocks, and
 * prepare must run before process because it sets the buffer sizes and time factors.
 */
#include "effects/circuits/Gate.h"

#include "effects/EffectParams.h"
#include "effects/circuits/TargetTolerance.h"
#include "processor/GainDBParameter.h"
#include "processor/TimeMsParameter.h"

#include <cmath>

namespace pdb
{

// Puts 10 ms (attack) and 100 ms (hold, release) at the middle of the control travel.
static constexpr float timeSkew = 0.28906482f;

juce::AudioProcessorValueTreeState::ParameterLayout Gate::createParameterLayout()
{
    using namespace EffectParams;
    auto list = startList();
    cvb::GainDBParameter::make (list, makeId ("thresh"), {}, -60.0f, 0.0f, -35.0f);
    // Half travel gives 0.5^(1 / 0.28906) = 0.0909 of the span, so 1 + 99 x 0.0909 = 10 ms here
    // and 10 + 990 x 0.0909 = 100 ms for hold and release.
    cvb::TimeMsParameter::make (list, makeId ("attack"), {}, juce::NormalisableRange<float> (1.0f, 100.0f, 0.0f, timeSkew), 10.0f);
    cvb::TimeMsParameter::make (list, makeId ("hold"), {}, juce::NormalisableRange<float> (10.0f, 1000.0f, 0.0f, timeSkew), 200.0f);
    cvb::TimeMsParameter::make (list, makeId ("release"), {}, juce::NormalisableRange<float> (10.0f, 1000.0f, 0.0f, timeSkew), 400.0f);
    cvb::GainDBParameter::make (list, makeId ("makeup"), {}, -12.0f, 12.0f, 0.0f);
    return handOver (list);
}

Gate::Gate (juce::UndoManager* undoManager)
    : EffectBase ({}, createParameterLayout(), undoManager)
{
    threshold = getFloatParameter ("thresh");
    attack = getFloatParameter ("attack");
    hold = getFloatParameter ("hold");
    release = getFloatParameter ("release");
    makeup = getFloatParameter ("makeup");
    jassert (threshold != nullptr && attack != nullptr && hold != nullptr && release != nullptr && makeup != nullptr);
}

Gate::~Gate() = default;

// With timeFactor = -1000 / rate, the exponent is minus one over the time constant in samples. At
// 48 kHz and 10 ms that is -1 / 480, giving a coefficient of about 0.00208.
float Gate::coefficient (float timeFactor, float ms) noexcept
{
    return ms < 0.001f ? 0.0f : 1.0f - std::exp (timeFactor / ms);
}

void Gate::prepare (double sampleRate, int samplesPerBlock)
{
    const auto maxBlock = juce::jmax (1, samplesPerBlock);
    // The contents are left undefined, since process writes both buffers before reading them;
    // storage that is already large enough is kept.
    monoBuffer.setSize (1, maxBlock, false, false, true);
    gainBuffer.setSize (1, maxBlock, false, false, true);

    for (auto* follower : { &envelope, &gainFollower })
    {
        follower->timeFactor = static_cast<float> (-1000.0 / sampleRate);
        follower->level = 0.0f;
        follower->rising = true;
    }

    state = State::closed;
    previousEnvelope = 0.0f;
    holdTimerMs = 0.0f;
    msPerSample = static_cast<float> (1000.0 / sampleRate);

    makeupStage.setRampDurationSeconds (makeupRampSeconds);
    makeupStage.prepare ({ sampleRate, (juce::uint32) maxBlock, 2 });
}

void Gate::process (juce::AudioBuffer<float>& buffer)
{
    const auto numChannels = buffer.getNumChannels();
    // Blocks never exceed the prepared size; the work buffers are sized for that.
    const auto numSamples = juce::jmin (buffer.getNumSamples(), gainBuffer.getNumSamples());

    if (numChannels < 1 || numSamples < 1)
        return;

    // 1. The detector listens to the mean of the channels.
    auto* mono = monoBuffer.getWritePointer (0);
    if (numChannels == 1)
    {
        juce::FloatVectorOperations::copy (mono, buffer.getReadPointer (0), numSamples);
    }
    else if (buffer.hasBeenCleared())
    {
        juce::FloatVectorOperations::clear (mono, numSamples);
    }
    else
    {
        juce::FloatVectorOperations::copy (mono, buffer.getReadPointer (0), numSamples);
        for (int ch = 1; ch < numChannels; ++ch)
            juce::FloatVectorOperations::add (mono, buffer.getReadPointer (ch), numSamples);
        // Dividing by the channel count keeps the threshold's meaning: 0.5 on both of two channels
        // is detected as 0.5, as it would be in mono, while 0.5 and -0.5 cancel to silence.
        juce::FloatVectorOperations::multiply (mono, 1.0f / static_cast<float> (numChannels), numSamples);
    }

    // 2.-3. Parameters and coefficients for this block.
    const auto thresholdDb = threshold->getModulatedValue();
    const auto attackMs = attack->getModulatedValue();
    holdMs = hold->getModulatedValue();
    const auto releaseMs = release->getModulatedValue();

    const auto f = envelope.timeFactor;
    envelope.riseCoefficient = coefficient (f, 0.01f);
    // The envelope rises with a fixed 0.01 ms constant, a coefficient of about 0.88 at 48 kHz, and
    // falls four times slower than the attack setting: 10 ms of attack gives a 40 ms fall.
    envelope.fallCoefficient = coefficient (f, 4.0f * attackMs);
    gainFollower.riseCoefficient = coefficient (f, attackMs);
    gainFollower.fallCoefficient = coefficient (f, releaseMs);
    thresholdLinear = thresholdDb > -100.0f ? std::pow (10.0f, 0.05f * thresholdDb) : 0.0f;

    // 4. Envelope of the rectified mono signal, written into the gain buffer.
    auto* gains = gainBuffer.getWritePointer (0);
    juce::FloatVectorOperations::abs (gains, mono, numSamples);

    for (int i = 0; i < numSamples; ++i)
        gains[i] = envelope.step (gains[i]);

    // 5. State machine: each envelope sample becomes the gate gain of that sample.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto e = gains[i];
        float towards = 0.0f;

        // The three tests run in sequence, not as alternatives, so one sample may pass from closed
        // through open to hold. An envelope exactly at the threshold neither opens nor closes the
        // gate.
        if (state == State::closed && e > thresholdLinear)
        {
            state = State::open;
            holdTimerMs = 0.0f;
        }

        if (state == State::open)
        {
            if (e >= previousEnvelope)
                towards = 1.0f;
            else
                state = State::hold;
        }

        if (state == State::hold)
        {
            // The timer restarts only when a closed gate opens, and counts from the first falling
            // envelope sample, even while the level is still above the threshold. Hold never
            // returns to open; a level at or above the threshold simply keeps the target at 1. At
            // 48 kHz, 200 ms takes about 9600 samples.
            holdTimerMs += msPerSample;

            if (e < thresholdLinear && holdTimerMs > holdMs)
            {
                state = State::closed;
                towards = 0.0f;
            }
            else
            {
                towards = 1.0f;
            }
        }

        // The follower picks its coefficient from its previous step, so a change of direction
        // takes effect one sample late: the first step up from a settled level still uses the
        // release coefficient.
        gains[i] = gainFollower.step (towards);
        previousEnvelope = e;
    }

    // 6. Every channel gets the same gain.
    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), gains, numSamples);

    // 7. Make-up gain.
    const auto makeupDb = makeup->getModulatedValue();
    const auto makeupLinear = makeupDb > -100.0f ? std::pow (10.0f, 0.05f * makeupDb) : 0.0f;
    // The comparison is with the ramp's target, not its present value, so an unchanged setting
    // does not start a new 20 ms ramp.
    if (! isSameTarget (makeupLinear, makeupStage.getGainLinear()))
        makeupStage.setGainLinear (makeupLinear);

    juce::dsp::AudioBlock<float> block (buffer);
    makeupStage.process (juce::dsp::ProcessContextReplacing<float> (block));
}

// Clears only the signal memory; time factors and coefficients stay, so process can go on without
// another prepare.
void Gate::reset()
{
    for (auto* follower : { &envelope, &gainFollower })
    {
        follower->level = 0.0f;
        follower->rising = true;
    }
    state = State::closed;
    previousEnvelope = 0.0f;
    holdTimerMs = 0.0f;
    monoBuffer.clear();
    gainBuffer.clear();
    makeupStage.reset();
}

} // namespace pdb
