// Scroll bars, sliders, trees, tables, tabs and property panels of the shared look.

#include "look/CvLook.h"

#include "constants/ThemeColourTable.h"
#include "look/TextDrawing.h"

#include <cfloat>
#include <cmath>

namespace cmn
{

// Draws the thumbs, marks, lines and labels of JUCE's scroll bars, linear sliders, lassos, trees,
// table headers and property panels. The drawing methods run while JUCE paints a widget, and none
// of them changes the look itself. Colours come either from the widget, which may override them,
// or from this look, where setThemeColours puts the theme keys. A property panel's section header
// draws its mark with the tree's method, so a change to that chevron shows in both. Component
// properties on a slider choose its drawing, its thumb radius and the side of its value bubble.
void CvLook::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                            bool isScrollbarVertical, int thumbStart, int thumbSize, bool isMouseOver, bool)
{
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int> (x, thumbStart, width, thumbSize)
                                           : juce::Rectangle<int> (thumbStart, y, thumbSize, height);
    const auto thickness = isScrollbarVertical ? width : height;

    auto colour = bar.findColour (juce::ScrollBar::thumbColourId);

    if (isMouseOver)
    {
        // Moves a channel a fifth of its way towards 255: 100 becomes 255 - 0.8 * 155 = 131, and
        // 255 stays as it is.
        const auto brighter = [] (juce::uint8 v) { return (juce::uint8) (255.0f - 0.8f * (255.0f - (float) v)); };
        colour = juce::Colour (brighter (colour.getRed()), brighter (colour.getGreen()), brighter (colour.getBlue()),
                               colour.getAlpha());
    }

    g.setColour (colour);
    // The corner radius is half the inset thickness, so the ends are round: a bar 12 wide gives a
    // thumb 10 wide with radius 5.
    g.fillRoundedRectangle ((float) thumb.getX() + 1.0f, (float) thumb.getY() + 1.0f,
                            (float) std::max (thumb.getWidth() - 2, 0), (float) std::max (thumb.getHeight() - 2, 0),
                            (float) (thickness - 2) * 0.5f);
}

void CvLook::showSliderPopupIn (juce::Slider& slider, juce::Component& parent)
{
    slider.setPopupDisplayEnabled (true, true, &parent, sliderPopupHoverTimeoutMs);
}

int CvLook::getSliderPopupPlacement (juce::Slider& slider)
{
    // Never over the track it shows the value of, nor over what lies along it.
    if (slider.isVertical() || slider.getProperties().contains (sliderPopupBesideProperty))
        return juce::BubbleComponent::left | juce::BubbleComponent::right;
    if (slider.isHorizontal())
        return juce::BubbleComponent::above | juce::BubbleComponent::below;
    // Rotary sliders and those with increment buttons count as neither vertical nor horizontal, so
    // they keep JUCE's own placement.
    return juce::LookAndFeel_V4::getSliderPopupPlacement (slider);
}

int CvLook::getSliderThumbRadius (juce::Slider& slider)
{
    // The presence of the property decides, not its value: a length of 15 gives floor (7.5) = 7,
    // and a length of 0 gives radius 0 instead of JUCE's.
    if (const auto* length = slider.getProperties().getVarPointer (sliderThumbLengthProperty))
        return (int) std::floor ((double) *length / 2.0);
    return juce::LookAndFeel_V4::getSliderThumbRadius (slider);
}

void CvLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                               juce::Slider& slider)
{
    if (slider.getProperties()[styleProperty].toString() == sliderObjectStyle)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    // These colours are read from the look and not from the slider, so a colour set on a single
    // slider has no effect here.
    g.setColour (findColour (juce::Slider::backgroundColourId));
    g.fillRect (juce::Rectangle<float> (1.0f, 1.0f, (float) std::max (slider.getWidth() - 2, 0),
                                        (float) std::max (slider.getHeight() - 2, 0)));

    g.setColour (findColour (juce::Slider::trackColourId));

    const auto horizontal = style == juce::Slider::LinearHorizontal || style == juce::Slider::LinearBar
                            || style == juce::Slider::TwoValueHorizontal || style == juce::Slider::ThreeValueHorizontal;
    const auto fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    // The mark is 4 pixels thick, and its start is scaled to keep it inside the region. With x 0
    // and width 104, position 52 gives 52 * 100 / 104 = 50, a mark from 50 to 54, and position 104
    // gives 100 to 104.
    if (horizontal)
        g.fillRoundedRectangle (fx + (sliderPos - fx) * (fw - 4.0f - fx) / (fw - fx), fy, 4.0f, fh, 1.375f);
    else
        g.fillRoundedRectangle (fx, fy + (sliderPos - fy) * (fh - 4.0f - fy) / (fh - fy), fw, 4.0f, 1.375f);
}

