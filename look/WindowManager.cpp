// JUCE's X connection and its lock are declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "look/WindowManager.h"

#include "look/FrameBackdrops.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace cmn
{

namespace
{
::Window windowOf (juce::ComponentPeer& peer)
{
    return (::Window) (juce::pointer_sized_uint) peer.getNativeHandle();
}

/** The 32-bit items of a property (longs, as Xlib hands them out), or none. */
std::vector<long> readProperty (::Display* display, ::Window window, const char* name, Atom type)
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

/** Whether a window manager frames window now: the window lies in a frame
    (its parent is not the root window), or a window manager holds its
    screen (the WM_Sn selection) and may frame it without one. One that ends
    leaves its _NET_FRAME_EXTENTS on the window, and JUCE the frame it read
    from them; the X server hands the window back to the root then, and the
    selection ends with its owner. Under JUCE's X lock. */
bool isFramed (::Display* display, ::Window window)
{
    ::Window rootWindow = None, parent = None, * children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, window, &rootWindow, &parent, &children, &count) == 0)
        return false;

    if (children != nullptr)
        XFree (children);

    if (parent != rootWindow && parent != None)
        return true;

    for (int screen = 0; screen < ScreenCount (display); ++screen)
        if (RootWindow (display, screen) == rootWindow)
            return XGetSelectionOwner (display, XInternAtom (display, ("WM_S" + juce::String (screen)).toRawUTF8(), False)) != None;

    return false;
}

/** The frame that frames window now, as _NET_FRAME_EXTENTS give it
    (left, right, top, bottom, physical pixels): none while nothing frames
    it; empty where the window manager has not said it (yet). Under JUCE's
    X lock. */
std::vector<long> frameNow (::Display* display, ::Window window)
{
    if (! isFramed (display, window))
        return std::vector<long> (4, 0L);

    return readProperty (display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
}

decltype (juce::X11Symbols::xMoveResizeWindow) jucesMoveResizeWindow = nullptr;

/** JUCE's XMoveResizeWindow for the program's windows. JUCE asks for the
    window's place less the frame it read first, which a window manager adds
    back. It keeps that frame for the life of the window, and the window
    would move by that frame's difference from the real one at each move or
    resize: once the window manager has gone (no frame), or framed the window
    anew with another frame (restarted, or given another theme). The frame
    JUCE took off is put back here and the real one taken off instead. */
void moveResizeCountingTheFrameOfNow (::Display* display, ::Window window, int x, int y, unsigned int width, unsigned int height)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        {
            auto* peer = juce::ComponentPeer::getPeer (i);

            if (windowOf (*peer) != window)
                continue;

            // As JUCE takes it off.
            if (const auto frame = peer->getFrameSizeIfPresent(); frame && ! frame->isEmpty())
            {
                if (const auto now = frameNow (display, window); now.size() == 4)
                {
                    const auto counted = frame->multipliedBy (peer->getPlatformScaleFactor());
                    x += counted.getLeft() - (int) now[0];
                    y += counted.getTop() - (int) now[2];
                }
            }

            break;
        }
    }

    jucesMoveResizeWindow (display, window, x, y, width, height);
}

/** Has JUCE move and resize its windows through the function above: JUCE
    calls Xlib through a table of its own (X11Symbols). Once. */
void countTheFrameOfNow()
{
    if (auto* symbols = juce::X11Symbols::getInstance(); jucesMoveResizeWindow == nullptr)
        jucesMoveResizeWindow = std::exchange (symbols->xMoveResizeWindow, moveResizeCountingTheFrameOfNow);
}
} // namespace

/** Looks after what the window manager does around the program's windows,
    hearing every change on a connection of its own and answering over JUCE's
    connection, so that the answers reach the server in order with JUCE's
    requests:
    - the size limits in the hints of fixed-size windows: JUCE replaces a
      window's WM_NORMAL_HINTS whenever it moves or resizes it, and once more
      after its first paint, each time without limits; they are put back at once.
    - the backdrops in the window manager's frames (FrameBackdrops).
    - JUCE's moves of its windows, which count the frame the window has now
      (countTheFrameOfNow). */
class WindowKeeper : private juce::DeletedAtShutdown
{
public:
    static WindowKeeper* get()
    {
        if (instance == nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr && jucesDisplay() != nullptr)
            instance = new WindowKeeper();
        return instance;
    }

