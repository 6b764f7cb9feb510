/*
 * Confines JUCE's tooltip polling to the time around mouse activity. Presence passes the area's
 * mouse events to wake, which starts the base class's timer and restarts the settle countdown.
 * When that countdown runs out, both timers stop.
 */
#include "look/widgets/RestingTooltipWindow.h"

#include "look/PrivateTimer.h"

namespace cmn
{

RestingTooltipWindow::RestingTooltipWindow (juce::Component& a, int millisecondsBeforeTipAppears)
    : juce::TooltipWindow (&a, millisecondsBeforeTipAppears),
      area (a),
      settleMs (millisecondsBeforeTipAppears + 2 * lookPeriodMs)
{
    // Undoes the global listening and polling that the base constructor may have started.
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    privateTimerOf (*this).stopTimer();
    area.addMouseListener (&presence, true);
}

RestingTooltipWindow::~RestingTooltipWindow()
{
    // The area must still exist here, since it holds a pointer to presence.
    area.removeMouseListener (&presence);
}

bool RestingTooltipWindow::isLooking() const
{
    return privateTimerOf (const_cast<RestingTooltipWindow&> (*this)).isTimerRunning();
}

void RestingTooltipWindow::wake()
{
    if (! juce::Desktop::getInstance().getMainMouseSource().canHover())
        return;

    // A running timer is left alone: restarting it on moves less than 123 ms apart would keep
    // putting off the next look.
    if (! isLooking())
        privateTimerOf (*this).startTimer (lookPeriodMs);

    // With a 700 ms tip delay this is 700 + 2 * 123 = 946 ms, counted from the latest event.
    settle.startTimer (settleMs);
}

void RestingTooltipWindow::Settle::timerCallback()
{
    stopTimer();
    privateTimerOf (window).stopTimer();
}

// JUCE's own handlers mark the tip as dismissed; they are private overrides of
// the public mouse listener's.
void RestingTooltipWindow::Presence::mouseDown (const juce::MouseEvent& e)
{
    static_cast<juce::MouseListener&> (window).mouseDown (e);
    window.wake();
}

void RestingTooltipWindow::Presence::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    static_cast<juce::MouseListener&> (window).mouseWheelMove (e, wheel);
    window.wake();
}

} // namespace cmn
