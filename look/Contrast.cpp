/*
 * Measures how far apart two colours are in brightness and picks or mixes colours until they are
 * far enough apart. Each choice below rests on ratio, which rests on luminance; legibleInk and
 * shadedInk also share blackOrWhite as their last resort.
 */
#include "look/Contrast.h"

#include <cmath>

namespace cmn::contrast
{

namespace
{
float linearChannel (juce::uint8 value) noexcept
{
    const auto c = (float) value / 255.0f;
    // Undoes the sRGB curve, which is a straight line near black: channel values 0 to 10 take the
    // division, 11 and up the power.
    return c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f);
}
} // namespace

float luminance (juce::Colour colour) noexcept
{
    return 0.2126f * linearChannel (colour.getRed()) + 0.7152f * linearChannel (colour.getGreen())
         + 0.0722f * linearChannel (colour.getBlue());
}

float ratio (juce::Colour a, juce::Colour b) noexcept
{
    const auto la = luminance (a);
    const auto lb = luminance (b);
    // Taking the larger and the smaller makes the argument order irrelevant, and the 0.05 keeps
    // the divisor above zero for black.
    return (std::max (la, lb) + 0.05f) / (std::min (la, lb) + 0.05f);
}

namespace
{
juce::Colour blackOrWhite (juce::Colour background) noexcept
{
    const auto black = juce::Colours::black, white = juce::Colours::white;
    // A mid grey of 128 has a luminance near 0.216, so black reaches about 5.3 and white about
    // 3.9: black wins, as it does on a tie.
    return ratio (black, background) >= ratio (white, background) ? black : white;
}
} // namespace

juce::Colour legibleInk (juce::Colour background, juce::Colour preferred, float minRatio) noexcept
{
    return ratio (preferred, background) >= minRatio ? preferred : blackOrWhite (background);
}

juce::Colour fillStandingOut (juce::Colour preferred, juce::Colour background, juce::Colour fallback,
                              float minRatio) noexcept
{
    // The fallback is returned unmeasured, so the caller has to pick one that stands out.
    return ratio (preferred, background) >= minRatio ? preferred : fallback;
}

juce::Colour shadedInk (juce::Colour ink, juce::Colour background, float minRatio) noexcept
{
    // The interpolation would carry the ink's alpha into the result, while ratio ignores it.
    const auto opaqueInk = ink.withAlpha (1.0f);
    const auto extreme = blackOrWhite (background);

    // The first of 64 steps towards the extreme that reaches the ratio is the
    // smallest change of the ink that does.
    for (int step = 0; step <= 64; ++step)
    {
        // Step 0 tests the ink itself, and step 64 is the extreme.
        const auto shaded = opaqueInk.interpolatedWith (extreme, (float) step / 64.0f);
        if (ratio (shaded, background) >= minRatio)
            return shaded;
    }
    // Reached only when minRatio is more than black or white can give; the better of the two gives
    // at least about 4.58 on any background.
    return extreme;
}

juce::Colour inkReaching (juce::Colour ink, juce::Colour background, float minRatio) noexcept
{
    const auto opaqueBackground = background.withAlpha (1.0f);
    const auto opaqueInk = ink.withAlpha (1.0f);

    // Contrast grows with the opacity, so the first of 64 steps that reaches
    // the ratio is the faintest line that does.
    for (int step = 1; step <= 64; ++step)
    {
        // Black on white for a ratio of 3 stops at step 27, a grey near 147.
        const auto blended = opaqueBackground.interpolatedWith (opaqueInk, (float) step / 64.0f);
        if (ratio (blended, opaqueBackground) >= minRatio)
            return blended;
    }
    return opaqueInk;
}

} // namespace cmn::contrast
