#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    A linear slider that draws a picture as its cap, and nothing else: the cap
    as thick as the slider, its length in proportion, its centre at
    getPositionOfValue. The slider hands the cap's length to the look
    (CvLook::sliderThumbLengthProperty), which lays it out with half a cap kept
    free at each end, so that the pointer, the cap and a scale printed for the
    cap's travel share one travel.

    A press on the cap takes hold of it where it is pressed: the value stays,
    and a drag moves the cap with the pointer, pixel for pixel. A press on the
    track beside the cap brings the cap's centre under the pointer, and the
    drag goes on from there.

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

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void valueChanged() override;

private:
    void pointBubbleAtCap();

    juce::Image cap;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaderCapSlider)
};

} // namespace cmn
