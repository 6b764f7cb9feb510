#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace cmn
{

/**
    The blur of the drop shadows: a separable convolution of an 8-bit
    single-channel image with the tent kernel of 2r + 1 taps,
    k[i] = (r + 1 - |i - r|) / (r + 1)^2, first along rows, then along columns.
    Pixels beyond the edges repeat the nearest edge pixel; the result is
    rounded to 8 bits once, after both passes. A radius of 0 leaves the image
    as it is.
*/
void blurWithTent (juce::Image& singleChannelImage, int radius);

/** The tent kernel's integer weights r + 1 - |i - r|, i = 0 .. 2r; they sum to (r + 1)^2. */
std::vector<int> tentWeights (int radius);

} // namespace cmn