    ~WindowKeeper() override
    {
        if (own != nullptr)
        {
            juce::LinuxEventLoop::unregisterFdCallback (XConnectionNumber (own));
            XCloseDisplay (own);
        }
        instance = nullptr;
    }

    void keepSize (::Window window, juce::Point<int> size)
    {
        watch (window);
        fixedSizes[window] = size;

        // Limits above the window's size have the window manager grow it.
        prepareForSize (window, size);
        writeLimits (window, size);
    }

    void setBackground (::Window window, unsigned long pixel)
    {
        watch (window);
        readEvents();
        backdrops.setBackground (window, pixel);
    }

    void prepareForSize (::Window window, juce::Point<int> size)
    {
        // What came meanwhile first: a frame may have gone.
        readEvents();
        backdrops.prepareForSize (window, size);
    }

private:
    WindowKeeper()
        : own (XOpenDisplay (XDisplayString (jucesDisplay()))), backdrops (own)
    {
        countTheFrameOfNow();

        if (own != nullptr)
            juce::LinuxEventLoop::registerFdCallback (XConnectionNumber (own), [this] (int) { readEvents(); });
    }

    void watch (::Window window)
    {
        if (own != nullptr && watched.insert (window).second)
        {
            XSelectInput (own, window, PropertyChangeMask | StructureNotifyMask);
            XFlush (own);
        }
    }

    static bool holds (::Display* display, ::Window window, juce::Point<int> size)
    {
        XSizeHints hints {};
        long supplied = 0;
        return XGetWMNormalHints (display, window, &hints, &supplied) != 0
            && (hints.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize)
            && hints.min_width == size.x && hints.max_width == size.x
            && hints.min_height == size.y && hints.max_height == size.y;
    }

    static void writeLimits (::Window window, juce::Point<int> size)
    {
        auto* display = jucesDisplay();

        if (display == nullptr)
            return;

        juce::XWindowSystemUtilities::ScopedXLock lock;

        // JUCE's own hints (the position and size it asked for) stay.
        XSizeHints hints {};
        long supplied = 0;

        if (XGetWMNormalHints (display, window, &hints, &supplied) == 0)
            hints.flags = 0;

        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = hints.max_width = size.x;
        hints.min_height = hints.max_height = size.y;
        XSetWMNormalHints (display, window, &hints);
        XFlush (display);
    }

    void readEvents()
    {
        if (own == nullptr)
            return;

        // A batch at a time: the backdrops look at every end in it first.
        std::vector<XEvent> events;

        while (XPending (own) > 0)
        {
            XEvent event;
            XNextEvent (own, &event);
            events.push_back (event);
        }

        backdrops.heard (events.data(), (int) events.size());

        for (const auto& event : events)
        {
            if (event.type == DestroyNotify && event.xdestroywindow.window == event.xdestroywindow.event)
            {
                watched.erase (event.xdestroywindow.window);
                fixedSizes.erase (event.xdestroywindow.window);
            }
            else if (event.type == PropertyNotify && event.xproperty.atom == XA_WM_NORMAL_HINTS)
            {
                if (const auto it = fixedSizes.find (event.xproperty.window); it != fixedSizes.end() && ! holds (own, it->first, it->second))
                    writeLimits (it->first, it->second);
            }
        }
    }

    static inline WindowKeeper* instance = nullptr;
    ::Display* own = nullptr;
    std::set<::Window> watched;
    std::map<::Window, juce::Point<int>> fixedSizes;
    FrameBackdrops backdrops;
};

//==============================================================================
void WindowManager::setFixedSize (juce::ComponentPeer& peer, juce::Point<int> physicalSize)
{
    if (physicalSize.x < 1 || physicalSize.y < 1)
        return;

    if (auto* keeper = WindowKeeper::get())
        keeper->keepSize (windowOf (peer), physicalSize);
}

std::optional<std::pair<juce::Point<int>, juce::Point<int>>> WindowManager::getSizeLimits (juce::ComponentPeer& peer)
{
    auto* display = jucesDisplay();

    if (display == nullptr)
        return std::nullopt;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    XSizeHints hints {};
    long supplied = 0;

    if (XGetWMNormalHints (display, windowOf (peer), &hints, &supplied) == 0
        || (hints.flags & (PMinSize | PMaxSize)) != (PMinSize | PMaxSize))
        return std::nullopt;

    return std::pair { juce::Point<int> (hints.min_width, hints.min_height), juce::Point<int> (hints.max_width, hints.max_height) };
}

