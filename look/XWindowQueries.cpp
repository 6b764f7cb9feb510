// JUCE's X connection and its lock are declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "look/XWindowQueries.h"

namespace cmn
{

::Display* jucesDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

unsigned long windowOf (juce::ComponentPeer& peer)
{
    return (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
}

std::vector<long> readProperty (::Display* display, unsigned long window, const char* name, unsigned long type)
{
    std::vector<long> items;
    const auto atom = XInternAtom (display, name, True);

    if (atom == None)
        return items;

    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, window, atom, 0, 1024, False, type, &actualType, &format, &count, &remaining, &data) == Success
        && data != nullptr && actualType == type && format == 32)
    {
        const auto* values = reinterpret_cast<const long*> (data);
        items.assign (values, values + count);
    }

    if (data != nullptr)
        XFree (data);

    return items;
}

bool windowManagerRuns (::Display* display, unsigned long window)
{
    XWindowAttributes attributes {}, root {};

    return XGetWindowAttributes (display, window, &attributes) == 0 || XGetWindowAttributes (display, attributes.root, &root) == 0
        || (root.all_event_masks & SubstructureRedirectMask) != 0;
}

std::vector<long> frameNow (::Display* display, unsigned long window)
{
    const std::vector<long> none (4, 0L);
    ::Window rootWindow = None, parent = None, * children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, window, &rootWindow, &parent, &children, &count) == 0)
        return none;

    if (children != nullptr)
        XFree (children);

    auto extents = readProperty (display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);

    if (parent != rootWindow && parent != None)
        return extents;

    if (! windowManagerRuns (display, window))
        return none;

    // At the root: a window not shown yet goes with the frame the window
    // manager said it will put around it, if it said one; one it has shown
    // there has the frame it names, or none.
    XWindowAttributes attributes {};

    if (extents.size() != 4 && XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state != IsUnmapped)
        return none;

    return extents;
}

} // namespace cmn
