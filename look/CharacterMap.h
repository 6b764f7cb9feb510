#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

// FreeType's library and face records, which FT_Library and FT_Face point to.
struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace cmn
{

/**
    Which characters a font face has glyphs for, read from its character map
    with FreeType: a character it maps to glyph 0 (the missing glyph, .notdef)
    is not contained.

    JUCE cannot tell: its Linux faces draw the missing glyph, a box, for every
    character the face lacks. An immutable value, safe to read on any thread.
*/
class CharacterMap
{
public:
    /** Contains nothing. */
    CharacterMap() = default;

    /** The map of face faceIndex of a font file held in memory (TrueType,
        OpenType or a collection); empty when FreeType cannot read it. */
    static CharacterMap read (const void* data, size_t numBytes, int faceIndex);

    /** The map of face faceIndex of a font file; empty when FreeType cannot
        read it. */
    static CharacterMap readFile (const juce::File& file, int faceIndex);

    /** True when the face maps the character to a glyph other than glyph 0. */
    bool contains (juce::juce_wchar character) const noexcept;

    /** The number of characters contained. */
    int size() const noexcept { return numCharacters; }

    bool isEmpty() const noexcept { return ranges.empty(); }

    /** The face's em square as a fraction of the height JUCE scales a face to
        (ascender minus descender); 1 when nothing was read. Drawing two faces
        at the same em size needs it. */
    float getEmPerHeight() const noexcept { return emPerHeight; }

    /** Sorted, disjoint, inclusive ranges of code points. */
    using Ranges = std::vector<std::pair<juce::juce_wchar, juce::juce_wchar>>;

private:
    CharacterMap (Ranges r, int count, float em) : ranges (std::move (r)), numCharacters (count), emPerHeight (em) {}
    static CharacterMap readWith (const std::function<int (FT_LibraryRec_*, FT_FaceRec_**)>& open);

    // Sorted, disjoint, inclusive ranges of code points.
    Ranges ranges;
    int numCharacters = 0;
    float emPerHeight = 1.0f;
};

} // namespace cmn
