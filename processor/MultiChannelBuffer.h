#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>

namespace cvb
{

/**
    Several channels of floats in one 16-byte-aligned block. Each channel's run is
    padded to a multiple of 4 samples so that every channel starts aligned. Storage
    only grows, so resizing to sizes already seen allocates nothing.
*/
class MultiChannelBuffer
{
public:
    static constexpr int maxChannels = 32;

    MultiChannelBuffer() = default;
    ~MultiChannelBuffer();

    MultiChannelBuffer (MultiChannelBuffer&& other) noexcept;
    MultiChannelBuffer& operator= (MultiChannelBuffer&& other) noexcept;

    /** Lays the buffer out anew for max(numChannels, 1) channels (at most 32) of
        max(numSamples, 0) samples, all zero, and marks it clear. Earlier contents are lost.
        Throws std::bad_alloc when the storage cannot grow. */
    void setSize (int numChannels, int numSamples);

    int getNumChannels() const noexcept { return numChannels; }
    int getNumSamples() const noexcept  { return numSamples; }

    /** Samples between the starts of two channels: the sample count rounded up to 4. */
    int getChannelStride() const noexcept { return stride; }

    /** True while every sample is known to be zero. Whoever writes into the buffer clears it. */
    bool isClear() const noexcept              { return clearFlag; }
    void setClear (bool shouldBeClear) noexcept { clearFlag = shouldBeClear; }

    /** Zeroes every channel and marks the buffer clear. */
    void clear() noexcept;

    float* getWritePointer (int channel) noexcept             { return channels[(size_t) channel]; }
    const float* getReadPointer (int channel) const noexcept  { return channels[(size_t) channel]; }
    float* const* getArrayOfWritePointers() noexcept          { return channels.data(); }

    /** Floats the storage can hold without growing. */
    size_t getCapacity() const noexcept { return capacity; }

private:
    void release() noexcept;

    float* storage = nullptr;
    size_t capacity = 0;
    int numChannels = 0, numSamples = 0, stride = 0;
    bool clearFlag = true;
    std::array<float*, maxChannels> channels {};

    JUCE_DECLARE_NON_COPYABLE (MultiChannelBuffer)
};

} // namespace cvb
