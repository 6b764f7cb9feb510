/*
 * Finds embedded blobs by id in a constant table and hands them out as expanded bytes or as a
 * pointer to the stored ones. Both copying functions search the table, then compare the blob's two
 * lengths to choose between a plain copy and a zlib inflate. They differ in the ids they accept
 * and in whether a short inflate is reported.
 */
#include "resources/EmbeddedResources.h"

#include "resources/ResourceTable.h"

#include <algorithm>

namespace
{

constexpr int lastProductId = 9;

const resources::Blob* findBlob (int id)
{
    const auto* begin = resources::idTable;
    const auto* end = resources::idTable + resources::idTableSize;
    // The search needs idTable in ascending id order. An absent id stops at the next larger entry
    // or at end, so the end test must come first: 4 sought between 3 and 5 lands on 5 and gives
    // null.
    const auto* found = std::lower_bound (begin, end, id,
                                          [] (const resources::IdEntry& e, int wanted) { return e.id < wanted; });

    return found != end && found->id == id ? &found->blob : nullptr;
}

bool isRaw (const resources::Blob& blob)
{
    return blob.storedSize == blob.expandedSize;
}

// Inflates straight from the stored bytes into the start of out, which is
// enlarged to the expanded length when it is smaller. Returns the bytes read.
int inflateInto (const resources::Blob& blob, juce::MemoryBlock& out)
{
    if (out.getSize() < blob.expandedSize)
        out.setSize (blob.expandedSize, false);

    // Neither stream takes ownership: this one reads the blob in place and the inflater refers to
    // it, so it must be declared first to outlive the inflater.
    juce::MemoryInputStream stored (blob.data, blob.storedSize, false);
    juce::GZIPDecompressorInputStream inflater (&stored, false,
                                                juce::GZIPDecompressorInputStream::zlibFormat,
                                                static_cast<juce::int64> (blob.expandedSize));
    return inflater.read (out.getData(), static_cast<int> (blob.expandedSize));
}

// The member pointer picks which length to collect. Id 12 fills slot 11, and an id without a table
// entry keeps 0.
std::array<std::uint32_t, cmn::numNumberedResources> numberedSizes (std::uint32_t resources::Blob::*length)
{
    std::array<std::uint32_t, cmn::numNumberedResources> sizes {};

    for (int id = 1; id <= cmn::numNumberedResources; ++id)
        if (const auto* blob = findBlob (id))
            sizes[(size_t) id - 1] = blob->*length;

    return sizes;
}

bool isFrameworkId (int id)
{
    return (id >= 1 && id <= cmn::numNumberedResources) || (id >= 64008 && id <= 64045);
}

} // namespace

void getEmbeddedResource (int id, juce::MemoryBlock& out)
{
    if (id < 1 || id > lastProductId)
        return;

    const auto* blob = findBlob (id);

    if (blob == nullptr)
        return;

    if (isRaw (*blob))
        out.replaceAll (blob->data, blob->storedSize);
    else
        inflateInto (*blob, out);
}

namespace cmn
{

// Filled from the generated table while the program starts; the table itself
// is constant data and needs no initialisation of its own.
const std::array<std::uint32_t, numNumberedResources> resourceExpandedSizes = numberedSizes (&resources::Blob::expandedSize);
const std::array<std::uint32_t, numNumberedResources> resourceStoredSizes = numberedSizes (&resources::Blob::storedSize);

bool getResource (int id, juce::MemoryBlock& out)
{
    const auto* blob = isFrameworkId (id) ? findBlob (id) : nullptr;

    if (blob == nullptr)
        return false;

    // When a short stream gives false, out may already be enlarged and partly overwritten.
    if (! isRaw (*blob))
        return inflateInto (*blob, out) == static_cast<int> (blob->expandedSize);

    if (blob->storedSize == 0)
        out.reset();
    else
        out.replaceAll (blob->data, blob->storedSize);

    return true;
}

const void* getResourceData (int id)
{
    const auto* blob = isFrameworkId (id) ? findBlob (id) : nullptr;
    return blob != nullptr ? blob->data : nullptr;
}

} // namespace cmn
