/*
 * Checks the shared set of typefaces and the text drawing functions that rely on it.
 * Fonts::acquireShared hands out holders of one loaded set, and Fonts::instance points at that set
 * while a holder lives, so the tests that look up faces keep a holder in a local until they end.
 * Faces are compared by pointer: a match means the same loaded object, not just one of the same
 * name. The drawing test renders into small images in memory, then reads back the pixels and the
 * font left in the graphics context.
 */
#include "look/Fonts.h"
#include "look/TextDrawing.h"
#include "resources/ResourceTable.h"

#include <gtest/gtest.h>

#include <functional>

using cmn::Fonts;

TEST (Fonts, OneSetIsSharedWhileHeldAndLoadedAfreshAfterwards)
{
    auto first = Fonts::acquireShared();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (Fonts::instance, first.get());

    for (int slot = 0; slot < Fonts::numSlots; ++slot)
        EXPECT_NE (first->getTypeface ((Fonts::Slot) slot), nullptr) << slot;

    // Two slots, one face: the default slot must give the very pointer of the Regular cut, not a
    // second load of it.
    EXPECT_EQ (first->getTypeface (Fonts::defaultFace), first->getTypeface (Fonts::interRegular));
    EXPECT_EQ (first->getTypeface (Fonts::interRegular)->getName(), "Inter");

    // A second holder shares the loaded set: nothing is loaded again.
    const auto regular = first->getTypeface (Fonts::interRegular);
    auto second = Fonts::acquireShared();
    EXPECT_EQ (second, first);
    EXPECT_EQ (second->getTypeface (Fonts::interRegular), regular);

    // Both holders have to let go before the set is released. After that the instance pointer must
    // read null, which is how a stale pointer to the old set would show up.
    second.reset();
    first.reset();
    EXPECT_EQ (Fonts::instance, nullptr);

    auto fresh = Fonts::acquireShared();
    EXPECT_EQ (Fonts::instance, fresh.get());
    // A new pointer shows that the face was loaded again and not kept from the set released above.
    EXPECT_NE (fresh->getTypeface (Fonts::interRegular), regular);
}

TEST (Fonts, AStreamThatDoesNotInflateToItsLengthGivesNoTypeface)
{
    const auto& regular = resources::interRegular;
    // Equal sizes would mean the resource is not compressed, and the calls below would then say
    // nothing about inflating.
    ASSERT_NE (regular.storedSize, regular.expandedSize);

    EXPECT_NE (cmn::loadCompressedTypeface (regular.data, regular.storedSize, regular.expandedSize), nullptr);
    // The three refusals are a stream cut off halfway, a stream one byte short of the length asked
    // for, and no input at all. The inflated length must match exactly; a partial result is not
    // accepted.
    EXPECT_EQ (cmn::loadCompressedTypeface (regular.data, regular.storedSize / 2, regular.expandedSize), nullptr);
    EXPECT_EQ (cmn::loadCompressedTypeface (regular.data, regular.storedSize, regular.expandedSize + 1), nullptr);
    EXPECT_EQ (cmn::loadCompressedTypeface (regular.data, 0, regular.expandedSize), nullptr);
}

TEST (Fonts, TabularDigitsShareOneAdvance)
{
    // Held only to keep the set loaded: fontOnSlot is static and is given no set to work from.
    const auto fonts = Fonts::acquireShared();
    // At a height of 100 the differences between digit widths are large enough to be told from
    // rounding by the one pixel limit at the end.
    const auto tabular = Fonts::fontOnSlot (Fonts::interTabular).withHeight (100.0f);
    const auto regular = Fonts::fontOnSlot (Fonts::interRegular).withHeight (100.0f);

    const auto advance = tabular.getStringWidthFloat ("0");
    EXPECT_GT (advance, 0.0f);
    // Both start beyond any real width, so the digit 0 replaces them on the first pass.
    float narrowest = 1.0e9f, widest = 0.0f;

    for (char digit = '0'; digit <= '9'; ++digit)
    {
        EXPECT_FLOAT_EQ (tabular.getStringWidthFloat (juce::String::charToString (digit)), advance) << digit;
        const auto w = regular.getStringWidthFloat (juce::String::charToString (digit));
        narrowest = std::min (narrowest, w);
        widest = std::max (widest, w);
    }

    // The Regular cut keeps its proportional digits.
    EXPECT_GT (widest - narrowest, 1.0f);
}

