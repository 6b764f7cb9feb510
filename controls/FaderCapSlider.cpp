#include "controls/FaderCapSlider.h"

#include "look/CvLook.h"
#include "look/WindowPixels.h"

#include <algorithm>
#include <cmath>


namespace cmn
{

namespace
{
/** The light line across a cap's picture, in the picture's pixels along the
    track: the band around the brightest row (column, lying) down the
    picture's middle that is at least half as bright, transparency as dark. */
juce::Range<float> centreLineOf (const juce::Image& picture, bool horizontal)
{
    if (! picture.isValid())
        return {};

    const auto length = horizontal ? picture.getWidth() : picture.getHeight();
    const auto middle = (horizontal ? picture.getHeight() : picture.getWidth()) / 2;
    std::vector<float> brightness;
    for (int i = 0; i < length; ++i)
    {
        const auto c = horizontal ? picture.getPixelAt (i, middle) : picture.getPixelAt (middle, i);
        brightness.push_back (c.getPerceivedBrightness() * c.getFloatAlpha());
    }

    const auto brightest = (int) (std::max_element (brightness.begin(), brightness.end()) - brightness.begin());
    const auto half = brightness[(size_t) brightest] / 2.0f;
    auto first = brightest, last = brightest;
    while (first > 0 && brightness[(size_t) first - 1] >= half)
        --first;
    while (last + 1 < length && brightness[(size_t) last + 1] >= half)
        ++last;
    return { (float) first, (float) last + 1.0f };
}
} // namespace

FaderCapSlider::FaderCapSlider (SliderStyle style, juce::Image capToDraw)
    : juce::Slider (style, juce::Slider::NoTextBox),
      cap (std::move (capToDraw)),
      capLine (centreLineOf (cap, style == LinearHorizontal))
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

    // Where the pointer's place stands for the value, the cap's line lies on
    // the row the hand holds it by; in a velocity drag, on its centre's row.
    const auto row = mode == absoluteDrag ? pointerRow + lineFromPointer : capRowOf (attemptedValue);
    if (const auto mark = printedMarkOnRow (row))
        return *mark;

    return snapMovedValue (attemptedValue, valuesOnPixelAt (attemptedValue));
}

void FaderCapSlider::setPrintedMarks (std::vector<double> values, float lineThickness)
{
    printedMarks = std::move (values);
    printedLineThickness = lineThickness;
}

juce::AffineTransform FaderCapSlider::printToWindowPixels()
{
    return toPaintedPixels (*this);
}

double FaderCapSlider::paintedPixelsPerUnit() const
{
    const auto t = toPaintedPixels (*this);
    return isHorizontal() ? std::hypot (t.mat00, t.mat10) : std::hypot (t.mat01, t.mat11);
}

juce::MouseEvent FaderCapSlider::takePointer (const juce::MouseEvent& e)
{
    // The pointer's row: the X server reports whole pixels, which JUCE's
    // division by the scale can leave a hair short of.
    const auto onPixels = e.position.transformedBy (toPointerPixels (*this));
    pointerRow = (int) std::floor (along (onPixels) + 1.0f / 256.0f);

    // The hand aims at what the window shows: the pointer stands where the
    // part of the picture under it was painted from.
    const auto painted = toPaintedPixels (*this);
    if (painted.getDeterminant() == 0.0f)
        return e;

    return e.withNewPosition (onPixels.transformedBy (painted.inverted()));
}

double FaderCapSlider::onWindow (const juce::AffineTransform& toWindow, double place) const
{
    const auto p = (float) place;
    return (double) along ((isHorizontal() ? juce::Point<float> (p, 0.0f) : juce::Point<float> (0.0f, p)).transformedBy (toWindow));
}

juce::Range<int> FaderCapSlider::rowsReached (const juce::AffineTransform& toWindow, double from, double to) const
{
    const auto a = onWindow (toWindow, from), b = onWindow (toWindow, to);
    return { (int) std::floor (juce::jmin (a, b)), (int) std::ceil (juce::jmax (a, b)) };
}

int FaderCapSlider::capRowOf (double value) const
{
    // The cap's line lights the row its centre falls in most.
    return (int) std::floor (onWindow (toPaintedPixels (*this), getPositionOfValue (value)));
}

int FaderCapSlider::rowsFromPointerToLine (int row) const
{
    // A hand on the cap's line holds the line on the pointer's row; one on the
    // cap beside it holds the line as far away as it took it.
    const auto start = (double) getPositionOfValue (getValue()) - getCapLength() / 2.0;
    const auto scale = (double) getCapLength() / (isHorizontal() ? cap.getWidth() : cap.getHeight());
    const auto line = rowsReached (toPaintedPixels (*this), start + capLine.getStart() * scale, start + capLine.getEnd() * scale);
    return line.contains (row) ? 0 : capRowOf (getValue()) - row;
}

std::optional<double> FaderCapSlider::printedMarkOnRow (int row)
{
    // Rows of the window's physical pixels, each mark's line where the print
    // lies. A row counts where the line's ink reaches it at all, its softened
    // edge included: a cap whose line stands there meets the mark to the eye.
    const auto print = printToWindowPixels();
    const auto middleOfRow = row + 0.5;
    const auto softening = printSoftening();

    for (const auto mark : printedMarks)
    {
        const auto centre = (double) getPositionOfValue (mark);
        const auto from = onWindow (print, centre - printedLineThickness / 2.0), to = onWindow (print, centre + printedLineThickness / 2.0);
        if (std::abs (middleOfRow - (from + to) / 2.0) < std::abs (to - from) / 2.0 + softening)
            return mark;
    }
    return {};
}

juce::Range<double> FaderCapSlider::valuesOnPixelAt (double value)
{
    const auto scale = paintedPixelsPerUnit();
    if (regionLength <= 0.0 || scale <= 0.0)
        return juce::Range<double>::emptyRange (value);

    // Half a pixel of the window either way, as a proportion of the region,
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
    const auto shown = takePointer (e);
    const auto onCap = getCapBounds().contains (shown.position);
    setSliderSnapsToMousePosition (! onCap);
    pointer = along (shown.position);
    grip.reset();
    lineFromPointer = 0;
    if (onCap)
    {
        grip = Grip { pointer, getValue(), false };
        lineFromPointer = rowsFromPointerToLine (pointerRow);
    }

    juce::Slider::mouseDown (shown);
    pointBubbleAtCap();
}

void FaderCapSlider::mouseDrag (const juce::MouseEvent& e)
{
    const auto shown = takePointer (e);
    pointer = along (shown.position);
    if (grip.has_value() && pointer != grip->at)
        grip->left = true;
    juce::Slider::mouseDrag (shown);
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
