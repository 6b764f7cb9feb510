#include "RealKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace realkeys
{

bool press (unsigned long keySym)
{
    // A connection of its own: JUCE's is read only on the message thread.
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const auto code = XKeysymToKeycode (display, (KeySym) keySym);
    const auto ok = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) && code != 0;

    if (ok)
    {
        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        XSync (display, False);
    }

    XCloseDisplay (display);
    return ok;
}

} // namespace realkeys
