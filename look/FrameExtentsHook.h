#pragma once

namespace cmn
{

/** Has JUCE move and resize the program's desktop windows counting the
    window manager's frame as it is now, instead of the one JUCE read first.

    JUCE asks for a window's place less the frame it read from
    _NET_FRAME_EXTENTS when it first could, which a window manager adds back;
    before it has read one, it asks for the place itself, where the window
    manager then puts the frame's corner. It keeps the frame it read for the
    life of the window, and the window would move by that frame's difference
    from the real one at each move or resize: once the window manager has
    gone (no frame), or framed the window anew with another frame (restarted,
    or given another theme). From the first call on, the frame JUCE took off,
    if any, is put back and the real one taken off instead, in JUCE's
    XMoveResizeWindow (JUCE calls Xlib through a table of its own,
    X11Symbols): the frame the window lies in, or the one the window manager
    has said it will put around a window not shown yet
    (WindowManager::askFrameBeforeShowing). Later calls do nothing. Message
    thread. */
void countTheFrameOfNow();

} // namespace cmn
