#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The parameters of one shadow layer. */
struct DropShadowLayer
{
    juce::Colour colour;      ///< colour of the shadow; its alpha is the shadow's strength
    int radius = 0;           ///< blur radius, logical pixels
    juce::Point<int> offset;  ///< displacement from the shape, logical pixels
    int spread = 0;           ///< grows (outer) or shrinks (inner) the shape before blurring, logical pixels
    bool inner = false;       ///< a shadow inside the shape instead of a drop shadow
};

/**
    The soft shadow of one shape, blurred once and drawn from a cache on later
    frames. It blurs a single-channel mask per layer and composites the layers
    into one colour image, both at the display's physical pixel size; a frame
    that only moves the shape costs one image draw.

    It renders the masks again when the display scale, the shape (taken
    relative to its own top-left corner), a radius or a spread changes, and
    only composites again when a colour or an offset changes.
    Message thread only.
*/
class DropShadowRenderer
{
public:
    DropShadowRenderer (const DropShadowLayer* layers, size_t numLayers);

    /** Draws the shadow of the shape (in the context's logical coordinates),
        at full opacity whatever the context's opacity. */
    void render (juce::Graphics& g, const juce::Path& shape);

    // Setters of the first layer; each does nothing without a layer.
    void setColour (juce::Colour colour);
    void setOffset (juce::Point<int> offset);
    void setRadius (int radius);
    void setSpread (int spread);

    /** The cached images, for inspection: a layer's blurred mask and the composite. */
    const juce::Image& getMask (size_t layer) const { return records[layer].mask; }
    const juce::Image& getComposite() const noexcept { return composite; }

private:
    struct LayerRecord
    {
        DropShadowLayer layer;
        juce::Image mask;
        juce::Rectangle<int> shadowBounds, pathBounds;  // physical pixels, relative to the shape's corner
        int scaledRadius = 0, scaledSpread = 0;
        juce::Point<int> scaledOffset;
    };

    void recalculate (const juce::Path& shapeAtOrigin, juce::Point<float> origin);
    void recalculateLayer (LayerRecord&);
    void recomposite();

    std::vector<LayerRecord> records;
    juce::Path shape, shapeScaled;
    juce::Point<float> lastOrigin;
    juce::Image composite;
    juce::Point<float> compositeOrigin;
    float scale = 1.0f;
    bool needsRecomposite = true, needsRecalculate = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DropShadowRenderer)
};

/** Deletes a renderer with everything it holds; null does nothing. The deleter
    of the renderers that the shadow cache and the settings panels own. */
void destroyShadowRecord (DropShadowRenderer* renderer);

/** unique_ptr deleter over destroyShadowRecord. */
struct DropShadowRendererDeleter
{
    void operator() (DropShadowRenderer* r) const { destroyShadowRecord (r); }
};
