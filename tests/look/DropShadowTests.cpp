#include "look/StackShadow.h"
#include "look/TentBlur.h"

#include <gtest/gtest.h>

#include <thread>

using cmn::StackShadow;

TEST (DropShadow, TheTentKernelWeighsTheCentreMost)
{
    EXPECT_EQ (cmn::tentWeights (0), std::vector<int> ({ 1 }));
    EXPECT_EQ (cmn::tentWeights (2), std::vector<int> ({ 1, 2, 3, 2, 1 }));
}

TEST (DropShadow, AnEdgeFadesAsTheKernelSumsUp)
{
    // A wide rectangle's shadow in opaque black: across its left edge, far from
    // the corners, each pixel's alpha is 255 times the share of the kernel that
    // lies inside the rectangle.
    constexpr int r = 4;
    const DropShadowLayer layer { juce::Colours::black, r, {}, 0, false };
    DropShadowRenderer renderer (&layer, 1);

    juce::Path shape;
    shape.addRectangle (20.0f, 20.0f, 60.0f, 60.0f);

    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        renderer.render (g, shape);
    }

    const auto weights = cmn::tentWeights (r);
    const int total = (r + 1) * (r + 1);

    for (int x = 20 - r - 2; x < 20 + r + 2; ++x)
    {
        int inside = 0;
        for (int i = -r; i <= r; ++i)
            inside += x + i >= 20 ? weights[(size_t) (i + r)] : 0;

        // Within JUCE's blending of the mask, which may lose one step.
        EXPECT_NEAR (image.getPixelAt (x, 50).getAlpha(), (255 * inside + total / 2) / total, 1) << x;
    }
}

TEST (DropShadow, MovingTheShapeReusesTheCacheAndOnlyChangesRedoTheirPart)
{
    const DropShadowLayer layer { juce::Colours::black, 0, {}, 0, false };
    DropShadowRenderer renderer (&layer, 1);
    renderer.setColour (juce::Colour (0x70000000));
    renderer.setRadius (6);

    juce::Image image (juce::Image::ARGB, 200, 200, true);
    juce::Graphics g (image);

    juce::Path shape;
    shape.addRoundedRectangle (10.0f, 10.0f, 50.0f, 30.0f, 5.0f);
    renderer.render (g, shape);
    const auto* mask = renderer.getMask (0).getPixelData();
    const auto* composite = renderer.getComposite().getPixelData();

    shape.applyTransform (juce::AffineTransform::translation (70.0f, 90.0f));
    renderer.render (g, shape);
    EXPECT_EQ (renderer.getMask (0).getPixelData(), mask);
    EXPECT_EQ (renderer.getComposite().getPixelData(), composite);
    EXPECT_EQ (image.getPixelAt (80 + 25, 100 + 15 - 18).getAlpha(), image.getPixelAt (10 + 25, 10 + 15 - 18).getAlpha());

    renderer.setColour (juce::Colour (0x40000000));
    renderer.render (g, shape);
    EXPECT_EQ (renderer.getMask (0).getPixelData(), mask);
    EXPECT_NE (renderer.getComposite().getPixelData(), composite);

    EXPECT_EQ (renderer.getMask (0).getWidth(), 50 + 2 * 6);
    renderer.setRadius (3);
    renderer.render (g, shape);
    EXPECT_EQ (renderer.getMask (0).getWidth(), 50 + 2 * 3);

    // Twice the pixels at scale 2, the same logical size on screen.
    juce::Image doubled (juce::Image::ARGB, 400, 400, true);
    juce::Graphics g2 (doubled);
    g2.addTransform (juce::AffineTransform::scale (2.0f));
    renderer.render (g2, shape);
    EXPECT_EQ (renderer.getMask (0).getWidth(), 2 * 50 + 2 * 6);

    // At 1.5 one more pixel on every side.
    juce::Image oneAndHalf (juce::Image::ARGB, 300, 300, true);
    juce::Graphics g3 (oneAndHalf);
    g3.addTransform (juce::AffineTransform::scale (1.5f));
    renderer.render (g3, shape);
    EXPECT_EQ (renderer.getMask (0).getWidth(), 75 + 2 * 4 + 2); // radius 4.5 rounds to even
}

TEST (DropShadow, AnEmptyShapeDrawsNothing)
{
    juce::Image image (juce::Image::ARGB, 50, 50, true);
    juce::Graphics g (image);
    StackShadow::drawShadow (0x5150, g, juce::Path(), juce::Colours::black, 0, {});

    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
}

TEST (DropShadow, OneCacheForTheWholeProgramUntilShutdownDeletesIt)
{
    delete StackShadow::getInstanceWithoutCreating();

    StackShadow* seen[2] = {};
    std::thread a ([&] { seen[0] = StackShadow::getInstance(); });
    std::thread b ([&] { seen[1] = StackShadow::getInstance(); });
    a.join();
    b.join();
    ASSERT_NE (seen[0], nullptr);
    EXPECT_EQ (seen[0], seen[1]);

    juce::Path shape;
    shape.addEllipse (5.0f, 5.0f, 20.0f, 20.0f);
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    juce::Graphics g (image);
    StackShadow::drawShadow (0x5151, g, shape, juce::Colours::black, 4, {});
    EXPECT_NE (StackShadow::getInstance()->findRenderer (0x5151), nullptr);

    // JUCE's shutdown deletes it; the next use builds a fresh, empty one.
    delete StackShadow::getInstanceWithoutCreating();
    EXPECT_EQ (StackShadow::getInstanceWithoutCreating(), nullptr);
    EXPECT_EQ (StackShadow::getInstance()->findRenderer (0x5151), nullptr);
}
