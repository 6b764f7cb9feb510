/*
 * Copies a font face's Unicode character map into merged ranges, so that later questions need
 * neither FreeType nor the font. read and readFile differ just in the callback that opens the
 * face; readWith does the rest, from starting the library to closing it. contains then searches
 * the ranges by halving.
 */
#include "look/CharacterMap.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace cmn
{

CharacterMap CharacterMap::readWith (const std::function<int (FT_LibraryRec_*, FT_FaceRec_**)>& open)
{
    // The library object belongs to this one call, so simultaneous reads share no FreeType state.
    FT_Library library = nullptr;

    if (FT_Init_FreeType (&library) != 0)
        return {};

    Ranges ranges;
    int count = 0;
    float em = 1.0f;
    FT_Face face = nullptr;

    if (open (library, &face) == 0 && face != nullptr)
    {
        // FreeType picks a Unicode character map when the face has one; a face
        // without one has no characters we could ask for.
        if (face->charmap != nullptr && face->charmap->encoding == FT_ENCODING_UNICODE)
        {
            FT_UInt glyph = 0;

            // The walk ends on glyph 0 and not on character 0, because 0 may be a mapped
            // character.
            for (auto c = FT_Get_First_Char (face, &glyph); glyph != 0; c = FT_Get_Next_Char (face, c, &glyph))
            {
                const auto character = static_cast<juce::juce_wchar> (c);

                // A character that follows directly on the last range extends it: 65, 66, 67, 97
                // become (65, 67) and (97, 97), with a count of 4.
                if (! ranges.empty() && ranges.back().second + 1 == character)
                    ranges.back().second = character;
                else if (ranges.empty() || ranges.back().second < character)
                    ranges.emplace_back (character, character);
                else
                    continue;  // FreeType walks upwards; anything else would break the order

                ++count;
            }
        }

        // The descender is normally negative, so subtracting it adds the depth below the baseline:
        // 2048 units per em with 1900 and -500 give 2048 / 2400, about 0.85.
        const auto height = (float) face->ascender - (float) face->descender;

        if (face->units_per_EM > 0 && height > 0.0f)
            em = (float) face->units_per_EM / height;

        // The face goes before its library, since FT_Done_FreeType would destroy it too and leave
        // the pointer dangling.
        FT_Done_Face (face);
    }

    FT_Done_FreeType (library);
    return { std::move (ranges), count, em };
}

CharacterMap CharacterMap::read (const void* data, size_t numBytes, int faceIndex)
{
    if (data == nullptr || numBytes == 0 || faceIndex < 0)
        return {};

    return readWith ([&] (FT_Library library, FT_Face* face)
    {
        // FreeType reads from the caller's bytes without copying them. They need to last only
        // until read returns, as readWith closes the face before that.
        return (int) FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data),
                                         (FT_Long) numBytes, faceIndex, face);
    });
}

CharacterMap CharacterMap::readFile (const juce::File& file, int faceIndex)
{
    if (! file.existsAsFile() || faceIndex < 0)
        return {};

    return readWith ([&] (FT_Library library, FT_Face* face)
    {
        return (int) FT_New_Face (library, file.getFullPathName().toRawUTF8(), faceIndex,
                                  face);
    });
}

bool CharacterMap::contains (juce::juce_wchar character) const noexcept
{
    // The first range that ends at or after the character.
    const auto it = std::lower_bound (ranges.begin(), ranges.end(), character,
                                      [] (const auto& range, juce::juce_wchar c) { return range.second < c; });
    // With (65, 67) and (97, 97), 80 finds the second range, which starts too late, so the answer
    // is false.
    return it != ranges.end() && it->first <= character;
}

} // namespace cmn
