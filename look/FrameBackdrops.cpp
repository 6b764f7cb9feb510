// JUCE's X connection and its lock are declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "look/FrameBackdrops.h"

#include "look/XWindowQueries.h"

namespace cmn
{

namespace
{

/** The window the frame keeps behind window, at its place and with its size,
    below everything else in the frame (openbox's, in its client colour), or
    None where the frame keeps none. What lies inside that window can show
    only where the frame would show it. Also found while the frame itself is
    not shown yet: openbox frames a new window before it maps the frame, and
    the program asks for the window's first size in between. The backdrop
    already beside the window is passed over. Under JUCE's X lock. */
::Window findWindowBehind (::Display* display, ::Window frame, ::Window window, const XWindowAttributes& windowAttributes,
                           ::Window backdrop)
{
    ::Window rootWindow = None, parent = None, * children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, frame, &rootWindow, &parent, &children, &count) == 0)
        return None;

    // Children come bottom first: the lowest one mapped, which shows
    // whenever the frame does.
    ::Window found = None;

    for (unsigned int i = 0; i < count && children[i] != window; ++i)
    {
        XWindowAttributes attributes {};

        if (children[i] == backdrop)
            continue;

        if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state == IsUnmapped)
            continue;

        if (attributes.c_class == InputOutput && attributes.x == windowAttributes.x && attributes.y == windowAttributes.y
            && attributes.width == windowAttributes.width && attributes.height == windowAttributes.height)
            found = children[i];

        break;
    }

    if (children != nullptr)
        XFree (children);

    return found;
}
} // namespace

FrameBackdrops::FrameBackdrops (::Display* listeningConnection)
    : listening (listeningConnection)
{
}

void FrameBackdrops::setBackground (::Window window, unsigned long pixel)
{
    auto& backdrop = backdrops[window];
    backdrop.pixel = pixel;

    if (backdrop.window != None)
        if (auto* display = jucesDisplay())
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            XSetWindowBackground (display, backdrop.window, pixel);
            XClearWindow (display, backdrop.window);
        }
}

void FrameBackdrops::prepareForSize (::Window window, juce::Point<int> size)
{
    auto* display = jucesDisplay();
    const auto it = backdrops.find (window);

    // Without a background of its own there is nothing to show.
    if (display == nullptr || it == backdrops.end() || ! it->second.pixel.has_value())
        return;

    auto& backdrop = it->second;

    // Nothing to ready while the window keeps its size, which it does at
    // every move.
    if (backdrop.window != None && ! backdrop.asked.has_value() && backdrop.onScreen == size)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};
    ::Window rootWindow = None, parent = None, * children = nullptr;
    unsigned int count = 0;

    if (XGetWindowAttributes (display, window, &attributes) == 0
        || XQueryTree (display, window, &rootWindow, &parent, &children, &count) == 0)
        return;

    if (children != nullptr)
        XFree (children);

    // The window has left the backdrop's frame, which the window manager
    // takes away with the backdrop in it.
    if (parent != backdrop.frame)
        forget (backdrop);

    // A window without a frame grows by itself.
    if (parent == rootWindow || parent == None)
        return;

    if (backdrop.window != None && ! backdrop.insideBehind)
    {
        // Made while the window manager was still putting the frame together,
        // before the window behind had the client's place and size: it goes
        // in there once it has, or it would only ever follow the client.
        if (const auto behind = findWindowBehind (display, parent, window, attributes, backdrop.window); behind != None)
        {
            XReparentWindow (display, backdrop.window, behind, 0, 0);
            backdrop.insideBehind = true;
        }
    }
    else if (backdrop.window == None)
    {
        const auto behind = findWindowBehind (display, parent, window, attributes, None);

        // The window's own visual and colours, in which its background
        // pixel was found; not the window manager's, which the frame may
        // hold at another depth. Override-redirect: the window manager
        // redirects requests for the windows in its frame.
        XSetWindowAttributes made {};
        made.background_pixel = *backdrop.pixel;
        made.border_pixel = 0;
        made.colormap = attributes.colormap;
        made.override_redirect = True;
        backdrop.window = XCreateWindow (display, behind != None ? behind : parent, attributes.x, attributes.y,
                                         (unsigned int) attributes.width, (unsigned int) attributes.height, 0,
                                         attributes.depth, InputOutput, attributes.visual,
                                         CWBackPixel | CWBorderPixel | CWColormap | CWOverrideRedirect, &made);
        backdrop.frame = parent;
        backdrop.insideBehind = behind != None;

        // Its end is heard where the window's events are, so that a backdrop
        // that went with its frame is known gone before it is sent anything.
        // The window must exist before the other connection names it.
        if (listening != nullptr)
        {
            XSync (display, False);
            XSelectInput (listening, backdrop.window, StructureNotifyMask);
            XFlush (listening);
        }
    }

    if (backdrop.insideBehind)
    {
        ::Window screenRoot = None;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;

        if (XGetGeometry (display, attributes.root, &screenRoot, &x, &y, &width, &height, &border, &depth) != 0)
            backdrop.screen = { (int) width, (int) height };
    }

    backdrop.at = { attributes.x, attributes.y };
    backdrop.onScreen = { attributes.width, attributes.height };

    if (size != backdrop.onScreen)
        backdrop.asked = size;
    else
        backdrop.asked.reset();

    place (window, backdrop);
    XMapWindow (display, backdrop.window);
}

