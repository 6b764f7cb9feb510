/*
 * Checks typefaces that draw with an embedded Inter face and turn to one system face for the
 * characters Inter lacks. The tests ask the wrapper for glyphs, offsets and outlines, and compare
 * them with the embedded face alone or with the font files' own character maps, read through
 * FreeType independently of the code under test. The shared Fonts object supplies the wrappers and
 * is held throughout each test. Private fontconfig configurations stand in for machines without a
 * suitable face.
 */
#include "look/FallbackTypeface.h"
#include "look/Fonts.h"
#include "resources/ResourceTable.h"

#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

using cmn::FallbackTypeface;
using cmn::Fonts;

namespace
{

// Between them these mix ideographs, kana and Hangul with Latin letters, spaces and punctuation,
// so one string can need both faces. The first is also the text drawn without a system face in the
// last test, and must stay one that Inter does not cover.
const char* const cjkNames[] = { "温暖的失真 夜", "ファズ", "퍼즈", "Muff 温暖 (ファズ)", "夜・퍼즈・Fuzz" };

/** A font file opened with FreeType on its own, to ask its character map
    directly. */
class FreeTypeFace
{
public:
    // FreeType does not copy the buffer, so data must outlive this object. A failure leaves face
    // null, which isOpen reports.
    FreeTypeFace (const void* data, size_t size, int index)
    {
        if (FT_Init_FreeType (&library) == 0)
            FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) size, index, &face);
    }

    FreeTypeFace (const juce::File& file, int index)
    {
        if (FT_Init_FreeType (&library) == 0)
            FT_New_Face (library, file.getFullPathName().toRawUTF8(), index, &face);
    }

    // The face goes first: closing the library also frees its faces, and FT_Done_Face would then
    // be given a dead one.
    ~FreeTypeFace()
    {
        if (face != nullptr)
            FT_Done_Face (face);
        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    bool isOpen() const { return face != nullptr; }
    // Returns 0, the missing glyph, for a character the font does not map.
    unsigned glyphIndex (juce::juce_wchar c) const { return FT_Get_Char_Index (face, (FT_ULong) c); }

private:
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// Unpacks a zlib-compressed font. Neither stream takes ownership: the first reads the blob where
// it lies, and the second must not delete the first, which is on the stack.
juce::MemoryBlock inflated (const resources::Blob& blob)
{
    juce::MemoryInputStream stored (blob.data, blob.storedSize, false);
    juce::GZIPDecompressorInputStream inflater (&stored, false, juce::GZIPDecompressorInputStream::zlibFormat,
                                                (juce::int64) blob.expandedSize);
    juce::MemoryBlock file;
    inflater.readIntoMemoryBlock (file);
    return file;
}

// Pairs a slot with the font data expected in it, so that the character map asked is that of the
// face the slot draws with.
struct TextSlot
{
    Fonts::Slot slot;
    const resources::Blob& blob;
};

const TextSlot textSlots[] = {
    { Fonts::interRegular, resources::interRegular },
    { Fonts::interBold, resources::interBold },
    { Fonts::interSemiBold, resources::interSemiBold },
    { Fonts::interTabular, resources::interTabular },
};

// Null if the slot holds another kind of typeface, which callers assert against. The pointer
// carries no reference, so the caller keeps fonts alive while using it.
FallbackTypeface* wrapperOn (const Fonts& fonts, Fonts::Slot slot)
{
    return dynamic_cast<FallbackTypeface*> (fonts.getTypeface (slot).get());
}

// As text, two outlines can be compared with one string comparison. The character code serves
// directly as the glyph number, as it does in the glyphs these faces return.
juce::String outlineOf (juce::Typeface& face, juce::juce_wchar c)
{
    juce::Path path;
    face.getOutlineForGlyph ((int) c, path);
    return path.toString();
}

/** A fontconfig configuration that knows only the fonts in one folder, with
    its cache in a folder of its own. */
struct OwnFontConfig
{
    // FcConfigCreate starts out empty, so the machine's own font folders stay unknown unless the
    // folder given here is one of them.
    explicit OwnFontConfig (const juce::File& folder) : config (FcConfigCreate())
    {
        const auto xml = "<fontconfig><dir>" + folder.getFullPathName() + "</dir><cachedir>"
                         + cache.getFile().getFullPathName() + "</cachedir></fontconfig>";
        FcConfigParseAndLoadFromMemory (config, reinterpret_cast<const FcChar8*> (xml.toRawUTF8()), FcTrue);
        FcConfigBuildFonts (config);
    }

    // The configuration is let go before its cache folder, which is removed recursively because
    // fontconfig may have written files into it.
    ~OwnFontConfig()
    {
        FcConfigDestroy (config);
        cache.getFile().deleteRecursively();
    }

    juce::TemporaryFile cache;
    FcConfig* config;
};

} // namespace

