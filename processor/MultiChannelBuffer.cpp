/*
 * Places float channels one after another in a single aligned block and keeps a pointer to each.
 * Only setSize allocates; moving hands the block over and leaves the source empty. Channel
 * pointers fetched before a setSize must be fetched again, since the block may be replaced or
 * divided differently.
 */
#include "processor/MultiChannelBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace cvb
{

// In bytes, so four floats, which is why strides are multiples of 4.
static constexpr size_t storageAlignment = 16;

MultiChannelBuffer::~MultiChannelBuffer() { release(); }

// The member initialisers have already run, so the assignment releases a null block.
MultiChannelBuffer::MultiChannelBuffer (MultiChannelBuffer&& other) noexcept
{
    *this = std::move (other);
}

MultiChannelBuffer& MultiChannelBuffer::operator= (MultiChannelBuffer&& other) noexcept
{
    if (this != &other)
    {
        release();
        storage = std::exchange (other.storage, nullptr);
        capacity = std::exchange (other.capacity, 0);
        numChannels = std::exchange (other.numChannels, 0);
        numSamples = std::exchange (other.numSamples, 0);
        stride = std::exchange (other.stride, 0);
        clearFlag = std::exchange (other.clearFlag, true);
        channels = std::exchange (other.channels, {});
    }
    return *this;
}

// Leaves the sizes and channel pointers stale; both callers that go on using the object set them
// next.
void MultiChannelBuffer::release() noexcept
{
    std::free (storage);
    storage = nullptr;
    capacity = 0;
}

void MultiChannelBuffer::setSize (int newNumChannels, int newNumSamples)
{
    newNumChannels = juce::jlimit (1, maxChannels, newNumChannels);
    newNumSamples = juce::jmax (0, newNumSamples);
    // Rounds up to a multiple of 4: 5 samples give 8, while 8 stay 8.
    const int newStride = (newNumSamples + 3) & ~3;
    const auto required = (size_t) newNumChannels * (size_t) newStride;

    if (required > (size_t) std::numeric_limits<std::ptrdiff_t>::max() / sizeof (float))
        throw std::length_error ("vector");

    // A zero-sample buffer still gets real storage so that its channel pointers are valid.
    const auto wanted = juce::jmax (required, (size_t) 4);

    if (wanted > capacity)
    {
        // At least doubles, so a run of slowly growing sizes allocates rarely.
        const auto newCapacity = juce::jmax (capacity * 2, wanted);
        const auto bytes = ((newCapacity * sizeof (float) + storageAlignment - 1) / storageAlignment) * storageAlignment;
        auto* p = static_cast<float*> (std::aligned_alloc (storageAlignment, bytes));
        if (p == nullptr)
            throw std::bad_alloc();
        // The old block goes only once the new one exists, so a failed allocation leaves the
        // buffer unchanged.
        release();
        storage = p;
        capacity = newCapacity;
    }

    numChannels = newNumChannels;
    numSamples = newNumSamples;
    stride = newStride;
    channels.fill (nullptr);
    for (int ch = 0; ch < numChannels; ++ch)
        channels[(size_t) ch] = storage + (size_t) ch * (size_t) stride;

    std::memset (storage, 0, wanted * sizeof (float));
    clearFlag = true;
}

void MultiChannelBuffer::clear() noexcept
{
    // Covers the padding after each channel too.
    if (storage != nullptr)
        juce::FloatVectorOperations::clear (storage, numChannels * stride);
    clearFlag = true;
}

} // namespace cvb
