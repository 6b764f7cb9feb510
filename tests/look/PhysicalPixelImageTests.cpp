#include "look/PhysicalPixelImage.h"

#include <gtest/gtest.h>

// At any view scale a picture made for the physical pixels it covers lands on
// them unchanged (no resampling blends a neighbour in), with its corner on the
// physical pixel nearest to the area's; it is made once for a size and scale.
TEST (PhysicalPixelImage, APictureMadeForTheScaleIsCopiedPixelForPixelAndMadeOncePerScale)
{
    // The area's corner falls between physical pixels at 1.25 and 1.5.
    const juce::Rectangle<int> area (21, 13, 50, 30);
    cmn::PhysicalPixelImage picture;
    auto made = 0;

    const auto make = [&made] (int width, int height, float)
    {
        ++made;
        juce::Image image (juce::Image::ARGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x * 37), (juce::uint8) (y * 53), (juce::uint8) ((x ^ y) * 11)));
        return image;
    };

    for (const auto scale : { 1.0f, 1.25f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        juce::Image target (juce::Image::ARGB, 200, 120, true);
        {
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (scale));
            picture.draw (g, area, make);
            picture.draw (g, area, make);
        }

        EXPECT_EQ (made, 1);
        made = 0;

        const auto& image = picture.getImage();
        ASSERT_EQ (image.getWidth(), juce::roundToInt (50.0f * scale));
        ASSERT_EQ (image.getHeight(), juce::roundToInt (30.0f * scale));

        const auto left = juce::roundToInt (21.0f * scale), top = juce::roundToInt (13.0f * scale);
        auto wrong = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                wrong += target.getPixelAt (left + x, top + y) != image.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (wrong, 0);
    }
}
