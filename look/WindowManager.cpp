// JUCE's X connection and its lock are declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "look/WindowManager.h"

#include "look/FrameBackdrops.h"
#include "look/FrameExtentsHook.h"
#include "look/XWindowQueries.h"

#include <map>
#include <set>
#include <vector>

namespace cmn
{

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

        // The program's own request for the size follows.
        prepareForSize (window, size);
        holdAt (window, size);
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

    /** Holds window at size with the limits in its hints, once the X server
        has it at that size or larger. Until then its hints hold no limits:
        the window manager reads them when it comes to a change of them,
        which may be before or after it comes to the program's request for
        the size, and limits above the window's size have it grow the window
        where it stands (openbox then pushes it fully onto the screen where
        it reaches past an edge), while limits below the size asked for have
        it refuse the request. */
    static void holdAt (::Window window, juce::Point<int> size)
    {
        auto* display = jucesDisplay();

        if (display == nullptr)
            return;

        juce::XWindowSystemUtilities::ScopedXLock lock;
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, window, &attributes) == 0)
            return;

        // JUCE's own hints (the position and size it asked for) stay.
        XSizeHints hints {};
        long supplied = 0;

        if (XGetWMNormalHints (display, window, &hints, &supplied) == 0)
            hints.flags = 0;

        const auto limited = (hints.flags & (PMinSize | PMaxSize)) != 0;
        const auto reached = attributes.width >= size.x && attributes.height >= size.y;
        const auto held = (hints.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize)
                       && hints.min_width == size.x && hints.max_width == size.x
                       && hints.min_height == size.y && hints.max_height == size.y;

        if (reached ? held : ! limited)
            return;

        if (reached)
        {
            hints.flags |= PMinSize | PMaxSize;
            hints.min_width = hints.max_width = size.x;
            hints.min_height = hints.max_height = size.y;
        }
        else
        {
            hints.flags &= ~(PMinSize | PMaxSize);
        }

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

        // JUCE rewrote the hints, or the window has a new size for the limits to follow.
        std::set<::Window> changed;

        for (const auto& event : events)
        {
            if (event.type == DestroyNotify && event.xdestroywindow.window == event.xdestroywindow.event)
            {
                watched.erase (event.xdestroywindow.window);
                fixedSizes.erase (event.xdestroywindow.window);
                changed.erase (event.xdestroywindow.window);
            }
            else if (event.type == PropertyNotify && event.xproperty.atom == XA_WM_NORMAL_HINTS)
                changed.insert (event.xproperty.window);
            else if (event.type == ConfigureNotify && event.xconfigure.window == event.xconfigure.event)
                changed.insert (event.xconfigure.window);
        }

        for (const auto window : changed)
            if (const auto it = fixedSizes.find (window); it != fixedSizes.end())
                holdAt (it->first, it->second);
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

std::optional<juce::Point<int>> WindowManager::getPlaceOnScreen (juce::ComponentPeer& peer)
{
    auto* display = jucesDisplay();

    if (display == nullptr)
        return std::nullopt;

    juce::Rectangle<int> physical;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        const auto window = windowOf (peer);
        ::Window root = None, child = None;
        int x = 0, y = 0;
        unsigned int width = 0, height = 0, border = 0, depth = 0;

        if (XGetGeometry (display, window, &root, &x, &y, &width, &height, &border, &depth) == 0
            || XTranslateCoordinates (display, window, root, 0, 0, &x, &y, &child) == 0)
            return std::nullopt;

        physical = { x, y, (int) width, (int) height };
    }

    // As JUCE converts the bounds it reads at a configure event: the whole
    // rectangle, to the nearest unit on the display it lies on most. A point
    // alone would be cut toward zero, a pixel off at an odd place on a
    // display of 1.5 or 2 times.
    return juce::Desktop::getInstance().getDisplays().physicalToLogical (physical).getPosition();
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

    // Raising and the focus are a running window manager's, also one that
    // frames nothing: it has JUCE's request.
    if (windowManagerRuns (display, window))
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

} // namespace cmn
