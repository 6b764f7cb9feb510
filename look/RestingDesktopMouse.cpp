/*
 * Silences the desktop's mouse timer at construction, then again at each mouse event and tick.
 */
#include "look/RestingDesktopMouse.h"

#include "look/PrivateTimer.h"

namespace cmn
{

RestingDesktopMouse::RestingDesktopMouse()
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::Desktop::getInstance().addGlobalMouseListener (this);
    // Registering the listener above restarts the polling, so this stop must come after it.
    stopDesktopPolling();
    startTicks (lookPeriodMs);
}

RestingDesktopMouse::~RestingDesktopMouse()
{
    stopTicks();
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
}

void RestingDesktopMouse::stopDesktopPolling()
{
    privateTimerOf (juce::Desktop::getInstance()).stopTimer();
}

} // namespace cmn
