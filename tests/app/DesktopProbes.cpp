/*
 * Looks at the X desktop from outside the program's windows, and changes it as a window manager's
 * user or another tool would. The window and screen queries open a connection of their own and
 * close it before they return, with an empty, zero or false result when there is no display. The
 * functions that take a Display work on the caller's connection instead. ScopedXErrorLog gathers
 * errors in one list for the whole process, filled by a handler that Xlib calls, and
 * ScopedBottomPanel holds its connection open as long as it lives.
 */
#include "app/DesktopProbes.h"

#include "TestHelpers.h"
// Before the X headers, whose macros JUCE's gui headers do not survive.
#include "look/XWindowQueries.h"

#include "app/DesktopProbesX.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace testhelpers
{

// The area must lie within the root window, or the server answers with an error; grabScreen cuts
// it to fit first. An empty area or a refused request gives a null image.
juce::Image grab (Display* display, juce::Rectangle<int> area)
{
    if (area.isEmpty())
        return {};

    auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                             (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    juce::Image picture (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            pixels.setPixelColour (x, y, juce::Colour ((juce::uint32) XGetPixel (image, x, y) | 0xff000000u));

    XDestroyImage (image);
    return picture;
}

// Gives 0 when the query fails, and also for the root window, which has no parent.
Window parentOf (Display* display, Window window)
{
    Window rootReturn = 0, parent = 0, * children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, window, &rootReturn, &parent, &children, &count) == 0)
        return 0;

    // Xlib allocates the list of children even though only the parent is wanted; it is null for a
    // window without any.
    if (children != nullptr)
        XFree (children);

    return parent;
}

namespace
{
// Reads the hints and writes them back with two flags cleared, so that the others, such as
// position and gravity, survive. The old sizes stay in the structure but count for nothing without
// their flags. A window without the property has no limits to remove.
void removeSizeLimits (Display* display, Window window)
{
    XSizeHints hints {};
    long supplied = 0;

    if (XGetWMNormalHints (display, window, &hints, &supplied) != 0)
    {
        hints.flags &= ~(PMinSize | PMaxSize);
        XSetWMNormalHints (display, window, &hints);
    }
}
} // namespace

void dropSizeLimits (unsigned long window)
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        removeSizeLimits (display, (Window) window);
        // Closing performs a final XSync, so the server has the new hints by the time this
        // returns.
        XCloseDisplay (display);
    }
}

void requestFullScreenWithoutSizeLimits (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    // Goes out on the same connection as the request below, so the server has changed the hints
    // before it passes that request on.
    removeSizeLimits (display, (Window) window);

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) window;
    event.xclient.message_type = XInternAtom (display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1; // add
    const auto fullScreen = XInternAtom (display, "_NET_WM_STATE_FULLSCREEN", False);
    event.xclient.data.l[1] = (long) fullScreen;
    event.xclient.data.l[3] = 2; // from a pager or another tool
    // Sent to the root window with these masks, the event reaches the window manager, which
    // listens there for substructure changes; the window itself is only named inside it.
    XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync (display, False);

    // The window manager reads the hints when it comes to them, not as they
    // were when they changed: the program, which puts the limits back, waits
    // until the window manager has taken the request.
    const auto state = XInternAtom (display, "_NET_WM_STATE", False);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) scaledMs (5000);
    auto taken = false;

    while (! taken && juce::Time::getMillisecondCounter() < end)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (display, (Window) window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &remaining, &data) == Success
            && data != nullptr && format == 32)
        {
            // Xlib hands over format 32 items as an array of long, which is 64 bits wide on 64-bit
            // Linux, so reading them as 32-bit integers would go wrong there.
            const auto* atoms = reinterpret_cast<const long*> (data);
            // The window manager lists the state on the window itself once it has acted, so
            // finding the atom there shows that the request was taken.
            taken = std::find (atoms, atoms + count, (long) fullScreen) != atoms + count;
        }

        if (data != nullptr)
            XFree (data);

        if (! taken)
            juce::Thread::sleep (2);
    }

    XCloseDisplay (display);
}

// Translates the window's own corner (0, 0) into root coordinates, so the place is that of the
// content, inside any frame.
std::optional<juce::Point<int>> placeOnScreen (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return std::nullopt;

    std::optional<juce::Point<int>> place;
    int x = 0, y = 0;
    Window child = 0;

    if (XTranslateCoordinates (display, (Window) window, DefaultRootWindow (display), 0, 0, &x, &y, &child) != 0)
        place = juce::Point<int> (x, y);

    XCloseDisplay (display);
    return place;
}

