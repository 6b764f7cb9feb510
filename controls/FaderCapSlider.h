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
    with the pointer, pixel for pixel as the window shows it, onto a printed
    mark whose line inks the row of the window's pixels that the cap's light
    line is held on, or else onto the grid (snapMovedValue),
    which learns what the pointer's pixel of the window spans. A hand that
    took the cap by its line (any row the line reaches) holds the line on the
    pointer's row; one that took it beside the line holds the line's centre
    as many rows away as it took it. A press on the track beside the cap
    brings the cap's centre under the pointer, and the drag goes on from
    there, the line on the pointer's row. With Ctrl, Alt or Cmd held, JUCE's
    velocity drag moves the cap by the pointer's speed instead, and a mark
    takes the cap whose centre comes onto its rows.

    The pointer counts where it stands on the window's picture: JUCE maps
    its pixel of the window by the view scale, but paints the window
    stretched onto its whole pixels (toPointerPixels, toPaintedPixels), and
    apart by up to half a pixel the cap would leave the pointer's row.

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
        cap's light line onto a row of the window's physical pixels that a
        mark's line inks at all, as the print is drawn (printToWindowPixels,
        printSoftening), lands on the mark's value: the row the hand holds
        the line on, as above. */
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
    /** The map from the slider's coordinates to the physical pixels of its
        window that the printed marks follow as the window shows them: the
        slider's own painting's, as for a scale drawn in the same painting,
        unless the print is drawn otherwise. */
    virtual juce::AffineTransform printToWindowPixels();

    /** How far past the edges of a printed mark's line its ink reaches on the
        window, in the window's physical pixels along the track: a row shows
        the line where its middle lies within half the line's thickness and
        this of the line's middle. Half a pixel here, the antialiasing of a
        line in the slider's own painting, which inks every row it reaches
        into at all; a print that was softened and resampled on its way to
        the window spreads further. */
    virtual double printSoftening() { return 0.5; }

    /** Where a value the pointer moved to lands: the slider's own grid.
        underPointer holds the values whose places lie on the pixel of the
        window under the pointer (and a tenth of a pixel beyond), all of which
        the hand meant alike; a mouse wheel leaves it empty. */
    virtual double snapMovedValue (double attemptedValue, juce::Range<double> underPointer)
    {
        juce::ignoreUnused (underPointer);
        return attemptedValue;
    }

private:
    float along (juce::Point<float> p) const noexcept { return isHorizontal() ? p.x : p.y; }
    double paintedPixelsPerUnit() const;
    juce::MouseEvent takePointer (const juce::MouseEvent&);
    double onWindow (const juce::AffineTransform& toWindow, double place) const;
    juce::Range<int> rowsReached (const juce::AffineTransform& toWindow, double from, double to) const;
    int capRowOf (double value) const;
    int rowsFromPointerToLine (int row) const;
    std::optional<double> printedMarkOnRow (int row);
    juce::Range<double> valuesOnPixelAt (double value);
    void pointBubbleAtCap();

    juce::Image cap;

    /** The light line across the cap's picture, in the picture's pixels
        along the track. */
    juce::Range<float> capLine;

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

    /** The pointer's row of the window's physical pixels, and the rows from
        it to the row of the cap's line as the hand holds it while the
        pointer's place stands for the value: none when it took the cap by
        its line or pressed the track beside it (which brings the cap's
        centre under it). */
    int pointerRow = 0;
    int lineFromPointer = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaderCapSlider)
};

} // namespace cmn