TEST (FallbackTypeface, EveryCharacterOfACjkNameHasAGlyphInTheFaceThatDrawsIt)
{
    const auto fonts = Fonts::acquireShared();
    const auto location = FallbackTypeface::locateSystemFace();
    ASSERT_TRUE (location.has_value()) << "no system face for CJK text: scripts/install-deps.sh installs one";
    const FreeTypeFace systemFace (location->file, location->index);
    ASSERT_TRUE (systemFace.isOpen()) << location->file.getFullPathName();
    EXPECT_EQ (systemFace.glyphIndex (0xFFFF), 0u);  // U+FFFF: a noncharacter, always the missing glyph

    for (const auto& textSlot : textSlots)
    {
        SCOPED_TRACE (textSlot.slot);
        auto* wrapper = wrapperOn (*fonts, textSlot.slot);
        ASSERT_NE (wrapper, nullptr);
        EXPECT_EQ (wrapper->getName(), wrapper->getPrimary()->getName());
        const auto file = inflated (textSlot.blob);
        const FreeTypeFace embeddedFace (file.getData(), file.getSize(), 0);
        ASSERT_TRUE (embeddedFace.isOpen());

        for (const auto* utf8 : cjkNames)
        {
            const auto name = juce::String::fromUTF8 (utf8);
            SCOPED_TRACE (name);
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            wrapper->getGlyphPositions (name, glyphs, offsets);
            ASSERT_EQ (glyphs.size(), name.length());

            for (int i = 0; i < name.length(); ++i)
            {
                const auto c = name[i];
                SCOPED_TRACE (juce::String::toHexString ((int) c));
                // The wrapper gives out character codes instead of either font's own indices, so
                // the code alone is enough to choose the face again when the glyph is drawn.
                EXPECT_EQ (glyphs[i], (int) c);
                EXPECT_TRUE (wrapper->hasGlyph (c));

                // Glyph 0 of the face that draws the character is the box.
                const auto drawing = wrapper->faceFor (c);
                // A face other than the primary has to be the system face, so its file is the one
                // to ask.
                const auto& ownFace = drawing == wrapper->getPrimary() ? embeddedFace : systemFace;
                EXPECT_NE (ownFace.glyphIndex (c), 0u);

                // What is drawn is not that face's box.
                if (c != ' ')
                {
                    // The check above looks only at the font file; this one looks at what the
                    // chosen typeface really draws, against its outline for U+FFFF. A space is
                    // left out because its outline is rightly empty.
                    const auto outline = outlineOf (*drawing, c);
                    EXPECT_FALSE (outline.isEmpty());
                    EXPECT_NE (outline, outlineOf (*drawing, 0xFFFF));
                }
            }
        }
    }

    // Ideographs, kana and Hangul all come from the system face.
    auto* regular = wrapperOn (*fonts, Fonts::interRegular);
    for (const juce::juce_wchar c : { 0x6E29, 0x30D5, 0xD37C })
        EXPECT_EQ (regular->faceFor (c), regular->getFallback()->typeface);
}

