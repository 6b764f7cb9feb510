#pragma once

#include "look/CharacterMap.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>

// fontconfig's configuration type (FcConfig).
struct _FcConfig;

namespace cmn
{

/**
    A typeface that draws each character with the embedded face it wraps when
    that face has a glyph for it, and otherwise with a system face that has
    one: Chinese, Japanese and Korean names would else be drawn as boxes,
    because JUCE 7 on Linux draws every character with the one face it is
    given.

    Glyph numbers are character codes, as in JUCE's Linux faces, so the face
    behind a glyph is found again from its character map. Text that the
    embedded face covers entirely is measured, laid out and drawn by that face
    alone, exactly as without the wrapper; a run of other characters is drawn
    by the system face scaled to the same em size, sitting on the same
    baseline. Widths, glyph positions and so every ellipsis and fitted line
    come from the same runs as the drawing. Scripts that need shaping or run
    from right to left are not handled: their characters are drawn one by one,
    left to right.

    The system face is chosen once per process through fontconfig
    (locateSystemFace) and loaded with the fonts that use it (loadSystemFace);
    nothing here asks fontconfig while painting.
*/
class FallbackTypeface final : public juce::Typeface
{
public:
    /** A face with the characters it has glyphs for. */
    struct Face
    {
        juce::Typeface::Ptr typeface;
        CharacterMap characters;
    };

    /** Where fontconfig found the system face. */
    struct Location
    {
        juce::File file;
        int index = 0;         ///< the face's index within a collection file
        juce::String family;
        juce::String style;
    };

    /** Wraps primary, whose glyphs are the characters in primaryCharacters;
        fallback draws what it has of the rest. */
    FallbackTypeface (juce::Typeface::Ptr primary, CharacterMap primaryCharacters, std::shared_ptr<const Face> fallback);

    /** The scalable system face that has the most of the Chinese, Japanese and
        Korean probe characters, as a sans-serif face, in fontconfig's order;
        none when no face has any. config null: the system's configuration, and
        the answer is kept for the rest of the process. Message thread. */
    static std::optional<Location> locateSystemFace (_FcConfig* config = nullptr);

    /** The face at the location, or null when it cannot be read. */
    static std::shared_ptr<const Face> loadFace (const Location& location);

    /** loadFace of locateSystemFace(): null when the system has no such face. */
    static std::shared_ptr<const Face> loadSystemFace();

    /** The face that draws the character: the wrapped one when it has it or
        the fallback lacks it too, else the fallback. */
    juce::Typeface::Ptr faceFor (juce::juce_wchar character) const noexcept;

    /** True when one of the two faces has a glyph for the character. */
    bool hasGlyph (juce::juce_wchar character) const noexcept;

    juce::Typeface::Ptr getPrimary() const noexcept { return primary; }
    const std::shared_ptr<const Face>& getFallback() const noexcept { return fallback; }

    //==============================================================================
    bool isSuitableForFont (const juce::Font& font) const override { return primary->isSuitableForFont (font); }
    float getAscent() const override { return primary->getAscent(); }
    float getDescent() const override { return primary->getDescent(); }
    float getHeightToPointsFactor() const override { return primary->getHeightToPointsFactor(); }
    bool isHinted() const override { return primary->isHinted(); }
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                           float fontHeight) override;

private:
    bool drawsWithFallback (juce::juce_wchar character) const noexcept;
    bool primaryCoversAll (const juce::String& text) const noexcept;

    juce::Typeface::Ptr primary;
    CharacterMap primaryCharacters;
    std::shared_ptr<const Face> fallback;
    float fallbackScale = 1.0f;  ///< the fallback's outlines and advances, to the wrapped face's em size

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FallbackTypeface)
};

} // namespace cmn
