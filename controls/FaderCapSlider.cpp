#include "controls/FaderCapSlider.h"

#include "look/CvLook.h"

#include <cmath>


namespace cmn
{

FaderCapSlider::FaderCapSlider (SliderStyle style, juce::Image capToDraw)
    : juce::Slider (style, juce::Slider::NoTextBox), cap (std::move (capToDraw))
{
    jassert (style == LinearVertical || style == LinearHorizontal);
    setOpaque (false);
}

FaderCapSlider::~FaderCapSlider() = default;

float FaderCapSlider::getCapLength() const noexcept
{
    if (! cap.isValid())
        return 0.0f;

    return isHorizontal() ? (float) cap.getWidth() * (float) getHeight() / (float) cap.getHeight()
                          : (float) cap.getHeight() * (float) getWidth() / (float) cap.getWidth();
}

juce::Rectangle<float> FaderCapSlider::getCapBounds() const
{
    const auto length = getCapLength();
    const auto centre = getPositionOfValue (getValue());

    return isHorizontal() ? juce::Rectangle<float> (centre - length / 2.0f, 0.0f, length, (float) getHeight())
                          : juce::Rectangle<float> (0.0f, centre - length / 2.0f, (float) getWidth(), length);
}

double FaderCapSlider::snapValue (double attemptedValue, DragMode mode)
{
    if (mode == notDragging)
        return snapMovedValue (attemptedValue, juce::Range<double>::emptyRange (attemptedValue));

    // JUCE 7.0.5 runs a press through a drag of no length: a level that came
    // from a preset or an undo, off the grid, would move on a mere press. In
    // its absolute drag the pointer's place stands for the value, the press's
    // where it pressed; its velocity drag (Ctrl, Alt or Cmd held) moves the
    // value by the pointer's speed, and there the press line means nothing
    // once the pointer has left it.
    if (grip.has_value() && pointer == grip->at && (mode == absoluteDrag || ! grip->left))
        return grip->value;

    if (const auto mark = printedMarkOnRowOf (attemptedValue))
        return *mark;

    return snapMovedValue (attemptedValue, valuesOnPixelAt (attemptedValue));
}

void FaderCapSlider::setPrintedMarks (std::vector<double> values, float lineThickness)
{
    printedMarks = std::move (values);
    printedLineThickness = lineThickness;
}

double FaderCapSlider::screenPixelsPerUnit() const
{
    // The view scale, and the display's own.
    auto scale = (double) getTopLevelComponent()->getDesktopScaleFactor();
    if (auto* peer = getPeer())
        scale *= peer->getPlatformScaleFactor();
    return scale;
}

std::optional<double> FaderCapSlider::printedMarkOnRowOf (double value)
{
    const auto scale = screenPixelsPerUnit();
    if (printedMarks.empty() || scale <= 0.0)
        return {};

    // Rows of the screen's pixels, counted from the window's edge as it paints
    // them, the print and the cap alike. A row counts where the mark's line
    // reaches into it at all: a cap whose centre stands there meets the line
    // to the eye.
    auto* top = getTopLevelComponent();
    const auto onScreen = [this, top, scale] (double place)
    {
        const auto p = (float) place;
        return (double) along (top->getLocalPoint (this, isHorizontal() ? juce::Point<float> (p, 0.0f) : juce::Point<float> (0.0f, p))) * scale;
    };
    const auto row = std::floor (onScreen (getPositionOfValue (value)));

    for (const auto mark : printedMarks)
    {
        const auto centre = (double) getPositionOfValue (mark);
        const auto a = onScreen (centre - printedLineThickness / 2.0), b = onScreen (centre + printedLineThickness / 2.0);
        if (std::floor (juce::jmin (a, b)) <= row && row < std::ceil (juce::jmax (a, b)))
            return mark;
    }
    return {};
}

juce::Range<double> FaderCapSlider::valuesOnPixelAt (double value)
{
    const auto scale = screenPixelsPerUnit();
    if (regionLength <= 0.0 || scale <= 0.0)
        return juce::Range<double>::emptyRange (value);

    // Half a pixel of the screen either way, as a proportion of the region,
    // and a tenth more: a scale printed beside the track puts its marks within
    // a tenth of a pixel of their values' places, not on them.
    const auto half = 0.6 / (scale * regionLength);
    const auto at = valueToProportionOfLength (value);
    const auto a = proportionOfLengthToValue (at - half);
    const auto b = proportionOfLengthToValue (at + half);
    return { juce::jmin (a, b), juce::jmax (a, b) };
}

double FaderCapSlider::valueToProportionOfLength (double value)
{
    const auto proportion = juce::Slider::valueToProportionOfLength (value);
    if (regionLength <= 0.0)
        return proportion;

    return (travelOffset + proportion * travelLength) / regionLength;
}

double FaderCapSlider::proportionOfLengthToValue (double proportion)
{
    if (regionLength <= 0.0 || travelLength <= 0.0)
        return juce::Slider::proportionOfLengthToValue (proportion);

    return juce::Slider::proportionOfLengthToValue (
        juce::jlimit (0.0, 1.0, (proportion * regionLength - travelOffset) / travelLength));
}

void FaderCapSlider::paint (juce::Graphics& g)
{
    if (! cap.isValid() || g.getClipBounds().isEmpty())
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (cap, getCapBounds());
}

void FaderCapSlider::resized()
{
    // Read by the look as JUCE lays the slider out: it keeps no more than half
    // a cap free at each end, in whole pixels, so its region holds the travel.
    const auto capLength = (double) getCapLength();
    getProperties().set (CvLook::sliderThumbLengthProperty, capLength);
    const auto region = getLookAndFeel().getSliderLayout (*this).sliderBounds;
    const auto length = (double) (isHorizontal() ? getWidth() : getHeight());

    // The minimum lies at the left of a lying slider, at the bottom of an
    // upright one.
    regionLength = isHorizontal() ? region.getWidth() : region.getHeight();
    travelLength = juce::jmax (0.0, length - capLength);
    travelOffset = isHorizontal() ? capLength / 2.0 - region.getX() : region.getBottom() - (length - capLength / 2.0);
    jassert (regionLength <= 0.0 || (travelOffset >= 0.0 && travelOffset + travelLength <= regionLength + 1.0e-9));

    juce::Slider::resized();

    // JUCE moves the proportion by the pointer's way over the sensitivity: a
    // pixel of the pointer is a pixel of the cap.
    setMouseDragSensitivity (juce::jmax (1, juce::roundToInt (regionLength)));
}

void FaderCapSlider::mouseDown (const juce::MouseEvent& e)
{
    // Not snapping, JUCE drags on from the value at the press by the pointer's
    // way over the drag sensitivity; snapping, it sets the value under the
    // pointer, where the layout puts the cap's centre.
    const auto onCap = getCapBounds().contains (e.position);
    setSliderSnapsToMousePosition (! onCap);
    pointer = along (e.position);
    grip.reset();
    if (onCap)
        grip = Grip { pointer, getValue(), false };

    juce::Slider::mouseDown (e);
    pointBubbleAtCap();
}

void FaderCapSlider::mouseDrag (const juce::MouseEvent& e)
{
    pointer = along (e.position);
    if (grip.has_value() && pointer != grip->at)
        grip->left = true;
    juce::Slider::mouseDrag (e);
}

void FaderCapSlider::mouseUp (const juce::MouseEvent& e)
{
    juce::Slider::mouseUp (e);
    grip.reset();
}

// JUCE opens and moves its bubble in these, pointing at the whole slider.
void FaderCapSlider::mouseMove (const juce::MouseEvent& e)
{
    juce::Slider::mouseMove (e);
    pointBubbleAtCap();
}

void FaderCapSlider::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    pointBubbleAtCap();
}

void FaderCapSlider::valueChanged()
{
    pointBubbleAtCap();
}

void FaderCapSlider::pointBubbleAtCap()
{
    // JUCE 7.0.5's slider bubble is a BubbleComponent; which sides it may take
    // the look says (CvLook::getSliderPopupPlacement).
    auto* bubble = dynamic_cast<juce::BubbleComponent*> (getCurrentPopupDisplay());
    auto* parent = bubble != nullptr ? bubble->getParentComponent() : nullptr;

    if (parent == nullptr)
        return;

    bubble->setPosition (parent->getLocalArea (this, getCapBounds().getSmallestIntegerContainer()));
}

} // namespace cmn
