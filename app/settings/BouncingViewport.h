#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    A viewport that scrolls as JUCE's does and lets the content overshoot its
    ends a little: the part of a wheel movement that would carry the visible
    area past the top or the bottom of the content moves the content itself
    (by a tenth, at most 50 px), and it then settles back at 60 Hz.

    The overshoot is a translation of the component that holds the viewed
    component inside the viewport. Wheel events over nested children reach it
    too, since unused wheel events travel up to the viewport.

    JUCE 7 offers no such viewport; this one is the program's own. Linux sends
    no inertial (momentum) wheel events and no trackpad gesture phases, so the
    branches for them stay idle there.

    Message thread only.
*/
class BouncingViewport : public juce::Viewport,
                         private juce::Timer
{
public:
    /** Largest overshoot, pixels. */
    static constexpr float maxOffset = 50.0f;
    /** Share of the movement the content follows past an end: ordinary and inertial wheel events. */
    static constexpr float overshootFactor = 0.1f;
    static constexpr float inertialOvershootFactor = 0.02f;
    /** An inertial event larger than this holds the offset (no settling). */
    static constexpr int inertialHoldPixels = 50;
    /** Settling: the offset is multiplied by this each tick. */
    static constexpr float decayPerTick = 0.85f;
    static constexpr int timerHz = 60;

    /** Set while a trackpad scroll gesture lasts (the platform layer would set
        it; nothing does on Linux): smooth scrolling then does not settle. */
    static inline bool trackpadGestureInProgress = false;

    explicit BouncingViewport (const juce::String& name = {});
    ~BouncingViewport() override;

    /** The present overshoot, pixels (positive: content moved down or right). */
    juce::Point<float> getOffset() const noexcept { return offset; }

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    void timerCallback() override;
    void applyOffset();

    /** JUCE's own conversion of a wheel delta to pixels (14 lines of 16 px). */
    static int wheelPixels (float delta, int singleStep);

    juce::Point<float> offset;
    juce::Time lastEventTime;
    bool held = false;
    bool lastWasSmooth = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BouncingViewport)
};

} // namespace cmn
