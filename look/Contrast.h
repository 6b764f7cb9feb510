#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    Contrast between colours as the WCAG 2 guidelines measure it, and the
    choices that keep a state or a text readable whatever the theme's colours
    are. Colours with alpha below 255 are taken as opaque.
*/
namespace cmn::contrast
{

/** What text needs against its background. */
inline constexpr float forText = 4.5f;

/** What a state (a selection, an "on" fill, a line) needs against its neighbour. */
inline constexpr float forState = 3.0f;

/** Relative luminance: 0 for black to 1 for white. */
float luminance (juce::Colour colour) noexcept;

/** (lighter + 0.05) / (darker + 0.05): 1 for equal colours to 21 for black on white. */
float ratio (juce::Colour a, juce::Colour b) noexcept;

/** The preferred ink when it reaches the ratio on the background; otherwise
    black or white, whichever stands out more. */
juce::Colour legibleInk (juce::Colour background, juce::Colour preferred, float minRatio = forText) noexcept;

/** The preferred fill where it stands out from the background by the ratio;
    otherwise the fallback. */
juce::Colour fillStandingOut (juce::Colour preferred, juce::Colour background, juce::Colour fallback,
                              float minRatio = forState) noexcept;

/** The ink where it reaches the ratio on the background; otherwise the ink
    mixed towards whichever of black and white stands out more, no further than
    needed (an opaque colour), so that an accent keeps its hue. */
juce::Colour shadedInk (juce::Colour ink, juce::Colour background, float minRatio = forText) noexcept;

/** The ink laid over the background at the lowest opacity that reaches the
    ratio (an opaque colour); the opaque ink when no opacity does. */
juce::Colour inkReaching (juce::Colour ink, juce::Colour background, float minRatio) noexcept;

} // namespace cmn::contrast
