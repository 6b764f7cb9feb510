/*
 * Finds a width by walking the fonts met so far, then looking the text's hash up in that font's
 * map, and measures with JUCE only when either misses.
 */
#include "app/settings/CachedFontStringWidth.h"

#include <cmath>

namespace cmn
{

CachedFontStringWidth::~CachedFontStringWidth()
{
    if (instance == this)
        instance = nullptr;
}

std::uint32_t CachedFontStringWidth::hashText (const juce::String& text)
{
    constexpr std::uint32_t offsetBasis = 2166136261u;
    constexpr std::uint32_t prime = 16777619u;

    auto h = offsetBasis;
    // The cast through signed char makes the sign extension the same on every platform: byte 0xC3
    // enters as 0xFFFFFFC3.
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
        h = (h ^ (std::uint32_t) (std::int32_t) (signed char) *p) * prime;
    return h;
}

float CachedFontStringWidth::getStringWidth (const juce::Font& font, const juce::String& text)
{
    if (instance == nullptr)
        instance = new CachedFontStringWidth();
    return instance->lookUp (font, text);
}

float CachedFontStringWidth::lookUp (const juce::Font& font, const juce::String& text)
{
    const auto h = hashText (text);

    for (auto& entry : entries)
    {
        if (entry.font == font)
        {
            if (auto found = entry.widths.find (h); found != entry.widths.end())
                return found->second.width;

            const auto width = font.getStringWidthFloat (text);
            entry.widths.emplace (h, Record { h, width });
            return width;
        }
    }

    // The rounded width is stored as well as returned: a first text measuring 41.2 gives 42 on
    // later calls too.
    const auto width = std::ceil (font.getStringWidthFloat (text));
    entries.push_back ({ font, { { h, Record { h, width } } } });
    return width;
}

} // namespace cmn
