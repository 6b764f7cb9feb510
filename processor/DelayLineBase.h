#pragma once

#include <juce_dsp/juce_dsp.h>

namespace cvb
{

/** Interpolation kinds of cvb::DelayLine; only whole-sample delays are provided. */
namespace DelayLineInterpolationTypes
{
struct None {};
} // namespace DelayLineInterpolationTypes

/** The interface of a delay line for latency compensation. */
template <typename SampleType, typename DelayType>
class DelayLineBase
{
public:
    virtual ~DelayLineBase() = default;

    /** Sets the delay in samples, clamped to what the line holds. */
    virtual void setDelay (DelayType delayInSamples) noexcept = 0;
    virtual DelayType getDelay() const noexcept = 0;

    /** Allocates storage for the given channel count; the history becomes silent. */
    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;
    /** Frees the storage; prepare again before use. */
    virtual void releaseStorage() = 0;
    /** Silences the history. */
    virtual void reset() noexcept = 0;

    virtual void pushSample (int channel, SampleType sample) noexcept = 0;
    virtual SampleType popSample (int channel) noexcept = 0;
    virtual SampleType popSample (int channel, DelayType delayInSamples, bool updateReadPointer) noexcept = 0;
    virtual void updateReadPointer (int channel) noexcept = 0;
};

} // namespace cvb
