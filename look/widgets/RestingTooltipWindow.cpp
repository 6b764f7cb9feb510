#include "look/widgets/RestingTooltipWindow.h"

#include <type_traits>

namespace cmn
{

namespace
{
// JUCE's tooltip window polls on a private timer base: a C-style cast is the
// one way to pause and resume it.
juce::Timer& pollingOf (juce::TooltipWindow& window)
{
    // Without the base the cast would still compile, into a pointer to something else.
    static_assert (std::is_base_of_v<juce::Timer, juce::TooltipWindow>);
    return *(juce::Timer*) &window;
}
} // namespace

RestingTooltipWindow::RestingTooltipWindow (juce::Component& a, int millisecondsBeforeTipAppears)
    : juce::TooltipWindow (&a, millisecondsBeforeTipAppears),
      area (a),
      settleMs (millisecondsBeforeTipAppears + 2 * lookPeriodMs)
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    pollingOf (*this).stopTimer();
    area.addMouseListener (&presence, true);
}

RestingTooltipWindow::~RestingTooltipWindow()
{
    area.removeMouseListener (&presence);
}

bool RestingTooltipWindow::isLooking() const
{
    return pollingOf (const_cast<RestingTooltipWindow&> (*this)).isTimerRunning();
}

void RestingTooltipWindow::wake()
{
    if (! juce::Desktop::getInstance().getMainMouseSource().canHover())
        return;

    if (! isLooking())
        pollingOf (*this).startTimer (lookPeriodMs);

    settle.startTimer (settleMs);
}

void RestingTooltipWindow::Settle::timerCallback()
{
    stopTimer();
    pollingOf (window).stopTimer();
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
