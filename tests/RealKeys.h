#pragma once

namespace realkeys
{

/** Presses and releases a key through the X server's test extension, as a
    keyboard does: the key goes to the window that holds the X input focus.
    keySym is an X key symbol (0xff1b is Escape). False without a display or
    without the extension. */
bool press (unsigned long keySym);

/** X's symbol of the Escape key. */
constexpr unsigned long escape = 0xff1b;

} // namespace realkeys
