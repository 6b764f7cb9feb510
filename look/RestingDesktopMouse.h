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
    mouse has moved where no component of the program heard it, to send those
    listeners the moves outside the program's windows. JUCE makes every text
    box such a listener, to note whether the last press landed in it, and the
    side panels are one while they are visible; both hear only presses, drags
    and releases, which reach every global listener through the components.
    Each poll is a round trip to the X server on the message thread and two or
    three wakes of JUCE's timer thread: for a window that nobody touched, half
    of what woke the program, and once the mouse had left it, five times all
    the rest.

    The desktop starts its polling again whenever a global listener comes or
    goes, and just before it hands every mouse event of a component to its
    global listeners. The rest, itself one of those listeners, stops it again
    there, and looks once every lookPeriodMs on the shared display tick for a
    listener that came or went meanwhile. A listener that needs the mouse's
    moves outside the program's windows does not hear them while a rest
    exists; none in the program does (JUCE's pop-up menus on the desktop poll
    the mouse by themselves).

    Message thread only.
*/
class RestingDesktopMouse : private juce::MouseListener,
                            private DisplayTick::Client
{
public:
    /** Stops the polling from now on, until the rest goes. */
    RestingDesktopMouse();
    ~RestingDesktopMouse() override;

    /** Whether JUCE's desktop polls the mouse now. */
    static bool isDesktopPolling();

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
