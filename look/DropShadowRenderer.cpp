/*
 * Paints blurred outer and inner shadows of a path and caches them as one image. render() compares
 * the path, moved to the origin, and the pixel scale with the cached ones; on a difference
 * recalculate() builds a blurred mask for each layer, and recomposite() then tints and merges the
 * masks. Changing the colour or offset repeats only the merging, while a new radius or spread
 * needs new masks. A path that merely moves can reuse the finished image at its new place.
 */
#include "look/DropShadowRenderer.h"

#include "look/PhysicalPixelImage.h"
#include "look/TentBlur.h"
#include "processor/FloatTolerance.h"

#include <cmath>
#include <limits>

namespace
{

// Truncates toward zero, saturating at the int limits.
int truncated (double v)
{
    // Casting NaN or an out-of-range value to int is undefined, so these cases are answered before
    // the cast.
    if (std::isnan (v))
        return 0;

    if (v >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();

    if (v <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();

    return (int) v;
}

// Nearest integer, ties to even.
int roundedEven (double v)
{
    return truncated (std::nearbyint (v));
}

} // namespace

DropShadowRenderer::DropShadowRenderer (const DropShadowLayer* layers, size_t numLayers)
{
    for (size_t i = 0; i < numLayers; ++i)
        records.push_back ({ layers[i], {}, {}, {}, 0, 0, {} });
}

// Like the other setters, changes the first layer only; further layers keep what the constructor
// was given.
void DropShadowRenderer::setColour (juce::Colour colour)
{
    if (! records.empty() && records[0].layer.colour != colour)
    {
        records[0].layer.colour = colour;
        needsRecomposite = true;
    }
}

void DropShadowRenderer::setOffset (juce::Point<int> offset)
{
    if (! records.empty() && records[0].layer.offset != offset)
    {
        auto& r = records[0];
        r.layer.offset = offset;
        // recomposite() reads scaledOffset, which is otherwise refreshed only when the masks are
        // rebuilt.
        r.scaledOffset = { truncated (offset.x * (double) scale), truncated (offset.y * (double) scale) };
        needsRecomposite = true;
    }
}

void DropShadowRenderer::setRadius (int radius)
{
    if (! records.empty() && records[0].layer.radius != radius)
    {
        records[0].layer.radius = radius;
        needsRecalculate = true;
    }
}

void DropShadowRenderer::setSpread (int spread)
{
    if (! records.empty() && records[0].layer.spread != spread)
    {
        records[0].layer.spread = spread;
        needsRecalculate = true;
    }
}

void DropShadowRenderer::render (juce::Graphics& g, const juce::Path& newShape)
{
    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (! cvb::isSameValue (s, scale))
    {
        needsRecalculate = true;
        scale = s;
    }

    const auto bounds = newShape.getBounds();
    const auto origin = bounds.getPosition();
    auto atOrigin = newShape;
    atOrigin.applyTransform (juce::AffineTransform::translation (-origin.x, -origin.y));

    if (needsRecalculate || atOrigin != shape)
        recalculate (atOrigin, origin);
    else
        lastOrigin = origin;

    if (needsRecomposite)
        recomposite();

    if (! composite.isValid())
        return;

    const juce::Graphics::ScopedSaveState state (g);
    // Without full opacity the alpha of the caller's current colour would fade the image.
    // compositeOrigin is in physical pixels, hence the division by scale below.
    g.setOpacity (1.0f);
    cmn::drawAtPhysicalPixels (g, composite, lastOrigin + compositeOrigin / scale, scale);
}

void DropShadowRenderer::recalculate (const juce::Path& shapeAtOrigin, juce::Point<float> origin)
{
    shape = shapeAtOrigin;
    shapeScaled = shapeAtOrigin;
    shapeScaled.applyTransform (juce::AffineTransform::scale (scale));
    lastOrigin = origin;

    for (auto& r : records)
        recalculateLayer (r);

    needsRecomposite = true;
    needsRecalculate = false;
}

void DropShadowRenderer::recalculateLayer (LayerRecord& r)
{
    const double s = scale;
    const auto b = shape.getBounds();

    const auto x = truncated (b.getX() * s), y = truncated (b.getY() * s);
    r.pathBounds = { x, y,
                     truncated ((b.getRight() - b.getX()) * s + b.getX() * s) - x,
                     truncated ((b.getBottom() - b.getY()) * s + b.getY() * s) - y };

    // At scale 1.5 a radius of 5 becomes 7.5 and then 8, while 3 becomes 4.5 and then 4.
    r.scaledRadius = roundedEven (r.layer.radius * s);
    r.scaledSpread = roundedEven (r.layer.spread * s);
    r.scaledOffset = { truncated (r.layer.offset.x * s), truncated (r.layer.offset.y * s) };

    // Makes room for the blur. With radius 8 and spread 2, a 100 by 40 path gets grow = 10 and 120
    // by 60 for an outer layer; an inner one, whose shape shrinks by the spread, gets grow = 6 and
    // 112 by 52.
    const auto grow = r.layer.inner ? r.scaledRadius - r.scaledSpread : r.scaledRadius + r.scaledSpread;
    r.shadowBounds = { x - grow, y - grow,
                       std::max (0, r.pathBounds.getWidth() + 2 * grow),
                       std::max (0, r.pathBounds.getHeight() + 2 * grow) };

    // At fractional scales the filled shape may spill into one more pixel.
    if (! cvb::isSameValue ((float) s, (float) std::round (s)))
        r.shadowBounds = r.shadowBounds.expanded (1);

    auto maskShape = shape;

    if (r.layer.spread != 0)
    {
        // Spread works by scaling the whole path, proportions kept, to fit the larger or, for an
        // inner layer, smaller bounds.
        const auto spread = (float) (r.layer.inner ? -r.layer.spread : r.layer.spread);
        const auto grown = juce::Rectangle<float> (b.getX() - spread, b.getY() - spread,
                                                   std::max (0.0f, b.getWidth() + 2 * spread),
                                                   std::max (0.0f, b.getHeight() + 2 * spread));
        maskShape.applyTransform (maskShape.getTransformToScaleToFit (grown, true));
    }

    if (r.layer.inner)
    {
        // Fill everything outside the shape, so the blur darkens its inner edge.
        maskShape.setUsingNonZeroWinding (false);
        // Under the even-odd rule the shape is a hole in this rectangle.
        maskShape.addRectangle (maskShape.getBounds().expanded ((float) r.scaledRadius));
    }

    // Cleared first, so that a layer with empty bounds ends up without a mask and recomposite()
    // draws none.
    r.mask = {};

    if (r.shadowBounds.isEmpty())
        return;

    juce::Image mask (juce::Image::SingleChannel, r.shadowBounds.getWidth(), r.shadowBounds.getHeight(), true,
                      juce::SoftwareImageType());

    if (! maskShape.isEmpty())
    {
        juce::Graphics mg (mask);
        mg.setColour (juce::Colours::white);
        // Shifts in unscaled units, then scales: with shadowBounds at -10 and scale 2 the shift is
        // 5, which puts the path's origin on pixel 10 of the mask.
        mg.fillPath (maskShape, juce::AffineTransform::translation ((float) (-r.shadowBounds.getX() / s),
                                                                    (float) (-r.shadowBounds.getY() / s))
                                    .scaled ((float) s));
    }

    cmn::blurWithTent (mask, r.scaledRadius);
    r.mask = mask;
}

void DropShadowRenderer::recomposite()
{
    juce::Rectangle<int> area;
    bool any = false;

    for (const auto& r : records)
    {
        // An inner layer shows only inside the path, so its offset does not enlarge the area.
        const auto placed = r.layer.inner ? r.pathBounds : r.shadowBounds + r.scaledOffset;

        if (placed.isEmpty())
            continue;

        area = any ? area.getUnion (placed) : placed;
        any = true;
    }

    if (! any)
    {
        needsRecomposite = false;
        return;
    }

    compositeOrigin = area.getPosition().toFloat();
    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());

    {
        juce::Graphics cg (image);

        for (const auto& r : records)
        {
            const juce::Graphics::ScopedSaveState state (cg);
            cg.setColour (r.layer.colour);

            const auto maskPlace = r.shadowBounds + r.scaledOffset - area.getPosition();

            if (r.layer.inner)
            {
                cg.reduceClipRegion (shapeScaled);
                // Where the offset pulls the mask off the path's bounds there is nothing to draw
                // from, so that part is filled solid: grow = 6 and an offset of 10 leave a strip 4
                // px wide.
                juce::RectangleList<int> strips (r.pathBounds);
                strips.subtract (maskPlace + area.getPosition());
                strips.offsetAll (-area.getX(), -area.getY());
                cg.fillRectList (strips);
            }

            // The mask holds coverage only, and the last argument paints it in the layer's colour.
            // That is why setColour needs no new blur.
            if (r.mask.isValid())
                cg.drawImageAt (r.mask, maskPlace.getX(), maskPlace.getY(), true);
        }
    }

    composite = image;
    needsRecomposite = false;
}

// Null is allowed, as delete ignores it.
void destroyShadowRecord (DropShadowRenderer* renderer)
{
    delete renderer;
}
