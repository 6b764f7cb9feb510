#pragma once

#include "look/Contrast.h"

#include <juce_graphics/juce_graphics.h>

/** Contrast measured on drawn pixels, for the legibility tests of every screen. */
namespace contrastprobe
{

/** Every theme column of the colour table. */
inline const juce::StringArray themes { "Default", "Dark", "Light" };

/** The strongest contrast that any pixel of the area has against a colour:
    for text, its ink's core; for a fill, the fill itself. */
inline float strongest (const juce::Image& image, juce::Rectangle<int> area, juce::Colour against)
{
    float best = 1.0f;
    const auto clipped = area.getIntersection (image.getBounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            best = std::max (best, cmn::contrast::ratio (image.getPixelAt (x, y), against));
    return best;
}

} // namespace contrastprobe
