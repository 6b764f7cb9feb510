#pragma once

#include "processor/MultiChannelBuffer.h"
#include "processor/DelayLineBase.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace cvb
{

template <typename SampleType, typename InterpolationType, typename DelayType>
class DelayLine;

/**
    A whole-sample delay line. Every sample is stored twice, at its write position
    and totalSize positions later, so a read never wraps and needs no modulo.

    Channels at or above the prepared channel count are ignored: pushes to them do
    nothing, pops give 0, and process leaves such channels of a block as they are.
    The delay may be set from another thread while blocks run.
*/
template <>
class DelayLine<float, DelayLineInterpolationTypes::None, float> final : public DelayLineBase<float, float>
{
public:
    /** A line holding delays of 0 to maximumDelayInSamples samples. */
    explicit DelayLine (int maximumDelayInSamples = 1024)
        : totalSize (juce::jmax (1, maximumDelayInSamples + 1))
    {
    }

    ~DelayLine() override = default;

    void setDelay (float newDelay) noexcept override
    {
        const auto upper = (float) (totalSize - 1);
        const float clamped = newDelay < 0.0f ? 0.0f : (newDelay > upper ? upper : newDelay);
        const auto whole = (int) std::floor (clamped);
        delay.store (clamped, std::memory_order_relaxed);
        delayFrac = clamped - (float) whole;
        delayInt.store (whole, std::memory_order_release);
    }

    float getDelay() const noexcept override { return delay.load (std::memory_order_relaxed); }

    /** The number of positions per channel: the maximum delay + 1. */
    int getTotalSize() const noexcept { return totalSize; }
    int getNumChannels() const noexcept { return (int) writePos.size(); }

    void prepare (const juce::dsp::ProcessSpec& spec) override
    {
        const auto channels = (int) juce::jlimit<juce::uint32> (1, MultiChannelBuffer::maxChannels, spec.numChannels);
        store.setSize (channels, 2 * totalSize);
        interpolationState.assign ((size_t) channels, 0.0f);
        writePos.assign ((size_t) channels, 0);
        readPos.assign ((size_t) channels, 0);
        channelData.resize ((size_t) channels);
        for (int ch = 0; ch < channels; ++ch)
            channelData[(size_t) ch] = store.getWritePointer (ch);
    }

    void releaseStorage() override
    {
        store.setSize (0, 0);
        interpolationState.clear();
        writePos.clear();
        readPos.clear();
        channelData.clear();
    }

    void reset() noexcept override
    {
        std::fill (writePos.begin(), writePos.end(), 0);
        std::fill (readPos.begin(), readPos.end(), 0);
        std::fill (interpolationState.begin(), interpolationState.end(), 0.0f);
        store.clear();
    }

    void pushSample (int channel, float sample) noexcept override
    {
        if (! hasChannel (channel))
            return;
        auto& w = writePos[(size_t) channel];
        auto* data = channelData[(size_t) channel];
        data[w] = sample;
        data[w + totalSize] = sample;
        w = (w == 0) ? totalSize - 1 : w - 1;
    }

    float popSample (int channel) noexcept override
    {
        if (! hasChannel (channel))
            return 0.0f;
        const float result = channelData[(size_t) channel][readPos[(size_t) channel] + delayInt.load (std::memory_order_acquire)];
        updateReadPointer (channel);
        return result;
    }

    float popSample (int channel, float delayInSamples, bool updateReadPosition) noexcept override
    {
        setDelay (delayInSamples);
        if (! hasChannel (channel))
            return 0.0f;
        const float result = channelData[(size_t) channel][readPos[(size_t) channel] + delayInt.load (std::memory_order_acquire)];
        if (updateReadPosition)
            updateReadPointer (channel);
        return result;
    }

    /** The sample pushed delayInSamples pushes before the latest one (0: the latest),
        clamped to what the line holds, without moving the line: call it between a push
        and the pop or updateReadPointer that follows it. */
    float readSample (int channel, int delayInSamples) const noexcept
    {
        if (! hasChannel (channel))
            return 0.0f;
        const auto d = juce::jlimit (0, totalSize - 1, delayInSamples);
        return channelData[(size_t) channel][readPos[(size_t) channel] + d];
    }

    void updateReadPointer (int channel) noexcept override
    {
        if (! hasChannel (channel))
            return;
        auto& r = readPos[(size_t) channel];
        r = (r - 1 > 0) ? r - 1 : r - 1 + totalSize;
    }

    /** Runs a block through the line in place (push, then pop, per sample). A bypassed
        context copies input to output and leaves the line untouched. */
    void process (const juce::dsp::ProcessContextReplacing<float>& context) noexcept
    {
        const auto& input = context.getInputBlock();
        auto& output = context.getOutputBlock();

        if (context.isBypassed)
        {
            if (input != output)
            {
                const auto channels = juce::jmin (input.getNumChannels(), output.getNumChannels());
                const auto samples = juce::jmin (input.getNumSamples(), output.getNumSamples());
                output.getSubsetChannelBlock (0, channels).getSubBlock (0, samples)
                    .copyFrom (input.getSubsetChannelBlock (0, channels).getSubBlock (0, samples));
            }
            return;
        }

        const auto channels = juce::jmin ((int) output.getNumChannels(), getNumChannels());
        const auto samples = (int) output.getNumSamples();
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = input.getChannelPointer ((size_t) ch);
            float* out = output.getChannelPointer ((size_t) ch);
            for (int i = 0; i < samples; ++i)
            {
                pushSample (ch, in[i]);
                out[i] = popSample (ch);
            }
        }
    }

private:
    bool hasChannel (int channel) const noexcept { return juce::isPositiveAndBelow (channel, (int) writePos.size()); }

    MultiChannelBuffer store;
    std::vector<float> interpolationState;
    std::vector<int> writePos;
    std::vector<int> readPos;
    std::vector<float*> channelData;
    std::atomic<float> delay { 0.0f };
    float delayFrac = 0.0f;
    std::atomic<int> delayInt { 0 };
    int totalSize;
};

} // namespace cvb
