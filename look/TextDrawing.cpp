/*
 * Draws text and icon glyphs in one call each. Every drawing function picks a font, has useFont
 * set it on the context with its height and colour, and only then draws, because JUCE draws text
 * with the context's current font and colour.
 */
#include "look/TextDrawing.h"

#include "look/Fonts.h"

namespace cmn
{

namespace
{

// The font comes by value, so changing its height here leaves the caller's own font as it was.
void useFont (juce::Graphics& g, juce::Font font, float height, juce::Colour colour)
{
    font.setHeight (height);
    g.setFont (font);
    g.setColour (colour);
}

} // namespace

void drawTextCentred (juce::Graphics& g, const juce::String& text, juce::Colour colour,
                      juce::Rectangle<float> area, float fontHeight)
{
    useFont (g, Fonts::fontOnSlot (Fonts::defaultFace), fontHeight, colour);
    g.drawText (text, area, juce::Justification::centred, true);
}

void drawTextDefault (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                      juce::Colour colour, juce::Justification justification)
{
    useFont (g, Fonts::fontOnSlot (Fonts::defaultFace), 15.0f, colour);
    g.drawText (text, area.toFloat(), justification, true);
}

void drawTextStyled (juce::Graphics& g, const juce::String& text, int x, int y, int width, int height,
                     juce::Colour colour, int weight, juce::Justification justification, float fontHeight)
{
    useFont (g, Fonts::getFont (weight), fontHeight, colour);
    g.drawText (text, juce::Rectangle<int> (x, y, width, height).toFloat(), justification, true);
}

void drawFittedTextLeft (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                         juce::Colour colour, float minimumHorizontalScale, float fontHeight)
{
    useFont (g, Fonts::getFont (0), fontHeight, colour);
    // The 1 is the most lines allowed, so long text is squeezed and then cut, not wrapped.
    g.drawFittedText (text, area, juce::Justification::centredLeft, 1, minimumHorizontalScale);
}

void drawIconText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                   juce::Colour colour, int size)
{
    // With size -1 an area 24 high gives a font height of 20; a size of 0 counts as given and is
    // not fitted.
    const auto height = size >= 0 ? static_cast<float> (size) : static_cast<float> (area.getHeight()) / 1.2f;
    useFont (g, Fonts::fontOnSlot (Fonts::iconFont), height, colour);
    g.drawText (text, area.toFloat(), juce::Justification::centred, false);
}

} // namespace cmn
