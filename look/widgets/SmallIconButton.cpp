/*
 * Draws a one-glyph button whose colour is worked out afresh at each paint from the enabled,
 * toggle and hover states, with a repaint whenever the mouse enters or leaves.
 */
#include "look/widgets/SmallIconButton.h"

#include "constants/ThemeColourTable.h"
#include "look/TextDrawing.h"

namespace cmn
{

juce::Colour SmallIconButton::getGlyphColour()
{
    // JUCE also reports a button as disabled when one of its parents is, so this covers a disabled
    // container.
    if (! isEnabled())
        return juce::Colour (0xff808080);

    if (getToggleState())
        return findColour (ThemeColours::toolbarActiveText);

    auto colour = findColour (ThemeColours::toolbarText);
    if (isMouseOver())
    {
        // Multiplying before dividing keeps the integer precision: 120 becomes 255 - 135 * 5 / 9 =
        // 180.
        auto lighten = [] (juce::uint8 c) { return (juce::uint8) (255 - (255 - c) * 5 / 9); };
        colour = juce::Colour (lighten (colour.getRed()), lighten (colour.getGreen()), lighten (colour.getBlue()),
                               colour.getAlpha());
    }
    return colour;
}

void SmallIconButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);
    repaint();
}

void SmallIconButton::mouseExit (const juce::MouseEvent& e)
{
    juce::TextButton::mouseExit (e);
    repaint();
}

void SmallIconButton::paintButton (juce::Graphics& g, bool, bool)
{
    drawIconText (g, getButtonText(), getLocalBounds(), getGlyphColour(), iconSize);
}

} // namespace cmn
