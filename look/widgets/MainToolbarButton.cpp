/*
 * Paints an icon button and supplies a fallback tooltip. Hover, press and toggle share one
 * background, so a toggled button differs from a hovered one by its glyph colour alone. Disabling
 * the button clears its pressed state before JUCE's own handler runs.
 */
#include "look/widgets/MainToolbarButton.h"

#include "constants/ThemeColourTable.h"
#include "look/Fonts.h"

namespace cmn
{

MainToolbarButton::MainToolbarButton() = default;
MainToolbarButton::~MainToolbarButton() = default;

juce::String MainToolbarButton::getTooltip()
{
    auto tip = juce::TextButton::getTooltip();
    // A tooltip set by the owner wins; if both flags are set, undo does.
    if (tip.isEmpty())
        tip = isUndoButton ? "Undo" : isRedoButton ? "Redo" : "";
    return tip;
}

void MainToolbarButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto toggled = getToggleState();

    if (highlighted || down || toggled)
    {
        g.setColour (findColour (ThemeColours::toolbarHover));
        g.fillRoundedRectangle (3.0f, 4.0f, (float) juce::jmax (w - 6, 0), (float) juce::jmax (h - 8, 0), 5.0f);
    }

    auto colour = findColour (toggled ? ThemeColours::toolbarActiveText : ThemeColours::toolbarText);
    if (! isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);

    g.setColour (colour);
    // At glyphScale 1, a button 27 px high gets a 10 px font.
    g.setFont (Fonts::fontOnSlot (Fonts::iconFont).withHeight (glyphScale * (float) h / 2.7f));
    // The text box is 2 px shorter than the background, which lifts the glyph 1 px above its
    // centre.
    g.drawText (getButtonText(), 3, 4, juce::jmax (w - 6, 0), juce::jmax (h - 10, 0), juce::Justification::centred, true);
}

void MainToolbarButton::enablementChanged()
{
    // JUCE's hiding clears the flash its paint would have cleared, and the
    // timer stops at its next tick.
    if (! isEnabled())
        juce::TextButton::visibilityChanged();

    juce::TextButton::enablementChanged();
}

} // namespace cmn
