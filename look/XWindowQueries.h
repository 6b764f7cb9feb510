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
    holds the WM_Sn selection (dwm, fluxbox): the program's one test of it.
    True also where window cannot be read, so that nothing more is asked of
    it. Under JUCE's X lock. */
bool windowManagerRuns (_XDisplay* display, unsigned long window);

/** The frame that frames window now, as _NET_FRAME_EXTENTS give it
    (left, right, top, bottom, physical pixels); empty where the window
    manager has not said it (yet). None (zeros) while nothing frames it: the
    window lies at the root with no window manager running (one that ends
    leaves its _NET_FRAME_EXTENTS on the window, and the X server hands the
    window back to the root), or the window manager has shown it at the root
    without naming a frame (one that frames nothing). Under JUCE's X lock. */
std::vector<long> frameNow (_XDisplay* display, unsigned long window);

} // namespace cmn
