#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace cmn
{

/**
    A picture kept at the size, in physical pixels, at which it is shown, so
    that a paint copies its pixels instead of resampling them.

    At any view scale but 100 %, JUCE's software renderer resamples a picture
    drawn in logical units on every paint, pixel by pixel: at 150 % that is most
    of the cost of a repaint over the pedal face, the rack plate or a dialog's
    shadow. The picture is made again only when its size in physical pixels
    changes (a new view scale or a new size).

    Message thread only.
*/
class PhysicalPixelImage
{
public:
    /** Makes the picture width x height physical pixels large; scale is the
        physical pixels per logical unit it is made for. */
    using Maker = std::function<juce::Image (int width, int height, float scale)>;

    /** Draws the picture over area (logical units of g), made by make when
        the area's size in g's physical pixels differs from the picture's. */
    void draw (juce::Graphics& g, juce::Rectangle<int> area, const Maker& make);

    /** Where draw puts the picture over area (logical units of c) on the
        window that holds c, as the window paints c: the map from c's
        coordinates to the window's physical pixels that the picture's pixels
        follow. The picture is made at area's size in physical pixels, whole
        pixels, and laid onto the nearest whole pixel where the window paints
        c at the picture's scale along both axes, within JUCE's tolerance;
        elsewhere JUCE resamples it through the painting's own map. */
    static juce::AffineTransform placementOnWindow (const juce::Component& c, juce::Rectangle<int> area);

    /** Forgets the picture: the next draw makes it again. */
    void reset() noexcept { image = {}; }

    /** The picture of the last draw; null before the first. */
    const juce::Image& getImage() const noexcept { return image; }

private:
    juce::Image image;
    float madeForScale = 0.0f;
};

/**
    Draws an image made at scale physical pixels per logical unit with its
    top-left corner at topLeft (logical units of g). Where g maps logical units
    to physical pixels by that same scale (an upright component at any view
    scale), the pixels are copied, each onto the nearest physical pixel; in a
    context of another scale JUCE resamples the image as any other.
*/
void drawAtPhysicalPixels (juce::Graphics& g, const juce::Image& image, juce::Point<float> topLeft, float scale);

} // namespace cmn
