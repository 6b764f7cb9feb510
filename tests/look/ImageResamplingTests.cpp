#include "look/ImageResampling.h"

#include <gtest/gtest.h>

namespace
{

struct Coverage
{
    double alpha = 0, red = 0, green = 0, blue = 0;
};

// Sums the premultiplied channels; fails on any colour byte above its alpha.
Coverage measure (const juce::Image& image)
{
    Coverage sum;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int invalid = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = *reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y));
            invalid += (p.getRed() > p.getAlpha() || p.getGreen() > p.getAlpha() || p.getBlue() > p.getAlpha()) ? 1 : 0;
            sum.alpha += p.getAlpha();
            sum.red += p.getRed();
            sum.green += p.getGreen();
            sum.blue += p.getBlue();
        }

    EXPECT_EQ (invalid, 0) << "premultiplied pixels with a colour byte above alpha";
    return sum;
}

} // namespace

TEST (ImageResampling, AnOpaqueDiscOnTransparencyKeepsItsColourAndArea)
{
    const auto disc = juce::Colour (0xffd05028);
    juce::Image source (juce::Image::ARGB, 200, 200, true);
    {
        juce::Graphics g (source);
        g.setColour (disc);
        g.fillEllipse (30.0f, 30.0f, 140.0f, 140.0f);
    }
    const auto before = measure (source);

    for (const double factor : { 0.55, 1.7 })
    {
        SCOPED_TRACE (factor);
        const int size = juce::roundToInt (200 * factor);
        const auto result = cmn::resizeImageHighQuality (source, size, size);

        ASSERT_TRUE (result.isValid());
        EXPECT_EQ (result.getFormat(), juce::Image::ARGB);
        EXPECT_EQ (result.getWidth(), size);
        EXPECT_EQ (result.getHeight(), size);

        const auto after = measure (result);
        const auto area = (double) size * size / (200.0 * 200.0);
        EXPECT_NEAR (after.alpha / before.alpha, area, 0.01 * area);

        // Mean colour under the alpha: the disc's own.
        EXPECT_NEAR (255.0 * after.red / after.alpha, disc.getRed(), 1.5);
        EXPECT_NEAR (255.0 * after.green / after.alpha, disc.getGreen(), 1.5);
        EXPECT_NEAR (255.0 * after.blue / after.alpha, disc.getBlue(), 1.5);

        // The middle stays the opaque disc colour.
        EXPECT_EQ (result.getPixelAt (size / 2, size / 2), disc);
    }
}

TEST (ImageResampling, AnRgbPictureBecomesOpaqueArgbWithItsColours)
{
    // A horizontal ramp: resampled, each pixel keeps the ramp's value at its centre.
    juce::Image source (juce::Image::RGB, 64, 16, false);
    for (int y = 0; y < source.getHeight(); ++y)
        for (int x = 0; x < source.getWidth(); ++x)
            source.setPixelAt (x, y, juce::Colour ((juce::uint8) (4 * x), (juce::uint8) 90, (juce::uint8) (252 - 4 * x)));

    for (const int width : { 128, 40 })
    {
        SCOPED_TRACE (width);
        const auto result = cmn::resizeImageHighQuality (source, width, 10);
        ASSERT_EQ (result.getFormat(), juce::Image::ARGB);

        const double scale = 64.0 / width;

        // Away from the edges, where the ramp is linear under the whole kernel.
        for (int x = width / 8; x < width - width / 8; ++x)
        {
            const auto expected = 4.0 * ((x + 0.5) * scale - 0.5);
            const auto p = result.getPixelAt (x, 5);
            ASSERT_EQ (p.getAlpha(), 255) << x;
            EXPECT_NEAR (p.getRed(), expected, 1.0) << x;
            EXPECT_EQ (p.getGreen(), 90) << x;
            EXPECT_NEAR (p.getBlue(), 252.0 - expected, 1.0) << x;
        }
    }
}

TEST (ImageResampling, FormatsAndRefusals)
{
    juce::Image mask (juce::Image::SingleChannel, 30, 20, true);
    mask.clear ({ 10, 5, 10, 10 }, juce::Colours::white);

    const auto same = cmn::resizeImageHighQuality (mask, 30, 20);
    ASSERT_EQ (same.getFormat(), juce::Image::SingleChannel);
    EXPECT_EQ (same.getPixelAt (15, 10).getAlpha(), 255);
    EXPECT_EQ (same.getPixelAt (2, 2).getAlpha(), 0);

    EXPECT_EQ (cmn::resizeImageHighQuality (mask, 7, 3).getFormat(), juce::Image::SingleChannel);

    EXPECT_FALSE (cmn::resizeImageHighQuality (juce::Image(), 10, 10).isValid());
    EXPECT_FALSE (cmn::resizeImageHighQuality (mask, 0, 10).isValid());
}

// What a pixel of the source holds lands within resizeSpread of its middle:
// a light row on black, at every place on the source's rows, shrunk to the
// plate's sizes at 75 to 175 % and enlarged as at 200 % and beyond, lights
// no row of the result whose middle lies further off by more than the
// filter's ringing, a thirtieth of the row's light. The faders' printed marks
// count on it for the rows a printed line inks.
TEST (ImageResampling, WhatAPixelHoldsStaysWithinTheSpread)
{
    constexpr int length = 60;
    for (const int target : { 25, 33, 50, 58, 66, 102 })
    {
        const auto perSource = (double) target / length;
        const auto spread = cmn::resizeSpread (perSource);
        SCOPED_TRACE (juce::String (target) + " rows from " + juce::String (length) + ", spread " + juce::String (spread));

        for (int lit = 20; lit < 40; ++lit)
        {
            juce::Image source (juce::Image::RGB, 1, length, true);
            source.setPixelAt (0, lit, juce::Colours::white);
            const auto result = cmn::resizeImageHighQuality (source, 1, target);
            const auto middle = (lit + 0.5) * perSource;

            for (int row = 0; row < target; ++row)
                if (std::abs (row + 0.5 - middle) >= spread)
                {
                    EXPECT_LE (result.getPixelAt (0, row).getRed(), 255 / 30) << "row " << row << " of the light row " << lit << "'s";
                }
        }
    }
}
