/*
 * Finds the static record for an id and writes that resource's bytes into the caller's block. The
 * record's two sizes decide whether the bytes are copied or inflated from zlib data.
 */
#include "look/EmbeddedResources.h"

#include "resources/PresetResources.h"

namespace
{

struct StoredResource
{
    const unsigned char* data;
    size_t storedSize;
    size_t expandedSize;
};

const StoredResource* findResource (int id)
{
    static const StoredResource defaultPreset { mudhowl::resources::defaultPresetZlib,
                                                mudhowl::resources::defaultPresetZlibSize,
                                                mudhowl::resources::defaultPresetExpandedSize };

    switch (id)
    {
        case EmbeddedResourceIds::defaultPreset: return &defaultPreset;
        default: return nullptr;
    }
}

} // namespace

void getEmbeddedResource (int id, juce::MemoryBlock& out)
{
    const auto* resource = findResource (id);

    if (resource == nullptr)
        return;

    // Equal sizes mark uncompressed data: 500 and 500 copies the bytes and makes the block exactly
    // 500 long, while 200 and 500 goes on to inflate.
    if (resource->storedSize == resource->expandedSize)
    {
        out.replaceAll (resource->data, resource->storedSize);
        return;
    }

    if (out.getSize() < resource->expandedSize)
        out.setSize (resource->expandedSize, false);

    // Reads the static bytes in place; the inflater only borrows this stream, so it must be
    // declared first.
    juce::MemoryInputStream stored (resource->data, resource->storedSize, false);
    juce::GZIPDecompressorInputStream inflater (&stored, false,
                                                juce::GZIPDecompressorInputStream::zlibFormat,
                                                static_cast<juce::int64> (resource->expandedSize));
    inflater.read (out.getData(), static_cast<int> (resource->expandedSize));
}