TEST (FallbackTypeface, TextTheEmbeddedFaceCoversIsMeasuredAndDrawnByItAlone)
{
    const auto fonts = Fonts::acquireShared();

    for (const auto& textSlot : textSlots)
    {
        SCOPED_TRACE (textSlot.slot);
        auto* wrapper = wrapperOn (*fonts, textSlot.slot);
        ASSERT_NE (wrapper, nullptr);
        auto primary = wrapper->getPrimary();

        // Kerning pairs, accents, Greek, Cyrillic and digits, and an empty text, for which both
        // faces must agree as well.
        for (const auto* utf8 : { "Warm Muff*", "AVATAR To Wa", "Ünïcödé Straße", "Δ Жж 0123456789", "" })
        {
            const auto text = juce::String::fromUTF8 (utf8);
            SCOPED_TRACE (text);
            juce::Array<int> glyphs, ownGlyphs;
            juce::Array<float> offsets, ownOffsets;
            wrapper->getGlyphPositions (text, glyphs, offsets);
            primary->getGlyphPositions (text, ownGlyphs, ownOffsets);

            EXPECT_EQ (glyphs, ownGlyphs);
            EXPECT_EQ (offsets, ownOffsets);  // kerning included
            EXPECT_EQ (wrapper->getStringWidth (text), primary->getStringWidth (text));

            for (const auto glyph : glyphs)
                EXPECT_EQ (outlineOf (*wrapper, (juce::juce_wchar) glyph), outlineOf (*primary, (juce::juce_wchar) glyph));
        }

        // These belong to the wrapper as a whole and not to a text, so the line height stays
        // Inter's whichever face draws the characters.
        EXPECT_EQ (wrapper->getAscent(), primary->getAscent());
        EXPECT_EQ (wrapper->getDescent(), primary->getDescent());
        EXPECT_EQ (wrapper->getHeightToPointsFactor(), primary->getHeightToPointsFactor());
    }
}

TEST (FallbackTypeface, MixedTextIsMeasuredAsItIsDrawnAndFitsWithAnEllipsis)
{
    const auto fonts = Fonts::acquireShared();
    auto* wrapper = wrapperOn (*fonts, Fonts::interRegular);
    ASSERT_NE (wrapper, nullptr);
    // At a height of 100 the limits below read as percentages of it.
    const auto font = juce::Font (wrapper).withHeight (100.0f);
    const auto text = juce::String::fromUTF8 ("Muff 温暖 ファズ 퍼즈");

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    font.getGlyphPositions (text, glyphs, offsets);
    // There is one offset more than there are characters: each is where a character starts, and
    // the last is where the text ends, its whole width.
    ASSERT_EQ (offsets.size(), text.length() + 1);
    EXPECT_FLOAT_EQ (offsets.getLast(), font.getStringWidthFloat (text));

    for (int i = 1; i < offsets.size(); ++i)
        EXPECT_GT (offsets[i], offsets[i - 1]) << i;

    // The Latin run is laid out as Inter alone lays it out.
    const auto inter = juce::Font (wrapper->getPrimary()).withHeight (100.0f);
    // "Muff " has five characters, so offsets[5] is the end of the Latin run and the start of the
    // first ideograph, whose advance is offsets[6] - offsets[5].
    EXPECT_FLOAT_EQ (offsets[5], inter.getStringWidthFloat ("Muff "));

    // The system face is scaled to Inter's em: an ideograph is about one em
    // wide and stands on the baseline.
    juce::GlyphArrangement ideograph;
    ideograph.addLineOfText (font, juce::String::charToString (0x6E29), 0.0f, 0.0f);
    const auto box = ideograph.getBoundingBox (0, -1, true);
    const auto advance = offsets[6] - offsets[5];
    EXPECT_GT (advance, 0.6f * 100.0f);
    EXPECT_LT (advance, 1.0f * 100.0f);
    // The baseline is at 0 and y grows downwards: the top must be more than 50 above it, and the
    // bottom below it by less than 25.
    EXPECT_LT (box.getY(), -0.5f * 100.0f);
    EXPECT_GT (box.getBottom(), 0.0f);
    EXPECT_LT (box.getBottom(), 0.25f * 100.0f);

    // Too long for its box: cut with an ellipsis that stays inside.
    juce::GlyphArrangement fitted;
    const auto area = juce::Rectangle<float> (10.0f, 0.0f, 400.0f, 120.0f);
    // One line and a smallest horizontal scale of 1 leave no way to wrap or squeeze the text, so
    // it has to be cut. If its eleven ideographs are as wide as the one measured, over 60 each,
    // they need more than 660 of the 400 there are.
    fitted.addFittedText (font, juce::String::fromUTF8 ("温暖的失真 夜 温暖的失真"), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          juce::Justification::centredLeft, 1, 1.0f);
    ASSERT_GT (fitted.getNumGlyphs(), 3);
    // The ellipsis is made of full stops, so the last glyph is a '.'.
    EXPECT_EQ (fitted.getGlyph (fitted.getNumGlyphs() - 1).getCharacter(), '.');
    EXPECT_LE (fitted.getBoundingBox (0, -1, false).getRight(), area.getRight() + 0.5f);
    EXPECT_EQ (fitted.getGlyph (0).getCharacter(), 0x6E29);
}

