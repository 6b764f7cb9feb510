/*
 * Checks the tent blur, the renderer that turns a path into a shadow, and the shared cache that
 * keeps renderers by key. The kernel comes first, since the edge and blur tests compute their
 * expected values from it. A renderer keeps a mask, which is the blurred shape, and a composite
 * made from it, which carries the colour; the caching test tells by the identity of their pixel
 * data which of the two was redone. The last test deletes and rebuilds the shared cache, so it
 * must not hold on to a pointer across a delete.
 */
#include "look/StackShadow.h"
#include "look/TentBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>

using cmn::StackShadow;

// The weights rise by one to the centre and fall again, 2r + 1 of them with the sum (r + 1)
// squared: for radius 2 they add up to 9. The tests below divide by that sum.
TEST (DropShadow, TheTentKernelWeighsTheCentreMost)
{
    EXPECT_EQ (cmn::tentWeights (0), std::vector<int> ({ 1 }));
    EXPECT_EQ (cmn::tentWeights (2), std::vector<int> ({ 1, 2, 3, 2, 1 }));
}

// Row 50 lies 30 pixels from the top and bottom edges, well beyond the radius of 4, so only the
// horizontal pass shapes these values.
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

    // Starts two pixels outside the fade and ends inside the full shadow. At x = 16 only the last
    // tap is inside, weight 1 of 25, giving alpha 10; at x = 20 the taps from the centre on are,
    // 15 of 25, giving 153; from x = 24 on all are, giving 255.
    for (int x = 20 - r - 2; x < 20 + r + 2; ++x)
    {
        int inside = 0;
        for (int i = -r; i <= r; ++i)
            inside += x + i >= 20 ? weights[(size_t) (i + r)] : 0;

        // Within JUCE's blending of the mask, which may lose one step.
        EXPECT_NEAR (image.getPixelAt (x, 50).getAlpha(), (255 * inside + total / 2) / total, 1) << x;
    }
}

// The blur against its definition: every pixel the tent-weighted sum of the
// pixels around it, the edges repeated, rounded once after both passes. Sizes
// below the kernel's width make every tap of a line clamp to an edge.
TEST (DropShadow, TheBlurIsTheTentKernelsSumAtEveryPixel)
{
    const struct
    {
        int width, height, radius;
    } cases[] = { { 40, 30, 1 }, { 37, 23, 7 }, { 64, 48, 10 }, { 5, 3, 6 }, { 1, 9, 2 }, { 12, 1, 30 } };

    // A fixed seed, so a failing pixel fails again on the next run.
    juce::Random random (7);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height) + " r " + juce::String (c.radius));
        juce::Image image (juce::Image::SingleChannel, c.width, c.height, true);

        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                image.setPixelAt (x, y, juce::Colour::fromRGBA (0, 0, 0, (juce::uint8) random.nextInt (256)));

        // The blur works in place and a plain copy of a juce::Image shares its pixels, so the
        // reference sum needs a deep copy taken beforehand.
        const auto source = image.createCopy();
        cmn::blurWithTent (image, c.radius);

        const auto w = cmn::tentWeights (c.radius);
        const auto r = c.radius;
        // Both passes together divide by the kernel's sum twice, hence the fourth power: 16 for
        // radius 1.
        const auto total = (std::int64_t) (r + 1) * (r + 1) * (r + 1) * (r + 1);
        const auto at = [&] (int x, int y)
        { return (std::int64_t) source.getPixelAt (std::clamp (x, 0, c.width - 1), std::clamp (y, 0, c.height - 1)).getAlpha(); };
        auto wrong = 0;

        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                std::int64_t sum = 0;

                for (int j = -r; j <= r; ++j)
                    for (int i = -r; i <= r; ++i)
                        sum += (std::int64_t) w[(size_t) (j + r)] * w[(size_t) (i + r)] * at (x + i, y + j);

                // Adding half the total rounds to nearest. With a total of 16, a sum of 24 gives
                // (24 + 8) / 16 = 2. An implementation that rounded after each pass would differ
                // at some pixels.
                wrong += image.getPixelAt (x, y).getAlpha() != (sum + total / 2) / total ? 1 : 0;
            }

        EXPECT_EQ (wrong, 0);
    }
}

// The setters replace the colour and radius the layer was built with, so the black and the 0 here
// do not reach the sizes checked below.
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
    // Bare pointers, kept only to compare identity; they do not keep the images alive.
    const auto* mask = renderer.getMask (0).getPixelData();
    const auto* composite = renderer.getComposite().getPixelData();

    shape.applyTransform (juce::AffineTransform::translation (70.0f, 90.0f));
    renderer.render (g, shape);
    EXPECT_EQ (renderer.getMask (0).getPixelData(), mask);
    EXPECT_EQ (renderer.getComposite().getPixelData(), composite);
    // Both points lie 3 pixels above the shape's top edge, at (35, 7) before and (105, 97) after
    // the move, inside the radius of 6, so equal alphas show that the fade moved along.
    EXPECT_EQ (image.getPixelAt (80 + 25, 100 + 15 - 18).getAlpha(), image.getPixelAt (10 + 25, 10 + 15 - 18).getAlpha());

    // The mask holds no colour, so a new colour may rebuild the composite only.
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
    // The radius is scaled as well, 3 becoming 6 pixels: 100 + 12 = 112.
    EXPECT_EQ (renderer.getMask (0).getWidth(), 2 * 50 + 2 * 6);

    // At 1.5 one more pixel on every side.
    juce::Image oneAndHalf (juce::Image::ARGB, 300, 300, true);
    juce::Graphics g3 (oneAndHalf);
    g3.addTransform (juce::AffineTransform::scale (1.5f));
    renderer.render (g3, shape);
    // The width 50 becomes 75 and the margins are 4 + 1 on each side: 75 + 8 + 2 = 85.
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

// Starts without an instance, so that both threads race to create it instead of finding one an
// earlier test left. Deleting null is harmless if there was none.
TEST (DropShadow, OneCacheForTheWholeProgramUntilShutdownDeletesIt)
{
    delete StackShadow::getInstanceWithoutCreating();

    StackShadow* seen[2] = {};
    std::thread a ([&] { seen[0] = StackShadow::getInstance(); });
    std::thread b ([&] { seen[1] = StackShadow::getInstance(); });
    // The joins must come before seen is read: they make each thread's write visible here without
    // an atomic.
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
