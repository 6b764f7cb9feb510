#include "look/FallbackTypeface.h"

#include "look/SharedInstanceCache.h"

#include <fontconfig/fontconfig.h>

#if defined(__SANITIZE_ADDRESS__)
 #include <sanitizer/lsan_interface.h>
#endif

namespace cmn
{

namespace
{

// fontconfig 2.14 loses a few blocks while it reads its configuration files
// (nothing points to them, so FcFini could not give them back either). The
// leak check of the sanitizer builds ignores what fontconfig allocates while
// it loads; what it allocates for us afterwards stays checked. Its own stacks
// cannot be read at allocation time (no frame pointers), so no suppression
// entry could tell the two apart.
bool initialiseFontconfig()
{
   #if defined(__SANITIZE_ADDRESS__)
    const __lsan::ScopedDisabler fontconfigLoading;
   #endif
    return FcInit() == FcTrue;
}

// Characters the system face is chosen by: common ideographs, kana and Hangul
// syllables, so that one face serves Chinese, Japanese and Korean names.
constexpr FcChar32 probeCharacters[] = {
    0x4E00, 0x7684, 0x6696, 0x591C,  // 一 的 暖 夜
    0x3042, 0x30A2, 0x30BA, 0x3002,  // あ ア ズ 。
    0xAC00, 0xD37C, 0xC988,          // 가 퍼 즈
};

juce::String patternString (FcPattern* pattern, const char* property)
{
    FcChar8* value = nullptr;

    if (FcPatternGetString (pattern, property, 0, &value) != FcResultMatch || value == nullptr)
        return {};

    return juce::String::fromUTF8 (reinterpret_cast<const char*> (value));
}

std::optional<FallbackTypeface::Location> locate (FcConfig* config)
{
    if (config == nullptr && ! initialiseFontconfig())
        return std::nullopt;

    auto* wanted = FcCharSetCreate();
    for (const auto c : probeCharacters)
        FcCharSetAddChar (wanted, c);

    auto* pattern = FcPatternCreate();
    FcPatternAddString (pattern, FC_FAMILY, reinterpret_cast<const FcChar8*> ("sans-serif"));
    FcPatternAddCharSet (pattern, FC_CHARSET, wanted);
    FcConfigSubstitute (config, pattern, FcMatchPattern);
    FcDefaultSubstitute (pattern);

    auto result = FcResultNoMatch;
    auto* sorted = FcFontSort (config, pattern, FcFalse, nullptr, &result);

    std::optional<FallbackTypeface::Location> best;
    FcChar32 bestCount = 0;

    for (int i = 0; sorted != nullptr && i < sorted->nfont && bestCount < std::size (probeCharacters); ++i)
    {
        auto* font = sorted->fonts[i];
        FcCharSet* characters = nullptr;
        FcBool scalable = FcTrue;
        int index = 0;

        // Bitmap faces draw at one size only.
        if (FcPatternGetBool (font, FC_SCALABLE, 0, &scalable) == FcResultMatch && scalable == FcFalse)
            continue;

        if (FcPatternGetCharSet (font, FC_CHARSET, 0, &characters) != FcResultMatch)
            continue;

        const auto count = FcCharSetIntersectCount (characters, wanted);
        const auto file = patternString (font, FC_FILE);

        if (count <= bestCount || file.isEmpty())
            continue;

        FcPatternGetInteger (font, FC_INDEX, 0, &index);
        best = FallbackTypeface::Location { juce::File (file), index, patternString (font, FC_FAMILY),
                                            patternString (font, FC_STYLE) };
        bestCount = count;
    }

    if (sorted != nullptr)
        FcFontSetDestroy (sorted);

    FcPatternDestroy (pattern);
    FcCharSetDestroy (wanted);
    return best;
}

} // namespace

FallbackTypeface::FallbackTypeface (juce::Typeface::Ptr primaryFace, CharacterMap primaryMap,
                                    std::shared_ptr<const Face> fallbackFace)
    : juce::Typeface (primaryFace->getName(), primaryFace->getStyle()),
      primary (std::move (primaryFace)),
      primaryCharacters (std::move (primaryMap)),
      fallback (std::move (fallbackFace))
{
    if (fallback != nullptr)
        fallbackScale = primaryCharacters.getEmPerHeight() / fallback->characters.getEmPerHeight();
}

std::optional<FallbackTypeface::Location> FallbackTypeface::locateSystemFace (_FcConfig* config)
{
    if (config != nullptr)
        return locate (config);

    static const auto systemFace = locate (nullptr);
    return systemFace;
}

std::shared_ptr<const FallbackTypeface::Face> FallbackTypeface::loadFace (const Location& location)
{
    auto characters = CharacterMap::readFile (location.file, location.index);

    if (characters.isEmpty())
        return {};

    juce::Typeface::Ptr typeface;

    // JUCE reads only the first face of a font file it is handed; any other
    // face of a collection it finds by name among the installed fonts.
    if (location.index == 0)
    {
        juce::MemoryBlock data;

        if (location.file.loadFileAsData (data) && ! data.isEmpty())
            typeface = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    }
    else
    {
        typeface = juce::Typeface::createSystemTypefaceFor (juce::Font (location.family, location.style, 10.0f));
    }

    if (typeface == nullptr)
        return {};

    // A face JUCE could not open draws nothing at all: it must draw one of
    // the characters it is chosen for.
    juce::Path probe;

    for (const auto c : probeCharacters)
        if (characters.contains ((juce::juce_wchar) c))
            if (typeface->getOutlineForGlyph ((int) c, probe) && ! probe.isEmpty())
                return std::make_shared<const Face> (Face { std::move (typeface), std::move (characters) });

    return {};
}

std::shared_ptr<const FallbackTypeface::Face> FallbackTypeface::loadSystemFace()
{
    // Fonts loaded again while others still live share the face already read.
    static SharedInstanceCache<const Face> cache;

    return cache.getOrCreate ([]
    {
        const auto location = locateSystemFace();
        return location.has_value() ? loadFace (*location) : nullptr;
    });
}

bool FallbackTypeface::drawsWithFallback (juce::juce_wchar character) const noexcept
{
    return fallback != nullptr && ! primaryCharacters.contains (character) && fallback->characters.contains (character);
}

juce::Typeface::Ptr FallbackTypeface::faceFor (juce::juce_wchar character) const noexcept
{
    return drawsWithFallback (character) ? fallback->typeface : primary;
}

bool FallbackTypeface::hasGlyph (juce::juce_wchar character) const noexcept
{
    return primaryCharacters.contains (character) || drawsWithFallback (character);
}

bool FallbackTypeface::primaryCoversAll (const juce::String& text) const noexcept
{
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        if (drawsWithFallback (t.getAndAdvance()))
            return false;

    return true;
}

float FallbackTypeface::getStringWidth (const juce::String& text)
{
    if (primaryCoversAll (text))
        return primary->getStringWidth (text);

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions (text, glyphs, offsets);
    return offsets.isEmpty() ? 0.0f : offsets.getLast();
}

void FallbackTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs,
                                          juce::Array<float>& xOffsets)
{
    if (primaryCoversAll (text))
    {
        primary->getGlyphPositions (text, glyphs, xOffsets);
        return;
    }

    // Each run of characters one face draws goes to that face whole, so that
    // its kerning inside the run is kept.
    xOffsets.add (0.0f);
    float x = 0.0f;
    juce::Array<int> runGlyphs;
    juce::Array<float> runOffsets;

    for (auto t = text.getCharPointer(); ! t.isEmpty();)
    {
        const auto runStart = t;
        const auto withFallback = drawsWithFallback (*t);

        while (! t.isEmpty() && drawsWithFallback (*t) == withFallback)
            ++t;

        auto& face = withFallback ? *fallback->typeface : *primary;
        const auto scale = withFallback ? fallbackScale : 1.0f;

        runGlyphs.clearQuick();
        runOffsets.clearQuick();
        face.getGlyphPositions (juce::String (runStart, t), runGlyphs, runOffsets);

        glyphs.addArray (runGlyphs);

        for (int i = 1; i < runOffsets.size(); ++i)
            xOffsets.add (x + scale * runOffsets.getUnchecked (i));

        if (runOffsets.size() > 1)
            x += scale * runOffsets.getLast();
    }
}

bool FallbackTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    if (! drawsWithFallback ((juce::juce_wchar) glyphNumber))
        return primary->getOutlineForGlyph (glyphNumber, path);

    if (! fallback->typeface->getOutlineForGlyph (glyphNumber, path))
        return false;

    path.applyTransform (juce::AffineTransform::scale (fallbackScale));
    return true;
}

juce::EdgeTable* FallbackTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform,
                                                         float fontHeight)
{
    if (! drawsWithFallback ((juce::juce_wchar) glyphNumber))
        return primary->getEdgeTableForGlyph (glyphNumber, transform, fontHeight);

    return fallback->typeface->getEdgeTableForGlyph (
        glyphNumber, juce::AffineTransform::scale (fallbackScale).followedBy (transform), fallbackScale * fontHeight);
}

} // namespace cmn
