#pragma once

#include <juce_graphics/juce_graphics.h>

/**
    One-call text drawing on the shared typefaces of cmn::Fonts. Each function
    makes its font the context's current font and its colour the context's
    colour, and leaves them so (no save and restore).
*/
namespace cmn
{

/** Default face at the given height, centred in the area, ellipsis when too long. */
void drawTextCentred (juce::Graphics& g, const juce::String& text, juce::Colour colour,
                      juce::Rectangle<float> area, float fontHeight);

/** Default face at height 15, with the justification, ellipsis when too long. */
void drawTextDefault (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                      juce::Colour colour, juce::Justification justification);

/** Fonts::getFont of the weight (0 default face, 1 bold, 2 semibold, else
    JUCE's default font) at the height, ellipsis when too long. */
void drawTextStyled (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height,
                     juce::Colour colour, int weight, juce::Justification justification, float fontHeight);

/** Default face on one line at the left, vertically centred, squeezed down to
    the minimum horizontal scale before it is cut with an ellipsis. */
void drawFittedTextLeft (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                         juce::Colour colour, float minimumHorizontalScale, float fontHeight);

/** Icon-font glyphs centred in the area, never with an ellipsis. size is the
    font height; a negative size fits the glyph to the area (height / 1.2). */
void drawIconText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                   juce::Colour colour, int size);

} // namespace cmn
