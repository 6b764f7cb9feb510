#include "look/Fonts.h"

#include "look/SharedInstanceCache.h"
#include "resources/EmbeddedResources.h"
#include "resources/ResourceTable.h"

namespace cmn
{

namespace
{

juce::Typeface::Ptr loadBlob (const resources::Blob& blob)
{
    return loadCompressedTypeface (blob.data, blob.storedSize, blob.expandedSize);
}

} // namespace

Fonts* Fonts::instance = nullptr;

Fonts::~Fonts()
{
    if (instance == this)
        instance = nullptr;
}

std::shared_ptr<Fonts> Fonts::acquireShared()
{
    static SharedInstanceCache<Fonts> cache;
    return cache.getOrCreate ([] { return load(); });
}

std::shared_ptr<Fonts> Fonts::load()
{
    std::shared_ptr<Fonts> fonts (new Fonts());

    // Room in the cache of faces JUCE looks up by name, for the system faces
    // text may still ask for.
    juce::Typeface::setTypefaceCacheSize (8);

    fonts->slots[interRegular] = loadBlob (resources::interRegular);
    fonts->slots[defaultFace] = fonts->slots[interRegular];

    {
        juce::MemoryBlock iconData;
        getEmbeddedResource (EmbeddedResourceIds::iconFont, iconData);

        if (! iconData.isEmpty())
            fonts->slots[iconFont] = juce::Typeface::createSystemTypefaceFor (iconData.getData(), iconData.getSize());
    }

    fonts->slots[interBold] = loadBlob (resources::interBold);
    fonts->slots[interSemiBold] = loadBlob (resources::interSemiBold);
    fonts->slots[interTabular] = loadBlob (resources::interTabular);

    instance = fonts.get();
    return fonts;
}

juce::Font Fonts::fontOnSlot (Slot slot)
{
    if (instance != nullptr)
        if (auto face = instance->slots[(size_t) slot])
            return juce::Font (face);

    return {};
}

juce::Font Fonts::getFont (int weight)
{
    switch (weight)
    {
        case 0: return fontOnSlot (defaultFace);
        case 1: return fontOnSlot (interBold);
        case 2: return fontOnSlot (interSemiBold);
        default: return {};
    }
}

juce::Typeface::Ptr loadCompressedTypeface (const void* data, std::uint32_t storedSize, std::uint32_t expandedSize)
{
    if (data == nullptr || expandedSize == 0)
        return {};

    juce::MemoryInputStream stored (data, storedSize, false);
    juce::GZIPDecompressorInputStream inflater (&stored, false,
                                                juce::GZIPDecompressorInputStream::zlibFormat,
                                                static_cast<juce::int64> (expandedSize));

    juce::HeapBlock<char> buffer (expandedSize);
    const auto read = inflater.read (buffer.get(), static_cast<int> (expandedSize));

    if (static_cast<std::uint32_t> (read) != expandedSize)
        return {};

    return juce::Typeface::createSystemTypefaceFor (buffer.get(), expandedSize);
}

} // namespace cmn
