#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace cmn
{

/**
    A linear slider that draws a picture as its cap, and nothing else: the cap
    as thick as the slider, its length in proportion, its centre at
    getPositionOfValue. The cap travels the slider's length less its own, half
    a cap kept free at each end, to the fraction of a pixel: a scale printed for
    the cap's travel is the travel, and the pointer maps onto it.

    A press on the cap takes hold of it where it is pressed: the value stays
    exactly as it was, on the level's grid or not, and a drag moves the cap
    with the pointer, pixel for pixel, onto a printed mark whose line covers
    the row of pixels the cap's centre comes to, or else onto the grid
    (snapMovedValue), which learns what the pointer's pixel of the screen
    spans. A press on the track beside the cap brings the cap's centre under
    the pointer, and the drag goes on from there. With Ctrl, Alt or Cmd held,
    JUCE's velocity drag moves the cap by the pointer's speed instead.

    Its value bubble, once shown in the editor (CvLook::showSliderPopupIn),
    points at the cap rather than at the middle of the track.

    Message thread only.
*/
class FaderCapSlider : public juce::Slider
{
public:
    /** style: LinearVertical or LinearHorizontal. */
    FaderCapSlider (SliderStyle style, juce::Image cap);
    ~FaderCapSlider() override;

    const juce::Image& getCap() const noexcept { return cap; }

    /** The cap's drawn length along the track at the slider's size, pixels. */
    float getCapLength() const noexcept;

    /** Where the cap is drawn at the slider's value, local coordinates. */
    juce::Rectangle<float> getCapBounds() const;

    /** A press that has not moved, or an absolute drag back to where it
        pressed, keeps the value it pressed; a drag onto a printed mark lands
        on its value; any other value goes to snapMovedValue. */
    double snapValue (double attemptedValue, DragMode) final;

    /** The marks printed beside the track, by value, and the thickness of
        their lines along it in the slider's units. A drag that brings the
        value's place onto a row of the screen's pixels that a mark's line
        covers, at all, lands on the mark's value. */
    void setPrintedMarks (std::vector<double> values, float lineThickness);

    /** The proportion of JUCE's layout region at which the cap's centre stands
        for value, and back: JUCE lays the region out in whole pixels, the cap
        travels a length that need not be one. */
    double valueToProportionOfLength (double value) override;
    double proportionOfLengthToValue (double proportion) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void valueChanged() override;

protected:
    /** Where a value the pointer moved to lands: the slider's own grid.
        underPointer holds the values whose places lie on the pixel of the
        screen under the pointer (and a tenth of a pixel beyond), all of which
        the hand meant alike; a mouse wheel leaves it empty. */
    virtual double snapMovedValue (double attemptedValue, juce::Range<double> underPointer)
    {
        juce::ignoreUnused (underPointer);
        return attemptedValue;
    }

private:
    float along (juce::Point<float> p) const noexcept { return isHorizontal() ? p.x : p.y; }
    double screenPixelsPerUnit() const;
    std::optional<double> printedMarkOnRowOf (double value);
    juce::Range<double> valuesOnPixelAt (double value);
    void pointBubbleAtCap();

    juce::Image cap;

    /** JUCE's layout region along the track, and the cap's travel within it,
        pixels: from the minimum's end of the region to the cap's centre at
        the minimum, and from there to its centre at the maximum. */
    double regionLength = 0.0;
    double travelOffset = 0.0;
    double travelLength = 0.0;

    std::vector<double> printedMarks;
    double printedLineThickness = 0.0;

    /** A press on the cap: where along the track, the value it held, and
        whether the pointer has left that place since. */
    struct Grip
    {
        float at;
        double value;
        bool left;
    };
    std::optional<Grip> grip;
    float pointer = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaderCapSlider)
};

} // namespace cmn