// A window manager that draws frames makes the window a child of its frame, while an unframed
// window sits directly on the root. A failed query counts as unframed.
bool isInAFrame (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    const auto parent = parentOf (display, (Window) window);
    const auto framed = parent != 0 && parent != DefaultRootWindow (display);
    XCloseDisplay (display);
    return framed;
}

std::optional<juce::BorderSize<int>> frameExtents (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return std::nullopt;

    std::optional<juce::BorderSize<int>> frame;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, (Window) window, XInternAtom (display, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
                            &type, &format, &count, &remaining, &data) == Success
        && data != nullptr && format == 32 && count == 4)
    {
        // left, right, top, bottom
        const auto* sides = reinterpret_cast<const long*> (data);
        // BorderSize takes top, left, bottom, right. Extents of 1, 2, 30, 4 thus give top 30, left
        // 1, bottom 4 and right 2.
        frame = juce::BorderSize<int> ((int) sides[2], (int) sides[0], (int) sides[3], (int) sides[1]);
    }

    if (data != nullptr)
        XFree (data);

    XCloseDisplay (display);
    return frame;
}

// Extents count only while the window really has a frame as its parent, so a value set on an
// unframed window gives no border.
juce::BorderSize<int> frameAround (unsigned long window)
{
    return isInAFrame (window) ? frameExtents (window).value_or (juce::BorderSize<int>()) : juce::BorderSize<int>();
}

// WM_S0 is the selection by which a window manager claims screen 0. The result is 0 when nobody
// owns it, as well as without a display.
unsigned long windowManagerSelectionOwner()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return 0;

    const auto owner = XGetSelectionOwner (display, XInternAtom (display, "WM_S0", False));
    XCloseDisplay (display);
    return (unsigned long) owner;
}

void answerEverySentRequest (_XDisplay* display)
{
    XLockDisplay (display);
    // The round trip means that errors caused by earlier requests have reached the error handler
    // on return. False leaves the events in the queue for their usual reader.
    XSync (display, False);
    XUnlockDisplay (display);
}

bool windowManagerRuns()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    // The program's own test, asked of the root window itself.
    const auto runs = cmn::windowManagerRuns (display, DefaultRootWindow (display));
    XCloseDisplay (display);
    return runs;
}

void moveFromOutside (unsigned long window, juce::Point<int> topLeft)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    // With the window's gravity (north-west, as JUCE leaves it), a window
    // manager puts its frame's outer corner where the window is asked to go.
    const auto frame = frameAround (window);
    // topLeft is meant for the content. With a frame of 4 on the left and 28 on top, a target of
    // (100, 100) asks for (96, 72); the frame's corner goes there and the content lands on (100,
    // 100).
    XMoveWindow (display, (Window) window, topLeft.x - frame.getLeft(), topLeft.y - frame.getTop());
    XSync (display, False);
    XCloseDisplay (display);
}

juce::Rectangle<int> workAreaOnScreen()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    const auto root = DefaultRootWindow (display);
    const auto screen = DefaultScreen (display);
    juce::Rectangle<int> area (0, 0, DisplayWidth (display, screen), DisplayHeight (display, screen));

    // Gives an empty list when the property is missing or of another format. The values are copied
    // out because Xlib's buffer is freed before the return.
    const auto read = [&] (const char* name)
    {
        std::vector<long> items;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (display, root, XInternAtom (display, name, False), 0, 1024, False, XA_CARDINAL, &type, &format,
                                &count, &remaining, &data) == Success
            && data != nullptr && format == 32)
            items.assign (reinterpret_cast<const long*> (data), reinterpret_cast<const long*> (data) + count);

        if (data != nullptr)
            XFree (data);

        return items;
    };

    // One x, y, width, height per desktop.
    const auto areas = read ("_NET_WORKAREA");
    const auto current = read ("_NET_CURRENT_DESKTOP");
    const auto desktop = current.empty() ? std::size_t { 0 } : (std::size_t) current.front();

    // Desktop 1 needs at least eight values and uses those at 4 to 7. When the list is too short,
    // the area stays the whole screen.
    if (areas.size() >= (desktop + 1) * 4)
        area = { (int) areas[desktop * 4], (int) areas[desktop * 4 + 1], (int) areas[desktop * 4 + 2], (int) areas[desktop * 4 + 3] };

    XCloseDisplay (display);
    return area;
}

namespace
{
// Guards the list, since Xlib calls the handler on whichever thread is reading the connection
// concerned.
std::mutex xErrorsLock;
std::vector<ScopedXErrorLog::Error> xErrors;

// Xlib forbids requests to the server from within an error handler, so this only copies the
// fields. Returning lets the process go on, where Xlib's default handler would exit.
int logXError (Display* display, XErrorEvent* event)
{
    // The mask is the X server's, the same for every client: Xlib keeps it
    // as resource_mask (Xlibint.h), which its public header names private4.
    const auto clientMask = (unsigned long) reinterpret_cast<_XPrivDisplay> (display)->private4;
    const std::scoped_lock lock (xErrorsLock);
    xErrors.push_back ({ event->error_code, event->request_code, event->resourceid, clientMask });
    return 0;
}
} // namespace