TEST (FallbackTypeface, WithoutASystemFaceMissingCharactersStayBoxesAndNothingFails)
{
    const auto fonts = Fonts::acquireShared();
    auto* wrapper = wrapperOn (*fonts, Fonts::interRegular);
    ASSERT_NE (wrapper, nullptr);

    {
        SCOPED_TRACE ("fontconfig knows no face for the probe characters");
        const juce::TemporaryFile folder;
        ASSERT_TRUE (folder.getFile().createDirectory());
        const OwnFontConfig empty (folder.getFile());
        EXPECT_FALSE (FallbackTypeface::locateSystemFace (empty.config).has_value());

        // Checked only where this folder exists; elsewhere the empty configuration is the whole
        // test.
        const auto dejaVu = juce::File ("/usr/share/fonts/truetype/dejavu");
        if (dejaVu.isDirectory())
        {
            const OwnFontConfig latinOnly (dejaVu);
            EXPECT_FALSE (FallbackTypeface::locateSystemFace (latinOnly.config).has_value());
        }
        folder.getFile().deleteRecursively();
    }

    {
        SCOPED_TRACE ("a location that holds no font");
        const juce::TemporaryFile notAFont;
        ASSERT_TRUE (notAFont.getFile().replaceWithText ("not a font"));
        EXPECT_EQ (FallbackTypeface::loadFace ({ notAFont.getFile(), 0, "WenQuanYi Micro Hei", "Regular" }), nullptr);
        EXPECT_EQ (FallbackTypeface::loadFace ({ juce::File ("/nonexistent/font.ttc"), 0, {}, {} }), nullptr);
    }

    SCOPED_TRACE ("a wrapper without a system face draws as Inter alone");
    const auto file = inflated (resources::interRegular);
    // The reference-counted pointer owns the new face; bare below only borrows it. The null last
    // argument is what stands for having no system face.
    FallbackTypeface::Ptr alone = new FallbackTypeface (wrapper->getPrimary(),
                                                        cmn::CharacterMap::read (file.getData(), file.getSize(), 0), nullptr);
    auto* bare = dynamic_cast<FallbackTypeface*> (alone.get());
    const auto name = juce::String::fromUTF8 (cjkNames[0]);
    juce::Array<int> glyphs, ownGlyphs;
    juce::Array<float> offsets, ownOffsets;
    bare->getGlyphPositions (name, glyphs, offsets);
    wrapper->getPrimary()->getGlyphPositions (name, ownGlyphs, ownOffsets);
    EXPECT_EQ (glyphs, ownGlyphs);
    EXPECT_EQ (offsets, ownOffsets);
    EXPECT_FALSE (bare->hasGlyph (0x6E29));
    // There is still a face for a character nobody has: the primary, which then draws its own box.
    EXPECT_EQ (bare->faceFor (0x6E29), wrapper->getPrimary());

    // Drawn, at a height no other test draws at (JUCE caches glyphs by face
    // name and height), without a fault.
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (alone).withHeight (17.3f));
    g.drawFittedText (name, image.getBounds(), juce::Justification::centred, 1, 0.5f);
}