juce::Point<int> WindowManager::getSizeOnScreen (juce::ComponentPeer& peer)
{
    auto* display = jucesDisplay();

    if (display == nullptr)
        return {};

    juce::XWindowSystemUtilities::ScopedXLock lock;
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, windowOf (peer), &attributes) == 0)
        return {};

    return { attributes.width, attributes.height };
}

void WindowManager::setBackground (juce::ComponentPeer& peer, juce::Colour colour)
{
    auto* display = jucesDisplay();

    if (display == nullptr)
        return;

    const auto window = windowOf (peer);
    XColor shade {};

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, window, &attributes) == 0)
            return;

        // JUCE makes its windows with no background, which has the X server leave
        // a part it exposes as it was (white, or whatever lay there), and with the
        // default bit gravity, under which a background would be painted over
        // the whole window at each resize.
        shade.red = (unsigned short) (colour.getRed() * 257);
        shade.green = (unsigned short) (colour.getGreen() * 257);
        shade.blue = (unsigned short) (colour.getBlue() * 257);
        shade.flags = DoRed | DoGreen | DoBlue;

        if (XAllocColor (display, attributes.colormap, &shade) == 0)
            return;

        XSetWindowAttributes changes {};
        changes.background_pixel = shade.pixel;
        changes.bit_gravity = NorthWestGravity;
        XChangeWindowAttributes (display, window, CWBackPixel | CWBitGravity, &changes);
        XFlush (display);
    }

    if (auto* keeper = WindowKeeper::get())
        keeper->setBackground (window, shade.pixel);
}

void WindowManager::prepareForSize (juce::ComponentPeer& peer, juce::Point<int> physicalSize)
{
    if (physicalSize.x < 1 || physicalSize.y < 1)
        return;

    if (auto* keeper = WindowKeeper::get())
        keeper->prepareForSize (windowOf (peer), physicalSize);
}

