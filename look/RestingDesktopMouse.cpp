#include "look/RestingDesktopMouse.h"

#include <type_traits>

namespace cmn
{

namespace
{
// The desktop polls on a private timer base: a C-style cast is the one way to
// reach it.
juce::Timer& pollingOf (juce::Desktop& desktop)
{
    // Without the base the cast would still compile, into a pointer to something else.
    static_assert (std::is_base_of_v<juce::Timer, juce::Desktop>);
    return *(juce::Timer*) &desktop;
}
} // namespace

RestingDesktopMouse::RestingDesktopMouse()
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::Desktop::getInstance().addGlobalMouseListener (this);
    stopDesktopPolling();
    startTicks (lookPeriodMs);
}

RestingDesktopMouse::~RestingDesktopMouse()
{
    stopTicks();
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

bool RestingDesktopMouse::isDesktopPolling()
{
    return pollingOf (juce::Desktop::getInstance()).isTimerRunning();
}

void RestingDesktopMouse::stopDesktopPolling()
{
    pollingOf (juce::Desktop::getInstance()).stopTimer();
}

} // namespace cmn
