#pragma once

#include "processor/FloatParameter.h"
#include "processor/FloatTolerance.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

namespace cvb
{

/**
    A parameter-driven value, mapped through a function and smoothed linearly,
    rendered once per block into a per-sample buffer. The source is either a raw
    parameter value (an atomic of a parameter tree) or a cvb::FloatParameter read
    through getModulatedValue; the atomic is tried first.

    Owner's prepare order: setRampLength, reset, setMapping, then prepare with the
    new block size and rate (which re-reads the source through the new mapping).
*/
template <typename FloatType, typename SmoothingType = juce::ValueSmoothingTypes::Linear>
class SmoothedBufferValue
{
    static_assert (std::is_same_v<SmoothingType, juce::ValueSmoothingTypes::Linear>,
                   "only linear smoothing is provided");

public:
    using Mapping = std::function<FloatType (FloatType)>;

    SmoothedBufferValue() = default;

    void setSource (const std::atomic<float>* rawValue) noexcept   { atomicSource = rawValue; }
    void setSource (const FloatParameter* parameter) noexcept      { parameterSource = parameter; }

    /** Installs the mapping from the source's value to the smoothed quantity. */
    void setMapping (Mapping newMapping) { mapping = std::move (newMapping); }

    /** Sets the ramp length in seconds; the steps to target follow from the present
        sample rate, and any ramp under way ends at its target. */
    void setRampLength (double seconds) noexcept
    {
        rampLengthSeconds = seconds;
        stepsToTarget = (int) std::floor (sampleRate * rampLengthSeconds);
        current = target;
        countdown = 0;
    }

    /** Reads and maps the source and jumps there: no ramp under way afterwards. */
    void reset()
    {
        current = target = mapping (readSource (current));
        countdown = 0;
        smoothing = false;
    }

    /** Sizes the per-sample buffer (allocates on growth), takes the rate, then resets. */
    void prepare (int blockSize, double newSampleRate)
    {
        sampleRate = newSampleRate;
        buffer.resize ((size_t) juce::jmax (0, blockSize), FloatType (0));
        stepsToTarget = (int) std::floor (sampleRate * rampLengthSeconds);
        current = target;
        countdown = 0;
        reset();
    }

    /** Renders numSamples values (no more than the prepared block size) into the buffer. */
    void process (int numSamples) noexcept
    {
        if (atomicSource == nullptr && parameterSource == nullptr)
            return;

        const auto v = mapping (readSource (current));

        if (! isSameValue (v, target))
        {
            if (stepsToTarget >= 1)
            {
                target = v;
                countdown = stepsToTarget;
                step = (target - current) / (FloatType) countdown;
            }
            else
            {
                current = target = v;
                countdown = 0;
            }
        }

        auto* out = buffer.data();

        if (countdown < 1)
        {
            smoothing = false;
            juce::FloatVectorOperations::fill (out, v, numSamples);
            return;
        }

        smoothing = true;
        for (int i = 0; i < numSamples; ++i)
            out[i] = nextValue();
    }

    /** True when the last rendered block was ramping (read the buffer), else read getCurrentValue. */
    bool isSmoothing() const noexcept             { return smoothing; }
    FloatType getCurrentValue() const noexcept    { return current; }
    FloatType getTargetValue() const noexcept     { return target; }
    const FloatType* getBuffer() const noexcept   { return buffer.data(); }
    double getSampleRate() const noexcept         { return sampleRate; }

private:
    FloatType readSource (FloatType fallback) const noexcept
    {
        if (atomicSource != nullptr)
            return (FloatType) atomicSource->load (std::memory_order_relaxed);
        if (parameterSource != nullptr)
            return (FloatType) parameterSource->getModulatedValue();
        return fallback;
    }

    FloatType nextValue() noexcept
    {
        if (countdown <= 0)
            return target;
        --countdown;
        if (countdown > 0)
            current += step;
        else
            current = target;
        return current;
    }

    Mapping mapping = [] (FloatType x) { return x; };
    std::vector<FloatType> buffer;
    FloatType current {}, target {};
    int countdown = 0;
    FloatType step {};
    int stepsToTarget = 0;
    bool smoothing = false;
    const std::atomic<float>* atomicSource = nullptr;
    const FloatParameter* parameterSource = nullptr;
    double sampleRate = 48000.0;
    double rampLengthSeconds = 0.0;
};

} // namespace cvb
