#pragma once

#include "processor/DelayLine.h"

#include <atomic>

namespace cvb
{

/**
    A whole-sample delay line for latency compensation whose delay moves without a
    step. A new delay is reached by a linear crossfade of crossfadeSeconds from the
    line read at the old delay to the line read at the new one; jumping would skip
    or repeat that many samples of the signal, which is heard as a click.

    setDelay may be called from any thread while blocks run; the line takes the new
    delay up at its next block. A delay set while a crossfade runs waits until that
    one has ended and is then faded to, so that the output never jumps: any number
    of changes during one crossfade cost one more crossfade, to the latest delay.

    Channels at or above the prepared count are left alone. prepare allocates;
    everything else neither allocates nor locks.
*/
class CrossfadingDelayLine
{
public:
    /** Length of the move from one delay to another. */
    static constexpr double crossfadeSeconds = 0.01;

    /** A line holding delays of 0 to maximumDelayInSamples samples. */
    explicit CrossfadingDelayLine (int maximumDelayInSamples) : line (maximumDelayInSamples) {}

    /** Sets the delay in samples (clamped to what the line holds) that the output
        moves to. Any thread. */
    void setDelay (int delayInSamples) noexcept
    {
        target.store (juce::jlimit (0, line.getTotalSize() - 1, delayInSamples), std::memory_order_relaxed);
    }

    /** The delay last set: the one the output is at or moving to. */
    int getDelay() const noexcept { return target.load (std::memory_order_relaxed); }

    /** True while the output moves from one delay to another, or a new delay waits. */
    bool isMoving() const noexcept { return fadeDone < fadeLength || to != getDelay(); }

    int getNumChannels() const noexcept { return line.getNumChannels(); }

    /** Allocates the line for the given channels and sets the crossfade's length
        for its rate. The history becomes silent and the output is at the set delay. */
    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        line.prepare (spec);
        fadeLength = juce::jmax (1, juce::roundToInt (spec.sampleRate * crossfadeSeconds));
        reset();
    }

    /** Silences the history; the output is at the set delay at once. */
    void reset() noexcept
    {
        line.reset();
        from = to = getDelay();
        fadeDone = fadeLength;
    }

    /** Runs a block through the line in place. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
    {
        auto& block = context.getOutputBlock();
        const auto channels = juce::jmin ((int) block.getNumChannels(), line.getNumChannels());
        const auto samples = (int) block.getNumSamples();
        beginBlock();
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* data = block.getChannelPointer ((size_t) ch);
            runChannel (ch, data, data, samples);
        }
        endBlock (samples);
    }

    /** Feeds a block into the line without reading it: the line keeps the latest
        input, and a crossfade moves on as if the block had been read. */
    void push (const juce::AudioBuffer<float>& input) noexcept
    {
        const auto channels = juce::jmin (input.getNumChannels(), line.getNumChannels());
        const auto samples = input.getNumSamples();
        beginBlock();
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* in = input.getReadPointer (ch);
            for (int i = 0; i < samples; ++i)
            {
                line.pushSample (ch, in[i]);
                line.updateReadPointer (ch);
            }
        }
        endBlock (samples);
    }

private:
    void beginBlock() noexcept
    {
        if (fadeDone < fadeLength)
            return;
        const auto wanted = getDelay();
        if (wanted != to)
        {
            to = wanted;
            fadeDone = 0;
        }
    }

    void endBlock (int samples) noexcept
    {
        fadeDone = juce::jmin (fadeLength, fadeDone + samples);
        if (fadeDone >= fadeLength)
            from = to;
    }

    /** One channel of a block. */
    void runChannel (int channel, const float* input, float* output, int samples) noexcept
    {
        const auto step = 1.0f / (float) fadeLength;
        for (int i = 0; i < samples; ++i)
        {
            line.pushSample (channel, input[i]);
            auto y = line.readSample (channel, to);
            if (const auto done = fadeDone + i; done < fadeLength)
            {
                const auto old = line.readSample (channel, from);
                y = old + (y - old) * (float) (done + 1) * step;
            }
            line.updateReadPointer (channel);
            output[i] = y;
        }
    }

    DelayLine<float, DelayLineInterpolationTypes::None, float> line;
    std::atomic<int> target { 0 };
    int from = 0, to = 0;
    int fadeLength = 1, fadeDone = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrossfadingDelayLine)
};

} // namespace cvb