void WindowManager::raiseWithoutWindowManager (juce::ComponentPeer& peer)
{
    auto* display = jucesDisplay();

    if (display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto window = windowOf (peer);

    if (isFramed (display, window))
        return;

    // The program's visibility watch, and JUCE, read a minimised window from
    // WM_STATE, which only a window manager would change again.
    const auto wmState = XInternAtom (display, "WM_STATE", True);

    if (wmState != None)
    {
        if (const auto state = readProperty (display, window, "WM_STATE", wmState); ! state.empty() && state.front() == IconicState)
        {
            const long shown[] = { NormalState, None };
            XChangeProperty (display, window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (shown), 2);
        }
    }

    XMapRaised (display, window);
    XSetInputFocus (display, window, RevertToParent, CurrentTime);
    XFlush (display);
}

bool WindowManager::holdsWindowSize (juce::ComponentPeer& peer)
{
    auto* display = jucesDisplay();

    if (display == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;

    const Atom holding[] = { XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_VERT", True),
                             XInternAtom (display, "_NET_WM_STATE_MAXIMIZED_HORZ", True),
                             XInternAtom (display, "_NET_WM_STATE_FULLSCREEN", True) };

    for (const auto state : readProperty (display, windowOf (peer), "_NET_WM_STATE", XA_ATOM))
        for (const auto atom : holding)
            if (atom != None && (Atom) state == atom)
                return true;

    return false;
}

namespace
{
/** The work area of the display that shows most of area (logical
    coordinates), in unscaled units (logical pixels times the desktop's
    scale), unrounded; none where the window manager names none. */
std::optional<juce::Rectangle<double>> unscaledWorkArea (juce::Rectangle<int> area)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* shown = displays.getDisplayForRect (area);
    auto* display = jucesDisplay();

    if (shown == nullptr || display == nullptr)
        return std::nullopt;

    std::vector<long> workAreas, current;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        const auto root = XDefaultRootWindow (display);
        workAreas = readProperty (display, root, "_NET_WORKAREA", XA_CARDINAL);
        current = readProperty (display, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    }

    // One x, y, width, height per virtual desktop.
    auto desktop = current.empty() ? std::size_t { 0 } : (std::size_t) juce::jmax (0L, current.front());

    if ((desktop + 1) * 4 > workAreas.size())
        desktop = 0;

    if (workAreas.size() < 4)
        return std::nullopt;

    // JUCE's conversion gives the unscaled units its windows are placed in;
    // the displays' areas are those divided by the desktop's scale.
    const auto* a = workAreas.data() + desktop * 4;
    const juce::Rectangle<float> physical ((float) a[0], (float) a[1], (float) a[2], (float) a[3]);
    const auto scale = (double) juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto work = displays.physicalToLogical (physical, shown).toDouble().getIntersection (shown->totalArea.toDouble() * scale);

    if (work.isEmpty())
        return std::nullopt;

    return work;
}
} // namespace

juce::Rectangle<int> WindowManager::getWorkArea (juce::Rectangle<int> area)
{
    const auto* shown = juce::Desktop::getInstance().getDisplays().getDisplayForRect (area);

    if (shown == nullptr)
        return area;

    const auto work = unscaledWorkArea (area);

    if (! work.has_value())
        return shown->userArea;

    // The whole pixels inside it.
    const auto inLogical = *work / (double) juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto left = (int) std::ceil (inLogical.getX() - 0.001), top = (int) std::ceil (inLogical.getY() - 0.001);
    const auto right = (int) std::floor (inLogical.getRight() + 0.001), bottom = (int) std::floor (inLogical.getBottom() + 0.001);
    return { left, top, juce::jmax (0, right - left), juce::jmax (0, bottom - top) };
}

namespace
{
/** How many physical pixels make one unscaled unit on the display that shows
    most of area (logical coordinates). */
double physicalPerUnscaled (juce::Rectangle<int> area)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto* shown = desktop.getDisplays().getDisplayForRect (area);
    return shown != nullptr ? shown->scale / desktop.getGlobalScaleFactor() : 1.0;
}

/** A frame as _NET_FRAME_EXTENTS gives it (left, right, top, bottom, physical
    pixels) in unscaled units, rounded up. */
juce::BorderSize<int> toUnscaledFrame (const std::vector<long>& extents, double perUnit)
{
    const auto side = [perUnit] (long pixels) { return (int) std::ceil ((double) pixels / perUnit); };
    return { side (extents[2]), side (extents[0]), side (extents[3]), side (extents[1]) };
}

/** A window manager answers a question about a frame in a few milliseconds;
    one that has not after this long is taken not to answer. */
constexpr int frameAnswerWaitMs = 250;

/** The frame taken for a window manager that does not answer, in unscaled
    units: generous next to openbox's title bar of 20 rows and border of 1,
    so that one with a taller title bar still leaves the window on the
    screen. */
constexpr int estimatedTitleBarHeight = 40;
constexpr int estimatedBorder = 8;

/** The frame (left, right, top, bottom, physical pixels) the window manager
    gives a new window of fixed size with a title bar, as it answers
    _NET_REQUEST_FRAME_EXTENTS for a window made for the question and never
    shown; no frame at all without a window manager, and none when it does
    not answer. On a connection of its own, so that the wait holds up nothing
    of JUCE's. */
std::optional<std::vector<long>> askFrameOfNewWindow()
{
    auto* jucesOwn = jucesDisplay();

    if (jucesOwn == nullptr)
        return std::nullopt;

    auto* display = XOpenDisplay (XDisplayString (jucesOwn));

    if (display == nullptr)
        return std::nullopt;

    const auto root = XDefaultRootWindow (display);
    const auto request = XInternAtom (display, "_NET_REQUEST_FRAME_EXTENTS", False);
    const auto supported = readProperty (display, root, "_NET_SUPPORTED", XA_ATOM);
    std::optional<std::vector<long>> frame;

    if (readProperty (display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty())
        frame = std::vector<long> (4, 0L);
    else if (std::find (supported.begin(), supported.end(), (long) request) != supported.end())
    {
        const auto window = XCreateSimpleWindow (display, root, 0, 0, 100, 100, 0, 0, 0);

        // As the program's window: a normal window whose size is fixed.
        XSizeHints hints {};
        hints.flags = PMinSize | PMaxSize;
        hints.min_width = hints.max_width = 100;
        hints.min_height = hints.max_height = 100;
        XSetWMNormalHints (display, window, &hints);

        const auto normal = (long) XInternAtom (display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
        XChangeProperty (display, window, XInternAtom (display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (&normal), 1);

        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = request;
        event.xclient.format = 32;
        XSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync (display, False);

        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) frameAnswerWaitMs;

        while (! frame.has_value() && juce::Time::getMillisecondCounter() < end)
        {
            if (auto extents = readProperty (display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL); extents.size() == 4)
                frame = std::move (extents);
            else
                juce::Thread::sleep (1);
        }

        XDestroyWindow (display, window);
    }

    XCloseDisplay (display);
    return frame;
}

/** The window manager's frame around window in unscaled units: what it says
    now, or until it has said it, the frame of a new window; none once no
    window manager frames it. */
juce::BorderSize<int> unscaledFrameOf (const juce::Component* window)
{
    auto* peer = window != nullptr ? window->getPeer() : nullptr;

    if (peer == nullptr)
        return WindowManager::getNewWindowFrame();

    auto* display = jucesDisplay();
    std::vector<long> extents;

    if (display != nullptr)
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        extents = frameNow (display, windowOf (*peer));
    }

    // JUCE's own reading may be older: it keeps the first.
    if (extents.size() == 4)
        return toUnscaledFrame (extents, physicalPerUnscaled (window->getScreenBounds()));

    if (const auto frame = peer->getFrameSizeIfPresent())
        return *frame;

    return WindowManager::getNewWindowFrame();
}
} // namespace

juce::BorderSize<int> WindowManager::getNewWindowFrame()
{
    // Asked once: the answer holds for every window of the kind.
    static std::optional<std::vector<long>> answer;
    static bool asked = false;

    if (! asked && jucesDisplay() != nullptr)
    {
        answer = askFrameOfNewWindow();
        asked = true;
    }

    if (! answer.has_value())
        return { estimatedTitleBarHeight, estimatedBorder, estimatedBorder, estimatedBorder };

    const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return toUnscaledFrame (*answer, primary != nullptr ? physicalPerUnscaled (primary->totalArea) : 1.0);
}

juce::BorderSize<int> WindowManager::getFrameSize (const juce::Component& window)
{
    const auto frame = unscaledFrameOf (window.isOnDesktop() ? &window : nullptr);

    // The window's units are unscaled ones divided by the desktop's scale.
    const auto scale = (double) window.getDesktopScaleFactor();
    const auto side = [scale] (int pixels) { return (int) std::ceil (pixels / scale); };
    return { side (frame.getTop()), side (frame.getLeft()), side (frame.getBottom()), side (frame.getRight()) };
}

juce::Point<int> WindowManager::getRoomForContent (const juce::Component* window)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto* top = window != nullptr && window->isOnDesktop() ? window : nullptr;
    juce::Rectangle<int> area;

    if (top != nullptr)
        area = top->getScreenBounds();
    else if (const auto* primary = desktop.getDisplays().getPrimaryDisplay())
        area = primary->totalArea;

    const auto* shown = desktop.getDisplays().getDisplayForRect (area);
    const auto work = unscaledWorkArea (area).value_or (shown != nullptr ? shown->userArea.toDouble() * (double) desktop.getGlobalScaleFactor()
                                                                         : area.toDouble());
    const auto frame = unscaledFrameOf (top);

    return { juce::jmax (1, (int) std::floor (work.getWidth() + 0.001) - frame.getLeftAndRight()),
             juce::jmax (1, (int) std::floor (work.getHeight() + 0.001) - frame.getTopAndBottom()) };
}

juce::Point<int> WindowManager::getLargestFittingSize (const juce::Component& c)
{
    auto* top = c.getTopLevelComponent();
    const auto room = getRoomForContent (top).toDouble() / (double) top->getDesktopScaleFactor();

    // Whatever lies around c inside the window stays; c's own units may differ
    // from the window's by a transform.
    const auto inTop = top->getLocalArea (&c, c.getLocalBounds());
    const auto ratioX = c.getWidth() > 0 ? (double) inTop.getWidth() / c.getWidth() : 1.0;
    const auto ratioY = c.getHeight() > 0 ? (double) inTop.getHeight() / c.getHeight() : 1.0;

    const auto roomX = std::floor (room.x + 0.001) - (top->getWidth() - inTop.getWidth());
    const auto roomY = std::floor (room.y + 0.001) - (top->getHeight() - inTop.getHeight());

    return { juce::jmax (1, (int) std::floor (roomX / ratioX)), juce::jmax (1, (int) std::floor (roomY / ratioY)) };
}

} // namespace cmn
