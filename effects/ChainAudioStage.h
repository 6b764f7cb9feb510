#pragma once

#include "effects/OversamplingSelector.h"
#include "processor/DeferredAction.h"
#include "processor/CrossfadingDelayLine.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <functional>

namespace cvb
{
class BoolParameter;
class FloatParameter;
} // namespace cvb

namespace pdb
{

class EffectsChain;

/**
    The audio stage the processor runs around the effects chain's graph walk:
    input mode and input gain, the input tap, upsampling by the oversampler the
    "os_" parameters choose, the walk, downsampling, the dry path delayed by the
    oversampling latency (moved to a new latency by a short crossfade, so that a
    switch does not click) and mixed by "dry_wet", output gain, the "bypass" switch
    and the safety mute.

    Prepared on the host's thread while no block runs; processAudio runs on the
    audio thread and never blocks or allocates. The stage keeps its own job queue
    for the latency changes it sees on the audio thread; the message thread drains it.
*/
class ChainAudioStage
{
public:
    /** Told of a new latency in samples; called on the message thread, or on the
        thread that prepares. */
    using LatencyCallback = std::function<void (int)>;

    /** Called with the stage's signal after input mode and input gain, before upsampling. */
    using InputTap = std::function<void (juce::AudioBuffer<float>&)>;

    /** Input modes, the choice indices of "in_mode". */
    enum InputMode : int
    {
        stereo = 0,
        left = 1,
        right = 2,
        mono = 3
    };

    static constexpr int maxDelaySamples = 1024;
    static constexpr double gainRampSeconds = 0.1;

    /** Host blocks with more channels pass through the stage untouched. */
    static constexpr int maxHostChannels = 32;

    /** Peak magnitude at which a block counts as an overload and is muted. */
    static constexpr float overloadLevel = 100.0f;

    /** Looks the framework parameters up in the tree (a parameter it lacks keeps its
        default role: no bypass, stereo, unity gains, all wet, no oversampling);
        latencyCallback must be set. */
    ChainAudioStage (EffectsChain& chain,
                     juce::AudioProcessorValueTreeState& parameters,
                     LatencyCallback latencyCallback);
    ~ChainAudioStage();

    /** Builds the oversamplers anew, sizes every buffer for blockSize, reports the
        latency and prepares the chain for the chosen factor. */
    void prepareAudio (double sampleRate, int blockSize);

    /** The whole stage for one block, in place. When the message thread holds the
        graph, the block passes through untouched and the tap is not called. A block
        longer than prepared for is run in prepared-size pieces (its MIDI goes with the
        first). Whatever came through, a block holding a non-finite sample or one
        whose magnitude reaches overloadLevel leaves silent, and the stage and the
        nodes drop the state that led there. */
    void processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const InputTap& tap) noexcept;

    /** The current oversampler's latency in whole samples (0 before preparing). */
    int getOversamplingLatency() const noexcept;

private:
    void processStage (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const InputTap& tap) noexcept;
    void processOutputStage (const juce::AudioBuffer<float>& processed, juce::AudioBuffer<float>& output) noexcept;
    void muteIfUnsafe (juce::AudioBuffer<float>& buffer) noexcept;

    /** After a block that overloaded: resets the oversamplers and the gain and
        dry/wet ramps. With clearEffects (the block held an infinity or a NaN) the
        dry path and every effect node are cleared as well, so that no non-finite
        value stays in any filter. Allocation-free. */
    void resetAudioStage (bool clearEffects) noexcept;
    void chooseInputMode (const juce::AudioBuffer<float>& buffer, int n) noexcept;
    void reportLatencyFromAudioThread() noexcept;

    EffectsChain& chain;
    LatencyCallback latencyCallback;

    cvb::BoolParameter* bypassParameter = nullptr;
    std::atomic<float>* inputModeValue = nullptr;
    cvb::FloatParameter* inputLevelParameter = nullptr;
    cvb::FloatParameter* outputLevelParameter = nullptr;
    cvb::FloatParameter* dryWetParameter = nullptr;

    OversamplingSelector oversampling;
    std::atomic<int> oversamplingIndex { 0 };
    int previousOversamplingIndex = 0;

    juce::AudioBuffer<float> modeBuffer;
    juce::dsp::AudioBlock<float> oversampledBlock;
    juce::dsp::Gain<float> inputGain, outputGain;
    float wetProportion = 1.0f, previousWetProportion = 1.0f;
    juce::AudioBuffer<float> dryBuffer;
    cvb::CrossfadingDelayLine dryDelay { maxDelaySamples };
    juce::AudioBuffer<float> bypassCopy;
    juce::MidiBuffer oversampledMidi;
    int processingChannels = 2;
    juce::MidiBuffer noMidi;
    int preparedBlockSize = 0;
    bool prepared = false;

    cvb::DeferredAction jobs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChainAudioStage)
};

} // namespace pdb
