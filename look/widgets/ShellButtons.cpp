/*
 * Draws the round window buttons and the small glyph buttons. An AppShapeButton builds its paths
 * once, in its constructor, in whatever units suit them; painting picks the normal or toggled path
 * and scales it into a box in the middle of the circle. A SmallIconButton keeps no drawing state
 * and works out its glyph colour at each paint.
 */
#include "look/widgets/ShellButtons.h"

#include "constants/ThemeColourTable.h"
#include "look/TextDrawing.h"

namespace cmn
{

namespace
{
// In the units of the shapes, whose lines run from 0 to 1: a fifth of the length of a straight
// line.
constexpr float lineThickness = 0.2f;

juce::String shapeName (int shape)
{
    switch (shape)
    {
        case AppShapeButton::minimise: return "minimise";
        case AppShapeButton::maximise: return "maximise";
        case AppShapeButton::close:    return "close";
        default:                       return {};
    }
}

// Walks up through the parents, so that disabling a container dims the buttons inside it too.
bool isDisabledHere (const juce::Component& c)
{
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
        if (! p->isEnabled())
            return true;
    return false;
}
} // namespace

AppShapeButton::AppShapeButton (int shape)
    : juce::Button (shapeName (shape))
{
    setTooltip (shapeName (shape));

    switch (shape)
    {
        case minimise:
            normalShape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, lineThickness);
            toggledShape = normalShape;
            break;

        case maximise:
        {
            normalShape.addLineSegment ({ 0.5f, 0.0f, 0.5f, 1.0f }, lineThickness);
            normalShape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, lineThickness);

            juce::Path squares;
            // The rear square is left open from (45, 100) round to (100, 45), where the front one
            // covers it. The front square's 30 unit stroke spans 30 to 60 on its left and top
            // sides, so the loose ends at 45 finish hidden inside it. These units differ from the
            // other shapes', which is harmless because painting scales each path to fit.
            squares.startNewSubPath (45.0f, 100.0f);
            squares.lineTo (0.0f, 100.0f);
            squares.lineTo (0.0f, 0.0f);
            squares.lineTo (100.0f, 0.0f);
            squares.lineTo (100.0f, 45.0f);
            squares.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
            juce::PathStrokeType (30.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
                .createStrokedPath (toggledShape, squares);
            break;
        }

        case close:
            normalShape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, lineThickness);
            normalShape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, lineThickness);
            toggledShape = normalShape;
            break;

        default:
            break;
    }
}

void AppShapeButton::clicked()
{
    setState (buttonNormal);
    repaint();
}

void AppShapeButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();

    auto circle = findColour (ThemeColours::toolbarHover);
    if (highlighted)
        circle = circle.contrasting (0.04f);
    if (isDisabledHere (*this))
        circle = circle.interpolatedWith (juce::Colours::black, 0.5f);

    g.setColour (circle);
    // The width sets the diameter and the circle is centred vertically: 30 by 40 px gives a 22 px
    // circle at x = 4, y = 9.
    g.fillEllipse (4.0f, (float) ((h - (w - 8)) / 2), (float) (w - 8), (float) (w - 8));

    const auto& shape = getToggleState() ? toggledShape : normalShape;
    if (shape.isEmpty())
        return;

    // Clamped before the cast, as a shapeAlpha above 1 would otherwise wrap round to a low
    // opacity.
    const auto alpha = (juce::uint8) juce::jlimit (0, 255, (int) (shapeAlpha * 255.0f));
    // The box is 0.3 of the height on each side and centred: at 60 by 40 px it is 12 px wide at
    // (24, 14).
    const auto side = juce::jmax (0.0f, (float) h - 0.7f * (float) h);
    const juce::Rectangle<float> box ((float) (w - h) * 0.5f + 0.35f * (float) h, 0.35f * (float) h, side, side);

    g.setColour (findColour (juce::TextButton::textColourOffId).withAlpha (alpha));
    g.fillPath (shape, shape.getTransformToScaleToFit (box, true));
}

juce::Colour SmallIconButton::getGlyphColour()
{
    // The order sets the precedence: disabled beats toggled, and toggled beats hover, so a toggled
    // glyph does not lighten under the mouse.
    if (isDisabledHere (*this))
        return juce::Colour (0xff808080);

    if (getToggleState())
        return findColour (ThemeColours::toolbarActiveText);

    auto colour = findColour (ThemeColours::toolbarText);
    if (isMouseOver())
    {
        // Moves a channel four ninths of the way to white: 75 becomes 255 - 180 * 5 / 9 = 155, and
        // 255 stays as it is.
        auto lighten = [] (juce::uint8 c) { return (juce::uint8) (255 - (255 - c) * 5 / 9); };
        colour = juce::Colour (lighten (colour.getRed()), lighten (colour.getGreen()), lighten (colour.getBlue()),
                               colour.getAlpha());
    }
    return colour;
}

void SmallIconButton::mouseEnter (const juce::MouseEvent& e)
{
    juce::TextButton::mouseEnter (e);
    // The glyph colour depends on whether the mouse is over the button, so it has to be drawn
    // again.
    repaint();
}

void SmallIconButton::mouseExit (const juce::MouseEvent& e)
{
    juce::TextButton::mouseExit (e);
    repaint();
}

void SmallIconButton::paint (juce::Graphics& g)
{
    drawIconText (g, getButtonText(), getLocalBounds(), getGlyphColour(), iconSize);
}

} // namespace cmn
