#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <memory>

namespace cmn
{

/**
    The six typefaces every piece of text in the program is drawn with, loaded
    once for the whole process from the embedded fonts.

    The first look that is built acquires them (acquireShared) and every later
    look shares them; they go with the last look. Drawing code reads the slots
    through Fonts::instance and builds juce::Font objects from the typeface
    pointers, so no font matching runs while painting. Message thread only,
    apart from the check-and-create in acquireShared.

    The Inter slots hold FallbackTypeface wrappers when the system has a face
    for Chinese, Japanese and Korean text: characters Inter lacks are drawn
    with that face instead of as boxes. Without one they hold Inter alone.
*/
class Fonts final
{
public:
    enum Slot
    {
        defaultFace = 0,   ///< Inter Regular, or the system face named by StateKeys::defaultFont
        interRegular = 1,
        iconFont = 2,      ///< the program's icon font (glyph codes in cmn::Icons)
        interBold = 3,
        interSemiBold = 4,
        interTabular = 5,  ///< Inter with digits of one advance, for numbers that change
        numSlots = 6
    };

    ~Fonts();

    /** The live fonts, or new ones loaded from the embedded data when no look
        holds any. Only looks call this; the fonts live while one holds them. */
    static std::shared_ptr<Fonts> acquireShared();

    /** The most recently created fonts; null when none live. Valid while a look
        exists, which is whenever the program draws. */
    static Fonts* instance;

    /** A font of JUCE's default height (14) on a slot: weight 0 the default
        face, 1 Inter Bold, 2 Inter SemiBold; any other weight JUCE's default font. */
    static juce::Font getFont (int weight);

    /** A font of JUCE's default height on the slot's typeface (JUCE's default
        font when the slot is empty or no fonts live). */
    static juce::Font fontOnSlot (Slot slot);

    /** The typeface in a slot (null while empty). */
    juce::Typeface::Ptr getTypeface (Slot slot) const { return slots[(size_t) slot]; }

    /** Replaces the default face (the only slot that changes after loading). */
    void setDefaultFace (juce::Typeface::Ptr face) { slots[defaultFace] = std::move (face); }

private:
    Fonts() = default;
    static std::shared_ptr<Fonts> load();

    // Member order makes destruction run from slot 5 down to slot 0.
    std::array<juce::Typeface::Ptr, numSlots> slots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fonts)
};

/** A typeface from a zlib stream of a TrueType or OpenType file: null unless
    the stream inflates to exactly expandedSize bytes. The compressed bytes are
    read in place. */
juce::Typeface::Ptr loadCompressedTypeface (const void* data, std::uint32_t storedSize, std::uint32_t expandedSize);

} // namespace cmn
