#pragma once

#include <juce_graphics/juce_graphics.h>

namespace realkeys
{

/** Presses and releases a key through the X server's test extension, as a
    keyboard does: the key goes to the window that holds the X input focus.
    keySym is an X key symbol (0xff1b is Escape). False without a display or
    without the extension. */
bool press (unsigned long keySym);

/** X's symbol of the Escape key. */
constexpr unsigned long escape = 0xff1b;

/** Moves the pointer through the test extension, as a mouse does, to a point
    of the screen in physical pixels. False without a display or the extension. */
bool movePointer (juce::Point<int> onScreen);

/** Presses or releases the left mouse button where the pointer is. */
bool pressButton();
bool releaseButton();

} // namespace realkeys
