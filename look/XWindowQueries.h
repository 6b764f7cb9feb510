#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Xlib's own name, so that this header needs none of the X headers. X's
// windows and atoms are unsigned longs (XID).
struct _XDisplay;

namespace cmn
{

/** JUCE's connection to the X server, on which the program's windows and the
    backdrops in their frames are asked for; null without one. */
_XDisplay* jucesDisplay();

/** The X window behind a desktop peer. */
unsigned long windowOf (juce::ComponentPeer& peer);

/** The 32-bit items of a window's property of the given type (longs, as Xlib
    hands them out), or none where the property or its name is missing. */
std::vector<long> readProperty (_XDisplay* display, unsigned long window, const char* name, unsigned long type);

/** Whether a window manager runs on window's screen: a client redirects the
    requests of the root window's children (SubstructureRedirectMask), which
    only a window manager does, also one that neither frames windows nor
    holds the WM_Sn selection (dwm). True also where window cannot be read,
    so that nothing more is asked of it. Under JUCE's X lock. */
bool windowManagerRuns (_XDisplay* display, unsigned long window);

/** Whether a window manager frames window now: the window lies in a frame
    (its parent is not the root window), or a window manager holds its
    screen (the WM_Sn selection) and may frame it without one. One that ends
    leaves its _NET_FRAME_EXTENTS on the window, and JUCE the frame it read
    from them; the X server hands the window back to the root then, and the
    selection ends with its owner. Under JUCE's X lock. */
bool isFramed (_XDisplay* display, unsigned long window);

/** The frame that frames window now, as _NET_FRAME_EXTENTS give it
    (left, right, top, bottom, physical pixels): none (zeros) while nothing
    frames it; empty where the window manager has not said it (yet). Under
    JUCE's X lock. */
std::vector<long> frameNow (_XDisplay* display, unsigned long window);

} // namespace cmn