// The handler and the list belong to the whole process: a new object empties what an earlier one
// gathered, and nested objects must end in reverse order to put the right handler back.
ScopedXErrorLog::ScopedXErrorLog()
{
    const std::scoped_lock lock (xErrorsLock);
    xErrors.clear();
    previous = reinterpret_cast<void*> (XSetErrorHandler (logXError));
}

ScopedXErrorLog::~ScopedXErrorLog()
{
    XSetErrorHandler (reinterpret_cast<XErrorHandler> (previous));
}

std::vector<ScopedXErrorLog::Error> ScopedXErrorLog::errors() const
{
    const std::scoped_lock lock (xErrorsLock);
    return xErrors;
}

// An X identifier holds its client's number above the mask and a counter within it. With a mask of
// 0x1fffff, windows 0x2400007 and 0x2400031 both reduce to 0x2400000 and so share a client, while
// 0x2600031 does not and is dropped.
std::vector<ScopedXErrorLog::Error> ScopedXErrorLog::errorsOnWindowsMadeWith (unsigned long window) const
{
    auto made = errors();
    made.erase (std::remove_if (made.begin(), made.end(), [window] (const Error& error)
                                { return (error.resource & ~error.clientMask) != (window & ~error.clientMask); }),
                made.end());
    return made;
}

juce::String ScopedXErrorLog::describe() const
{
    juce::StringArray lines;

    for (const auto& error : errors())
        lines.add ("error " + juce::String (error.code) + " (BadWindow is " + juce::String (BadWindow) + ") for request "
                   + juce::String (error.request) + " on 0x" + juce::String::toHexString ((juce::int64) error.resource));

    return lines.joinIntoString ("; ");
}

juce::Image grabScreen (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    // XGetImage refuses an area that runs off the screen.
    const auto screen = DefaultScreen (display);
    auto picture = grab (display, area.getIntersection ({ 0, 0, DisplayWidth (display, screen), DisplayHeight (display, screen) }));
    XCloseDisplay (display);
    return picture;
}

juce::Image grabScreen()
{
    // Larger than any screen, and so cut to the whole of the one there is.
    return grabScreen ({ 0, 0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max() });
}

// The && chain stops at the first failure: a command that cannot start, runs longer than a minute
// or exits with another code than 0 gives false.
bool runCommand (const juce::String& command)
{
    juce::ChildProcess process;
    return process.start (command) && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

ScopedBottomPanel::ScopedBottomPanel (int height)
{
    auto* x = XOpenDisplay (nullptr);

    if (x == nullptr)
        return;

    // Stored only once the connection is open, which is how the destructor knows there is
    // something to undo. It must stay open, because the server destroys a client's windows when
    // its connection closes.
    display = x;
    const auto screen = DefaultScreen (x);
    const auto width = DisplayWidth (x, screen);
    const auto top = DisplayHeight (x, screen) - height;
    window = XCreateSimpleWindow (x, DefaultRootWindow (x), 0, top, (unsigned int) width, (unsigned int) height, 0, 0, 0x404040);

    // Where it was made, not where the window manager would place it.
    XSizeHints hints {};
    hints.flags = USPosition | PPosition;
    hints.x = 0;
    hints.y = top;
    XSetWMNormalHints (x, window, &hints);

    const auto dock = (long) XInternAtom (x, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty (x, window, XInternAtom (x, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (&dock), 1);

    // left, right, top, bottom, then the start and end of each along its edge.
    const long strut[12] = { 0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1 };
    // For a panel 40 high on a screen 1280 wide, the fourth value is 40 and the last two are 0 and
    // 1279, reserving the whole bottom edge.
    XChangeProperty (x, window, XInternAtom (x, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (strut), 12);
    // The older form of the property holds just the four widths, so it takes the start of the same
    // array.
    XChangeProperty (x, window, XInternAtom (x, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (strut), 4);
    // Mapped last, so that the window manager finds the type, place and reserved edge already set
    // when it first handles the window.
    XMapWindow (x, window);
    XSync (x, False);
}

ScopedBottomPanel::~ScopedBottomPanel()
{
    if (auto* x = static_cast<Display*> (display))
    {
        XDestroyWindow (x, (Window) window);
        XSync (x, False);
        XCloseDisplay (x);
    }
}

} // namespace testhelpers
