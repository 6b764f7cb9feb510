#pragma once

#include <functional>

namespace cmn
{

/**
    Keeps X events from waiting in Xlib's queue on Linux.

    JUCE reads its X connection when the connection's socket has data. A
    request that waits for a reply (reading a window property, asking who has
    the focus, XSync) may read events that came in meanwhile into Xlib's queue,
    where the socket no longer shows them: they then wait for the next event to
    arrive, which on a quiet window may be seconds later (a focus change, an
    expose after the window was uncovered, a configure). The watch notices
    after every request that Xlib holds queued events and has the message loop
    hand them to JUCE at once.

    Does nothing without an X display. Message thread; idempotent.
*/
struct XEventQueueWatch
{
    static void start();

    /** Called on the message thread soon after the X server exposed part of
        a window (once for a burst), after JUCE has marked it for repainting. */
    static void setExposeCallback (std::function<void()> callback);
};

} // namespace cmn
