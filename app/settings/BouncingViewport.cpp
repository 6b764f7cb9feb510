#include "app/settings/BouncingViewport.h"

#include <cmath>

namespace cmn
{

BouncingViewport::BouncingViewport (const juce::String& name)
    : juce::Viewport (name)
{
}

BouncingViewport::~BouncingViewport()
{
    stopTimer();
}

int BouncingViewport::wheelPixels (float delta, int singleStep)
{
    if (delta == 0.0f)
        return 0;

    delta *= 14.0f * (float) singleStep;
    return juce::roundToInt (delta < 0.0f ? juce::jmin (delta, -1.0f) : juce::jmax (delta, 1.0f));
}

void BouncingViewport::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The same event can arrive once from a child and once more on the way up.
    if (e.eventTime == lastEventTime)
        return;
    lastEventTime = e.eventTime;

    const auto pixels = wheelPixels (wheel.deltaY, 16);
    held = wheel.isInertial && std::abs (pixels) > inertialHoldPixels;
    lastWasSmooth = wheel.isSmooth;

    auto* content = getViewedComponent();
    const auto canScrollVertically = content != nullptr && content->getHeight() > getViewHeight();

    if (canScrollVertically && ! (wheel.isInertial && std::abs (pixels) <= inertialHoldPixels))
    {
        const auto y = getViewPositionY();
        const auto maxY = content->getHeight() - getViewHeight();
        const auto wanted = y - pixels;
        const auto beyond = wanted - juce::jlimit (0, maxY, wanted);

        if (beyond != 0)
        {
            const auto factor = wheel.isInertial ? inertialOvershootFactor : overshootFactor;
            offset.y = juce::jlimit (-maxOffset, maxOffset, offset.y - (float) beyond * factor);
            startTimerHz (timerHz);
        }
    }

    juce::Viewport::mouseWheelMove (e, wheel);
    applyOffset();
}

void BouncingViewport::timerCallback()
{
    if (! held && ! (lastWasSmooth && trackpadGestureInProgress))
    {
        offset *= decayPerTick;

        if (std::abs (offset.x) < 1.0f && std::abs (offset.y) < 1.0f)
        {
            offset = {};
            stopTimer();
        }
    }

    applyOffset();
}

void BouncingViewport::applyOffset()
{
    // JUCE 7's viewport sets the viewed component's position at every scroll, so
    // an offset of that component would be undone by the next one: the holder
    // around it moves instead.
    if (auto* content = getViewedComponent())
        if (auto* holder = content->getParentComponent())
            holder->setTransform (juce::AffineTransform::translation (offset.x, offset.y));
}

} // namespace cmn
