#include "look/PhysicalPixelImage.h"

#include "look/WindowPixels.h"
#include "processor/FloatTolerance.h"

#include <cmath>

namespace cmn
{

namespace
{
/** The size in physical pixels that a length of logical units takes at scale. */
int physicalLength (int logical, float scale)
{
    return juce::roundToInt ((float) logical * scale);
}
} // namespace

void drawAtPhysicalPixels (juce::Graphics& g, const juce::Image& image, juce::Point<float> topLeft, float scale)
{
    if (! image.isValid() || ! (scale > 0.0f) || g.isClipEmpty())
        return;

    const juce::Graphics::ScopedSaveState state (g);

    // Drawn at the context's own scale, the image only moves. JUCE copies a
    // move only when it lies within an eighth of a pixel past a whole one
    // (a component at 150 % often starts half-way), unless asked for its
    // lowest quality: then it copies onto the nearest pixel.
    if (std::abs (g.getInternalContext().getPhysicalPixelScaleFactor() - scale) < 1.0e-3f)
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    g.drawImageTransformed (image, juce::AffineTransform::scale (1.0f / scale).translated (topLeft));
}

juce::AffineTransform PhysicalPixelImage::placementOnWindow (const juce::Component& c, juce::Rectangle<int> area)
{
    // What the window's painting of c does with draw's picture: its scale is
    // what the painting's context reports, and drawAtPhysicalPixels hands JUCE
    // the picture at one over that scale.
    const auto painted = toPaintedPixels (c);
    const auto scale = std::sqrt (std::abs (painted.getDeterminant()));
    const auto width = physicalLength (area.getWidth(), scale);
    const auto height = physicalLength (area.getHeight(), scale);

    if (width < 1 || height < 1)
        return painted;

    auto drawn = juce::AffineTransform::scale (1.0f / scale).translated (area.getPosition().toFloat()).followedBy (painted);

    // JUCE 7.0.5's software renderer copies a picture whose map is a move
    // within 0.002 (RenderingHelpers' isOnlyTranslationAllowingError), at its
    // lowest quality onto the nearest whole pixel, in 256ths as it rounds.
    const auto nearly = [] (float a, float b) { return std::abs (a - b) < 0.002f; };
    if (nearly (drawn.mat00, 1.0f) && nearly (drawn.mat11, 1.0f) && nearly (drawn.mat01, 0.0f) && nearly (drawn.mat10, 0.0f))
    {
        const auto nearest = [] (float v) { return (float) (((int) (v * 256.0f) + 128) >> 8); };
        drawn = juce::AffineTransform::translation (nearest (drawn.getTranslationX()), nearest (drawn.getTranslationY()));
    }

    return juce::AffineTransform::translation (-area.toFloat().getPosition())
        .scaled ((float) width / (float) area.getWidth(), (float) height / (float) area.getHeight())
        .followedBy (drawn);
}

void PhysicalPixelImage::draw (juce::Graphics& g, juce::Rectangle<int> area, const Maker& make)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = physicalLength (area.getWidth(), scale);
    const auto height = physicalLength (area.getHeight(), scale);

    if (width < 1 || height < 1)
        return;

    if (! image.isValid() || image.getWidth() != width || image.getHeight() != height || ! cvb::isSameValue (madeForScale, scale))
    {
        image = make (width, height, scale);
        madeForScale = scale;
    }

    // A picture of another size would land at the wrong size.
    if (image.isValid() && image.getWidth() == width && image.getHeight() == height)
        drawAtPhysicalPixels (g, image, area.getPosition().toFloat(), scale);
}

} // namespace cmn
