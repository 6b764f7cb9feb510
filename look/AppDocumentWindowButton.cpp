/*
 * Draws a close button as a disc with a cross on it. Sizes and colours are worked out anew at each
 * paint from the button's bounds and its colour lookup, so a resize or a new theme needs no more
 * than a repaint.
 */
#include "look/AppDocumentWindowButton.h"

#include "constants/ThemeColourTable.h"

namespace cmn
{

AppDocumentWindowButton::AppDocumentWindowButton()
    : juce::Button ({})
{
    juce::Path cross;
    cross.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.2f);
    cross.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.2f);
    normalShape = cross;
    toggledShape = cross;

    setName ("close");
    setButtonText ("close");
}

AppDocumentWindowButton::~AppDocumentWindowButton() = default;

void AppDocumentWindowButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = getWidth(), h = getHeight();

    auto disc = findColour (ThemeColours::toolbarHover);

    if (highlighted)
        disc = disc.contrasting (0.04f);

    if (! isEnabled())
        disc = disc.withAlpha ((juce::uint8) 0x40);

    g.setColour (disc);
    // The disc leaves 4 pixels at either side and is centred vertically: a button of 30 by 40 gets
    // a diameter of 22 with its top at 9.
    g.fillEllipse (4.0f, (float) ((h - (w - 8)) / 2), (float) (w - 8), (float) (w - 8));

    auto symbolColour = findColour (juce::TextButton::textColourOffId);

    if (! isEnabled() || down)
        symbolColour = symbolColour.withAlpha ((juce::uint8) 0x99);

    const auto& symbol = getToggleState() && ! toggledShape.isEmpty() ? toggledShape : normalShape;
    // A square of 0.3 of the height, centred by the 0.35 above and below it: at height 40 it runs
    // from y 14 to 26.
    const auto side = std::max (0.3f * (float) h, 0.0f);
    const auto area = juce::Rectangle<float> ((float) ((w - h) / 2) + 0.35f * (float) h, 0.35f * (float) h, side, side);

    g.setColour (symbolColour);
    g.fillPath (symbol, symbol.getTransformToScaleToFit (area, true));
}

} // namespace cmn
