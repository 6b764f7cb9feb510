#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

/**
    The product's embedded resources, by id: 1 is the factory "Default" preset
    document (XML text); 2, 3 and 5 the bypass switch, lamp and knob film strips;
    6 the compact-view plate; 7 and 8 licence texts; 9 the icon font.
*/
namespace EmbeddedResourceIds
{
constexpr int defaultPreset = 1;
constexpr int bypassSwitchStrip = 2;
constexpr int lampStrip = 3;
constexpr int knobStrip = 5;
constexpr int compactPlate = 6;
constexpr int productLicence = 8;
constexpr int iconFont = 9;
constexpr int pedalFace = 11;
constexpr int emblem = 12;
}

/** Fills out with the expanded bytes of the product resource id (1 to 9).
    A raw resource (an image) replaces the block's content with exactly its
    bytes. A compressed one enlarges the block to the expanded length when it is
    smaller (a larger block keeps its size and its bytes past that length) and
    is inflated into its start; a damaged stream is not reported. Ids the
    product does not carry leave the block untouched. Any thread. */
void getEmbeddedResource (int id, juce::MemoryBlock& out);

namespace cmn
{

/** Fills out with the expanded bytes of a framework resource (ids 1 to 12 and
    64008 to 64045; ids 1 to 9 are the product's). Returns true when the whole
    resource was delivered; false for an unknown id (the block is then left
    untouched) or a stream that inflated short. Any thread. */
bool getResource (int id, juce::MemoryBlock& out);

/** The stored bytes of a framework resource, as embedded (compressed ones are
    not inflated); null for an unknown id. Ids 1 to 12 give their stored length
    in resourceStoredSizes. */
const void* getResourceData (int id);

/** Lengths of resources 1 to 12, indexed by id - 1: as expanded and as stored.
    Equal lengths mean a resource stored raw. */
constexpr int numNumberedResources = 12;
extern const std::array<std::uint32_t, numNumberedResources> resourceExpandedSizes;
extern const std::array<std::uint32_t, numNumberedResources> resourceStoredSizes;

} // namespace cmn
