#pragma once

#include "look/DisplayTick.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    Keeps JUCE's desktop from polling the mouse for the program's global mouse
    listeners, which need nothing from that polling.

    While any global mouse listener exists, JUCE's desktop asks the X server
    where the mouse is ten times a second, and fifty times a second once the
    mouse has moved where no component of the program heard it. Each time it
    finds the mouse moved, it hands the global listeners a move (a drag while a
    button is held) as if the component under the mouse had heard it, but only
    where one of the program's windows lies at that place (the topmost by the
    windows' bounds): outside them it sends nothing. Those listeners hear every
    mouse event of every component anyway, which JUCE hands them after the
    component. JUCE makes every text box such a listener, to note whether the
    last press landed in it, and the side panels are one while they are
    visible, for the drags and releases of every component. Each poll is a
    round trip to the X server on the message thread and two or three wakes of
    JUCE's timer thread: for a window that nobody touched, half of what woke
    the program, and once the mouse had left it, five times all the rest.

    The desktop starts its polling again whenever a global listener comes or
    goes, and just before it hands every mouse event of a component to its
    global listeners. The rest, itself one of those listeners, stops it again
    there, and looks once every lookPeriodMs on the shared display tick for a
    listener that came or went meanwhile. It relies on no listener of the
    program needing the moves that only the polling finds: those of the mouse
    over a place of the program's windows where no component heard it, such as
    where another program's window covers one of them. None does: the text
    boxes hear only presses, and the side panels drags and releases, which the
    components report; JUCE's pop-up menus poll the mouse on timers of their
    own.

    Message thread only.
*/
class RestingDesktopMouse : private juce::MouseListener,
                            private DisplayTick::Client
{
public:
    /** Stops the polling from now on, until the rest goes. */
    RestingDesktopMouse();
    ~RestingDesktopMouse() override;

    /** How often it looks for polling that a listener coming or going started,
        in milliseconds: on ticks the meters and the audio holder wake the
        message thread for anyway. */
    static constexpr int lookPeriodMs = 1000;

private:
    static void stopDesktopPolling();

    void mouseMove (const juce::MouseEvent&) override { stopDesktopPolling(); }
    void mouseEnter (const juce::MouseEvent&) override { stopDesktopPolling(); }
    void mouseExit (const juce::MouseEvent&) override { stopDesktopPolling(); }
    void mouseDown (const juce::MouseEvent&) override { stopDesktopPolling(); }
    void mouseDrag (const juce::MouseEvent&) override { stopDesktopPolling(); }
    void mouseUp (const juce::MouseEvent&) override { stopDesktopPolling(); }

    void displayTick() override { stopDesktopPolling(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RestingDesktopMouse)
};

} // namespace cmn