void CvLook::drawLasso (juce::Graphics& g, juce::Component& lasso)
{
    juce::Path area;
    area.addRectangle (1.0f, 1.0f, (float) std::max (lasso.getWidth() - 2, 0), (float) std::max (lasso.getHeight() - 2, 0));

    // A thin outline whatever the zoom of the view the lasso is drawn in.
    auto thickness = 0.75f;

    // The root of the determinant is the parent's scale: at a zoom of 2 it is sqrt (4) = 2, so a
    // stroke of 0.375 appears as 0.75. The abs allows for a mirrored view, whose determinant is
    // negative, and FLT_EPSILON prevents a division by zero.
    if (auto* parent = lasso.getParentComponent(); parent != nullptr && parent->isTransformed())
        thickness = 0.75f / std::max (std::sqrt (std::abs (parent->getTransform().getDeterminant())), FLT_EPSILON);

    g.setColour (lasso.findColour (juce::LassoComponent<int>::lassoFillColourId));
    g.fillPath (area);
    g.setColour (lasso.findColour (juce::LassoComponent<int>::lassoOutlineColourId));
    g.strokePath (area, juce::PathStrokeType (thickness));
}

void CvLook::drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour, bool isOpen,
                                       bool isMouseOver)
{
    juce::Path chevron;
    chevron.startNewSubPath (0.0f, 0.0f);
    chevron.lineTo (0.5f, 0.5f);
    chevron.lineTo (isOpen ? 1.0f : 0.0f, isOpen ? 0.0f : 1.0f);

    const auto side = 0.5f * std::min (area.getWidth(), area.getHeight());
    const auto square = juce::Rectangle<float> (side, side).withCentre (area.getCentre());

    g.setColour (themeColour (ThemeColours::panelText).withAlpha ((juce::uint8) (isMouseOver ? 0xb2 : 0xff)));
    // The transform moves the points before they are stroked, so the line stays 2 pixels thick at
    // any size. An area of 20 by 20 gives a square of 10: the chevron is 10 by 5 when open and 5
    // by 10 when closed.
    g.strokePath (chevron, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                  chevron.getTransformToScaleToFit (square, true));
}

int CvLook::getTreeViewIndentSize (juce::TreeView&)
{
    return 36;
}

juce::Font CvLook::getTabButtonFont (juce::TabBarButton&, float)
{
    return Fonts::fontOnSlot (Fonts::defaultFace).withHeight (13.5f);
}

void CvLook::drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header)
{
    g.setColour (themeColour (ThemeColours::popupMenuOutline));

    // Hidden columns must be left out of the count, because getColumnPosition takes an index among
    // the visible ones.
    for (int i = header.getNumColumns (true); --i >= 0;)
    {
        const auto column = header.getColumnPosition (i);
        g.fillRect (column.getRight() - 1, 2, 1, std::max (header.getHeight() - 4, 0));
    }
}

void CvLook::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&, const juce::String& columnName, int,
                                    int width, int height, bool, bool, int)
{
    g.setColour (themeColour (ThemeColours::panelText));
    g.setFont (Fonts::fontOnSlot (Fonts::interSemiBold));
    // A smallest horizontal scale of 0 stands for JUCE's default, so a long name is squeezed a
    // little before it is cut short.
    g.drawFittedText (columnName, 4, 0, std::max (width - 8, 0), std::max (height, 0), juce::Justification::centred, 1,
                      0.0f);
}

void CvLook::drawPropertyPanelSectionHeader (juce::Graphics& g, const juce::String& name, bool isOpen, int width,
                                             int height)
{
    const auto buttonSize = 0.75f * (float) height;
    const auto buttonIndent = ((float) height - buttonSize) * 0.5f;

    drawTreeviewPlusMinusBox (g, { buttonIndent, buttonIndent, buttonSize, buttonSize },
                              findColour (juce::ResizableWindow::backgroundColourId), isOpen, false);

    // Twice the indent plus the button makes up the height, so the name starts at height + 2: for
    // a header 20 high, 5 + 15 + 2 = 22.
    const auto textX = (int) (2.0f * buttonIndent + buttonSize + 2.0f);
    drawTextStyled (g, name, textX, 0, std::max (width - textX, 4) - 4, height,
                    findColour (juce::PropertyComponent::labelTextColourId), 1, juce::Justification::centredLeft,
                    (float) juce::roundToInt (0.6f * (float) height));
}

void CvLook::drawPropertyComponentLabel (juce::Graphics& g, int, int height, juce::PropertyComponent& component)
{
    const auto indent = std::min (10, component.getWidth() / 5);
    const auto colour = component.findColour (juce::PropertyComponent::labelTextColourId)
                            .withMultipliedAlpha (component.isEnabled() ? 1.0f : 0.6f);

    // The label takes half the component's width, at most 300 pixels, and its text stops growing
    // at 0.65 * 24 = 15.6.
    drawFittedTextLeft (g, component.getName(),
                        { indent, 0, std::min (component.getWidth() / 2, 300), component.getHeight() - 1 }, colour, 1.0f,
                        0.65f * (float) std::min (height, 24));
}

} // namespace cmn
