#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace cmn
{

/**
    Text widths measured once per font and text, kept for the life of the
    process, for controls that measure their text on every repaint.

    A text is keyed by a 32-bit FNV-1a hash of its UTF-8 bytes, each byte read
    as a signed char (so bytes from 0x80 up enter with their 24 higher bits
    set); two texts with the same hash share one width. The first width of a
    new font is rounded up to a whole pixel, later ones are kept as measured.

    One instance, made on first use and deleted by JUCE's shutdown clean-up; a
    use after that makes a new one. Message thread only.
*/
class CachedFontStringWidth : public juce::DeletedAtShutdown
{
public:
    ~CachedFontStringWidth() override;

    /** The width of the text in the font, pixels. */
    static float getStringWidth (const juce::Font& font, const juce::String& text);

    /** The hash under which a text's width is kept. */
    static std::uint32_t hashText (const juce::String& text);

    /** The live instance, or null before first use and after shutdown. */
    static CachedFontStringWidth* getInstanceWithoutCreating() noexcept { return instance; }

    /** Number of fonts with cached widths. */
    size_t getNumFonts() const noexcept { return entries.size(); }

private:
    CachedFontStringWidth() = default;

    struct Record
    {
        std::uint32_t hash;
        float width;
    };

    struct Entry
    {
        juce::Font font;
        std::unordered_map<std::uint32_t, Record> widths;
    };

    float lookUp (const juce::Font& font, const juce::String& text);

    static inline CachedFontStringWidth* instance = nullptr;
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CachedFontStringWidth)
};

} // namespace cmn
