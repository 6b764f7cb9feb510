/*
 * Feeds synthetic key, motion and button events to the X server for the tests. Each public
 * function passes one small lambda to a shared helper, which opens a connection, checks for the
 * extension, runs the lambda and closes the connection. No state is kept here between calls, so a
 * drag is a sequence of separate calls in the order press, move, release.
 */
#include "RealKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <functional>

namespace realkeys
{

namespace
{
/** Runs send on a connection of its own (JUCE's is read only on the message
    thread) and waits until the server has taken what it sent. */
bool sendThroughTestExtension (const std::function<bool (Display*)>& send)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;

    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // The && keeps send from running where the extension is absent; the result is then false, as
    // when send itself fails.
    const auto ok = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) && send (display);

    XSync (display, False);
    XCloseDisplay (display);
    return ok;
}

constexpr unsigned int leftButton = 1;
} // namespace

bool press (unsigned long keySym)
{
    return sendThroughTestExtension ([keySym] (Display* display)
    {
        const auto code = XKeysymToKeycode (display, (KeySym) keySym);
        // Zero means that no key of the current keyboard mapping carries this symbol, so there is
        // nothing to press.
        if (code == 0)
            return false;

        XTestFakeKeyEvent (display, code, True, CurrentTime);
        XTestFakeKeyEvent (display, code, False, CurrentTime);
        return true;
    });
}

bool movePointer (juce::Point<int> onScreen)
{
    return sendThroughTestExtension ([onScreen] (Display* display)
    {
        return XTestFakeMotionEvent (display, DefaultScreen (display), onScreen.x, onScreen.y, CurrentTime) != 0;
    });
}

bool pressButton()
{
    return sendThroughTestExtension ([] (Display* display) { return XTestFakeButtonEvent (display, leftButton, True, CurrentTime) != 0; });
}

bool releaseButton()
{
    return sendThroughTestExtension ([] (Display* display) { return XTestFakeButtonEvent (display, leftButton, False, CurrentTime) != 0; });
}

} // namespace realkeys
