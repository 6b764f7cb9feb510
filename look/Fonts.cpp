/*
 * Turns the fonts embedded in the program into typefaces and hands out fonts built on them. The
 * Inter faces are inflated from zlib streams and, when the system has a fallback face and the
 * character map can be read, wrapped to draw with it; the icon font arrives through a separate
 * resource call. acquireShared goes through a cache to load, which fills the slots and only then
 * sets the static instance that getFont and fontOnSlot read. A face that fails to load leaves its
 * slot empty and the rest usable.
 */
#include "look/Fonts.h"

#include "look/FallbackTypeface.h"
#include "look/SharedInstanceCache.h"
#include "resources/EmbeddedResources.h"
#include "resources/ResourceTable.h"

namespace cmn
{

namespace
{

/** The font file in a zlib stream: empty unless the stream inflates to
    exactly expandedSize bytes. The compressed bytes are read in place. */
juce::MemoryBlock inflate (const void* data, std::uint32_t storedSize, std::uint32_t expandedSize)
{
    if (data == nullptr || expandedSize == 0)
        return {};

    juce::MemoryInputStream stored (data, storedSize, false);
    juce::GZIPDecompressorInputStream inflater (&stored, false,
                                                juce::GZIPDecompressorInputStream::zlibFormat,
                                                static_cast<juce::int64> (expandedSize));

    juce::MemoryBlock buffer (expandedSize);
    const auto read = inflater.read (buffer.getData(), static_cast<int> (expandedSize));

    if (static_cast<std::uint32_t> (read) != expandedSize)
        return {};

    return buffer;
}

/** An embedded text face, drawing what it lacks with the system's fallback
    face when there is one. */
juce::Typeface::Ptr loadTextFace (const resources::Blob& blob,
                                  const std::shared_ptr<const FallbackTypeface::Face>& fallback)
{
    const auto file = inflate (blob.data, blob.storedSize, blob.expandedSize);

    if (file.isEmpty())
        return {};

    auto face = juce::Typeface::createSystemTypefaceFor (file.getData(), file.getSize());

    if (face == nullptr || fallback == nullptr)
        return face;

    // Read while the inflated bytes are still held, since they go when this function returns. An
    // empty map leaves the plain face unwrapped.
    auto characters = CharacterMap::read (file.getData(), file.getSize(), 0);

    if (characters.isEmpty())
        return face;

    return new FallbackTypeface (std::move (face), std::move (characters), fallback);
}

} // namespace

Fonts* Fonts::instance = nullptr;

Fonts::~Fonts()
{
    // An older set may be destroyed after a newer one was loaded; the test keeps it from clearing
    // the newer one's pointer.
    if (instance == this)
        instance = nullptr;
}

std::shared_ptr<Fonts> Fonts::acquireShared()
{
    static SharedInstanceCache<Fonts> cache;
    // The lambda has this member's access to the private load, which the cache lacks.
    return cache.getOrCreate ([] { return load(); });
}

std::shared_ptr<Fonts> Fonts::load()
{
    std::shared_ptr<Fonts> fonts (new Fonts());

    // Room in the cache of faces JUCE looks up by name, for the system faces
    // text may still ask for.
    juce::Typeface::setTypefaceCacheSize (8);

    const auto fallback = FallbackTypeface::loadSystemFace();

    fonts->slots[interRegular] = loadTextFace (resources::interRegular, fallback);
    // Both slots share one typeface at first. setDefaultFace replaces slot 0 alone, so
    // interRegular keeps Inter.
    fonts->slots[defaultFace] = fonts->slots[interRegular];

    {
        juce::MemoryBlock iconData;
        getEmbeddedResource (EmbeddedResourceIds::iconFont, iconData);

        if (! iconData.isEmpty())
            fonts->slots[iconFont] = juce::Typeface::createSystemTypefaceFor (iconData.getData(), iconData.getSize());
    }

    fonts->slots[interBold] = loadTextFace (resources::interBold, fallback);
    fonts->slots[interSemiBold] = loadTextFace (resources::interSemiBold, fallback);
    fonts->slots[interTabular] = loadTextFace (resources::interTabular, fallback);

    // Set once the slots are filled, so that drawing code finds no half-loaded set.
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
    // Weights are not slot numbers: weight 1 is Inter Bold, while slot 1 is Inter Regular.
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
    const auto file = inflate (data, storedSize, expandedSize);
    return file.isEmpty() ? nullptr : juce::Typeface::createSystemTypefaceFor (file.getData(), file.getSize());
}

} // namespace cmn
