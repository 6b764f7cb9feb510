#pragma once

#include <juce_core/juce_core.h>

/**
    The product's embedded resources, by id: 1 is the factory "Default" preset
    document (XML text), stored zlib-compressed and expanded on request.
*/
namespace EmbeddedResourceIds
{
constexpr int defaultPreset = 1;
}

/** Fills out with the expanded bytes of the product resource id. The block is
    enlarged to the expanded length when it is smaller (a larger block keeps its
    size and its bytes past that length) and the resource is inflated into its
    start. Ids the product does not carry leave the block untouched. Any thread. */
void getEmbeddedResource (int id, juce::MemoryBlock& out);
