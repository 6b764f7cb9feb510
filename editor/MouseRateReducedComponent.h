#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    A ready flag with a one-shot timer of its own: the timer sets the flag and
    stops. Resizers carry one so that a later change can thin out drags; today
    nothing starts the timer and drags pass unchanged.
*/
class RateReducer : public juce::Timer
{
public:
    explicit RateReducer (int intervalMs) : interval (intervalMs) {}

    bool isReady() const noexcept { return ready; }

    void timerCallback() override
    {
        ready = true;
        stopTimer();
    }

private:
    const int interval;
    bool ready = true;
};

/** A JUCE resizer (juce::ResizableCornerComponent or juce::ResizableBorderComponent)
    with a RateReducer of the given interval in milliseconds. */
template <typename Resizer, int intervalMs>
class MouseRateReducedComponent : public Resizer
{
public:
    using Resizer::Resizer;

    RateReducer rateReducer { intervalMs };
};

} // namespace cmn
