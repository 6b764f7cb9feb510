#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    Paints the program's software-drawn desktop windows when they have
    something to paint, instead of polling on a display-rate timer.

    On Linux JUCE gives every window a timer at the display's refresh rate that
    paints whatever was marked dirty since the last one; even a window with
    nothing to paint wakes the program sixty to a hundred times a second. The
    pacer slows those timers to a backstop of once a second and paints a
    watched window itself within a frame of a repaint being asked for, or of
    the X server exposing part of it. It also keeps JUCE's picture of a
    watched window in use at each of JUCE's looks at it, however late the
    look comes: JUCE places a window anew, from rounded logical units, when
    it paints into a new picture after letting the last one go. Once the rate
    is held, every desktop window is watched from its first expose or focus
    on, JUCE's own message boxes and dialogs included. The editor's own area
    is drawn by its OpenGL context, which paints on request and is not
    concerned.

    Message thread only. Without an X display nothing changes.
*/
struct RepaintPacer
{
    /** The backstop rate of JUCE's window timers, and the pacer's frame. */
    static constexpr double backstopHz = 1.0;
    static constexpr int frameMs = 16;

    /** Slows the window timers of every window, those open now and those to
        come. JUCE reads the rate from its list of displays, which it makes
        anew whenever the displays or the global scale change: from the first
        call on, the pacer holds the slow rate through those by itself. */
    static void holdDisplayRate();

    /** Paints the desktop window that holds topLevel (a component on the
        desktop, with no cached image of its own) within a frame of every
        repaint inside it. Ends with the component; watching it again changes
        nothing. */
    static void watch (juce::Component& topLevel);

    /** Whether the displays now carry the backstop rate. */
    static bool holdsDisplayRate();
};

} // namespace cmn