void FrameBackdrops::heard (const XEvent* events, int count)
{
    // First every end, wherever it lies in the batch: a resize heard before
    // it would otherwise have the backdrop placed after its frame went.
    for (int i = 0; i < count; ++i)
    {
        const auto& event = events[i];

        if (event.type == DestroyNotify)
        {
            if (backdrops.erase (event.xdestroywindow.window) > 0)
                continue;

            for (auto& [window, backdrop] : backdrops)
                if (backdrop.window == event.xdestroywindow.window)
                    forget (backdrop);
        }
        else if (event.type == ReparentNotify)
        {
            // The frame left goes, as a rule, with the backdrop in it: when
            // the window manager lets the window go, and when it ends (the
            // X server hands the window back to the root first, then takes
            // the frame away). A frame that stays keeps it until the frame
            // goes or the program ends, rather than racing the window
            // manager's own end of the frame with a request.
            if (const auto it = backdrops.find (event.xreparent.window);
                it != backdrops.end() && it->second.frame != event.xreparent.parent)
                forget (it->second);
        }
    }

    for (int i = 0; i < count; ++i)
        if (events[i].type == ConfigureNotify)
            if (const auto it = backdrops.find (events[i].xconfigure.window); it != backdrops.end())
                windowConfigured (it->first, it->second, events[i]);
}

/** Puts the backdrop in place. Inside the window the frame keeps behind the
    window: on top of what that window holds, as large as the screen, the
    window or the size asked for, whichever is largest, since that window
    clips it. Otherwise: where the window lies, directly below it, as large
    as the window or the size asked for, whichever is larger: while a window
    shrinks, the frame may still be the larger. Under JUCE's X lock. */
void FrameBackdrops::place (::Window window, const Backdrop& backdrop) const
{
    auto* display = jucesDisplay();
    auto size = backdrop.asked.has_value() ? juce::Point<int> (juce::jmax (backdrop.asked->x, backdrop.onScreen.x),
                                                               juce::jmax (backdrop.asked->y, backdrop.onScreen.y))
                                           : backdrop.onScreen;
    XWindowChanges changes {};

    if (backdrop.insideBehind)
    {
        size = { juce::jmax (size.x, backdrop.screen.x), juce::jmax (size.y, backdrop.screen.y) };
        changes.stack_mode = Above;
    }
    else
    {
        changes.x = backdrop.at.x;
        changes.y = backdrop.at.y;
        changes.sibling = window;
        changes.stack_mode = Below;
    }

    changes.width = juce::jmax (1, size.x);
    changes.height = juce::jmax (1, size.y);
    XConfigureWindow (display, backdrop.window,
                      (unsigned int) (CWX | CWY | CWWidth | CWHeight | CWStackMode | (backdrop.insideBehind ? 0 : CWSibling)), &changes);
}

/** Fits the backdrop to the window once the window has the size asked for,
    or once the window manager has answered the request with a size of its
    own (a synthetic ConfigureNotify): beside the window, larger, it would lie
    over the frame's borders. */
void FrameBackdrops::windowConfigured (::Window window, Backdrop& backdrop, const XEvent& event)
{
    const auto& configured = event.xconfigure;
    backdrop.onScreen = { configured.width, configured.height };

    // A synthetic event gives the place on the screen, not in the frame.
    if (configured.send_event == False)
        backdrop.at = { configured.x, configured.y };

    if (backdrop.asked == backdrop.onScreen || configured.send_event != False)
        backdrop.asked.reset();

    if (auto* display = jucesDisplay(); display != nullptr && backdrop.window != None)
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        place (window, backdrop);
        XFlush (display);
    }
}

void FrameBackdrops::forget (Backdrop& backdrop)
{
    backdrop.window = backdrop.frame = None;
    backdrop.insideBehind = false;
}

} // namespace cmn
