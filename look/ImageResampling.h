#pragma once

#include <juce_graphics/juce_graphics.h>

namespace cmn
{

/**
    A copy of the image resampled to exactly newWidth x newHeight with a
    separable Lanczos (windowed-sinc) filter, for pictures drawn one to one at
    the pixel size they are shown at. Soft where JUCE's own scaling aliases.

    ARGB stays ARGB (resampled premultiplied, so edges against transparency get
    no dark or light fringe), single-channel stays single-channel, and RGB
    becomes opaque ARGB. Every result byte is clamped to 0..255 and every colour
    byte of an ARGB result to at most its alpha, so the filter's ringing never
    makes an invalid premultiplied pixel.

    Null for a null source, a source of unknown format or a size below 1.
    Costly: callers resample once per displayed size, not per paint.
*/
juce::Image resizeImageHighQuality (const juce::Image& source, int newWidth, int newHeight);

/**
    How far resizeImageHighQuality carries what a pixel of the source holds,
    either side of its middle, in pixels of the result, where the result has
    targetPerSource of its pixels for each pixel of the source along an axis:
    the filter's main lobe, a pixel of the result when shrinking and a pixel
    of the source when enlarging. Beyond it only the filter's ringing reaches,
    darker by up to an eighth of what the pixel holds, lighter by a thirtieth
    at most.
*/
double resizeSpread (double targetPerSource);

} // namespace cmn
