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

void FaderCapSlider::paint (juce::Graphics& g)
{
    if (! cap.isValid() || g.getClipBounds().isEmpty())
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (cap, getCapBounds());
}

void FaderCapSlider::resized()
{
    // Read by the look when JUCE lays the slider out, just below.
    getProperties().set (CvLook::sliderThumbLengthProperty, getCapLength());
    juce::Slider::resized();

    // A drag from the cap runs the whole range over the travel: the cap keeps
    // to the pointer.
    const auto travel = std::abs (getPositionOfValue (getMaximum()) - getPositionOfValue (getMinimum()));
    setMouseDragSensitivity (juce::jmax (1, juce::roundToInt (travel)));
}

void FaderCapSlider::mouseDown (const juce::MouseEvent& e)
{
    // Not snapping, JUCE drags on from the value at the press by the pointer's
    // way over the drag sensitivity; snapping, it sets the value under the
    // pointer, where the layout puts the cap's centre.
    setSliderSnapsToMousePosition (! getCapBounds().contains (e.position));
    juce::Slider::mouseDown (e);
    pointBubbleAtCap();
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