TEST (Fonts, WeightsPickTheirCuts)
{
    const auto fonts = Fonts::acquireShared();

    EXPECT_EQ (Fonts::getFont (0).getTypefacePtr(), fonts->getTypeface (Fonts::defaultFace));
    EXPECT_EQ (Fonts::getFont (1).getTypefacePtr(), fonts->getTypeface (Fonts::interBold));
    EXPECT_EQ (Fonts::getFont (2).getTypefacePtr(), fonts->getTypeface (Fonts::interSemiBold));

    // One weight above the known range and one below it: both fall back to JUCE's default sans
    // serif at height 14.
    for (const int weight : { 3, -1 })
    {
        const auto font = Fonts::getFont (weight);
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName()) << weight;
        EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
    }
}

namespace
{

struct DrawCase
{
    const char* name;
    std::function<void (juce::Graphics&, juce::Colour)> draw;
    Fonts::Slot slot;
    float height;
};

} // namespace

TEST (TextDrawing, EachFunctionLeavesItsTypefaceHeightAndColourInTheContext)
{
    const auto fonts = Fonts::acquireShared();
    // Ends at x 62 and y 26, which leaves the lower right of the 80 x 40 image free for the colour
    // check.
    const auto area = juce::Rectangle<int> (2, 2, 60, 24);

    const DrawCase cases[] = {
        { "drawTextCentred", [&] (auto& g, auto c) { cmn::drawTextCentred (g, "Tone", c, area.toFloat(), 11.0f); },
          Fonts::defaultFace, 11.0f },
        { "drawTextDefault", [&] (auto& g, auto c) { cmn::drawTextDefault (g, "Tone", area, c, juce::Justification::centredLeft); },
          Fonts::defaultFace, 15.0f },
        { "drawTextStyled bold", [&] (auto& g, auto c) { cmn::drawTextStyled (g, "Tone", 2, 2, 60, 24, c, 1, juce::Justification::left, 12.5f); },
          Fonts::interBold, 12.5f },
        { "drawTextStyled semibold", [&] (auto& g, auto c) { cmn::drawTextStyled (g, "Tone", 2, 2, 60, 24, c, 2, juce::Justification::left, 13.0f); },
          Fonts::interSemiBold, 13.0f },
        { "drawFittedTextLeft", [&] (auto& g, auto c) { cmn::drawFittedTextLeft (g, "Tone", area, c, 0.9f, 14.0f); },
          Fonts::defaultFace, 14.0f },
        { "drawIconText sized", [&] (auto& g, auto c) { cmn::drawIconText (g, "A", area, c, 16); },
          Fonts::iconFont, 16.0f },
        { "drawIconText fitted", [&] (auto& g, auto c) { cmn::drawIconText (g, "A", area, c, -1); },
          Fonts::iconFont, 20.0f }, // 24 / 1.2
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::Image image (juce::Image::ARGB, 80, 40, true);
        juce::Graphics g (image);
        // Fully opaque, so the pixel read back at the end equals it exactly, with no blending
        // involved.
        const auto colour = juce::Colour (0xff20c040);

        c.draw (g, colour);

        EXPECT_EQ (g.getCurrentFont().getTypefacePtr(), fonts->getTypeface (c.slot));
        EXPECT_FLOAT_EQ (g.getCurrentFont().getHeight(), c.height);

        // The call drew something, and its colour is still the context's.
        bool drewText = false;
        // The image is new and fully transparent for each case, so one pixel with any alpha proves
        // that the call drew; the scan stops there.
        for (int y = 0; y < image.getHeight() && ! drewText; ++y)
            for (int x = 0; x < image.getWidth() && ! drewText; ++x)
                drewText = image.getPixelAt (x, y).getAlpha() > 0;
        EXPECT_TRUE (drewText);

        // No colour is set here: the fill uses whatever the call left behind. The square starts at
        // (70, 30), outside the text area, so the pixel at (71, 31) holds this fill and no text.
        g.fillRect (70, 30, 4, 4);
        EXPECT_EQ (image.getPixelAt (71, 31), colour);
    }

    // Weights other than 0, 1 and 2 draw in JUCE's default font.
    juce::Image image (juce::Image::ARGB, 80, 40, true);
    juce::Graphics g (image);
    cmn::drawTextStyled (g, "Tone", 2, 2, 60, 24, juce::Colours::white, 3, juce::Justification::left, 12.0f);
    EXPECT_EQ (g.getCurrentFont().getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FLOAT_EQ (g.getCurrentFont().getHeight(), 12.0f);
}
