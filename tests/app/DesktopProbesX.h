#pragma once

// What the probes of the X server (DesktopProbes, ScreenColourWatch) share
// among themselves, on connections of their own.

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>

namespace testhelpers
{

/** The screen in area (root coordinates), or an invalid image. */
juce::Image grab (Display* display, juce::Rectangle<int> area);

/** The window's parent; 0 for the root, or for a window gone. */
Window parentOf (Display* display, Window window);

} // namespace testhelpers
