#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/** The affine map from c's coordinates into target's, parents' transforms
    included. */
juce::AffineTransform transformBetween (const juce::Component& c, const juce::Component& target);

/**
    The map from c's coordinates to the physical pixels of the window that
    holds it, from the window's top left, as the window paints c.

    JUCE 7.0.5 paints a window's component stretched onto the window's whole
    physical pixels (ComponentPeer::handlePaint), or, while an OpenGL context
    paints it, onto a frame buffer whose size it rounds up: not by the view
    scale itself. At 75 % a window of 510 units is 382 pixels tall, painted at
    0.749 pixels a unit, and 300 units down that is 0.4 of a pixel from where
    the view scale puts it. Without a window: c's place in its top-level
    component at the desktop's scale, as a snapshot at that scale paints it.

    Message thread only.
*/
juce::AffineTransform toPaintedPixels (const juce::Component& c);

/**
    The map from c's coordinates to the physical pixels of the window that
    holds it, from the window's top left, as JUCE maps the pointer: JUCE 7.0.5
    turns a pointer's place on the window into c's coordinates by the view
    scale and the display's alone. Where the window's size is no whole number
    of pixels at the view scale, that differs from toPaintedPixels, and a
    component that follows the pointer with what it draws asks both.

    Message thread only.
*/
juce::AffineTransform toPointerPixels (const juce::Component& c);

} // namespace cmn
