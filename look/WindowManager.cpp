// JUCE's X connection and its lock are declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "look/WindowManager.h"

#include <cmath>
#include <map>
#include <vector>

namespace cmn
{

namespace
{
/** JUCE's connection to the X server, or null without one. */
::Display* jucesDisplay()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    return system != nullptr ? system->getDisplay() : nullptr;
}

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
} // namespace

/** Keeps the size limits in the hints of fixed-size windows. JUCE replaces a
    window's WM_NORMAL_HINTS whenever it moves or resizes it, and once more after
    its first paint, each time without limits: this hears every change on a
    connection of its own and puts the limits back at once, over JUCE's
    connection, so that they reach the server in order with JUCE's requests. */
class FixedSizeKeeper : private juce::DeletedAtShutdown
{
public:
    static FixedSizeKeeper* get()
    {
        if (instance == nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr && jucesDisplay() != nullptr)
            instance = new FixedSizeKeeper();
        return instance;
    }

    ~FixedSizeKeeper() override
    {
        if (own != nullptr)
        {
            juce::LinuxEventLoop::unregisterFdCallback (XConnectionNumber (own));
            XCloseDisplay (own);
        }
        instance = nullptr;
    }

    void keep (::Window window, juce::Point<int> size)
    {
        if (own != nullptr && sizes.find (window) == sizes.end())
        {
            XSelectInput (own, window, PropertyChangeMask | StructureNotifyMask);
            XFlush (own);
        }

        sizes[window] = size;
        write (window, size);
    }

private:
    FixedSizeKeeper()
    {
        own = XOpenDisplay (XDisplayString (jucesDisplay()));

        if (own == nullptr)
            return;

        juce::LinuxEventLoop::registerFdCallback (XConnectionNumber (own), [this] (int) { readEvents(); });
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

    static void write (::Window window, juce::Point<int> size)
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
        while (XPending (own) > 0)
        {
            XEvent event;
            XNextEvent (own, &event);

            const auto it = sizes.find (event.xany.window);

            if (it == sizes.end())
                continue;

            if (event.type == DestroyNotify)
                sizes.erase (it);
            else if (event.type == PropertyNotify && event.xproperty.atom == XA_WM_NORMAL_HINTS && ! holds (own, it->first, it->second))
                write (it->first, it->second);
        }
    }

    static inline FixedSizeKeeper* instance = nullptr;
    ::Display* own = nullptr;
    std::map<::Window, juce::Point<int>> sizes;
};

//==============================================================================
void WindowManager::setFixedSize (juce::ComponentPeer& peer, juce::Point<int> physicalSize)
{
    if (physicalSize.x < 1 || physicalSize.y < 1)
        return;

    if (auto* keeper = FixedSizeKeeper::get())
        keeper->keep (windowOf (peer), physicalSize);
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

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto window = windowOf (peer);
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return;

    // JUCE makes its windows with no background, which has the X server leave
    // a part it exposes as it was (white, or whatever lay there), and with the
    // default bit gravity, under which a background would be painted over
    // the whole window at each resize.
    XColor shade {};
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

juce::Rectangle<int> WindowManager::getWorkArea (juce::Rectangle<int> area)
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* shown = displays.getDisplayForRect (area);

    if (shown == nullptr)
        return area;

    auto* display = jucesDisplay();

    if (display == nullptr)
        return shown->userArea;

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
        return shown->userArea;

    const auto* a = workAreas.data() + desktop * 4;
    const juce::Rectangle<int> physical ((int) a[0], (int) a[1], (int) a[2], (int) a[3]);
    const auto work = displays.physicalToLogical (physical, shown).getIntersection (shown->totalArea);

    return work.isEmpty() ? shown->userArea : work;
}

juce::BorderSize<int> WindowManager::getFrameSize (const juce::Component& window)
{
    auto* peer = window.getPeer();
    const auto frame = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize();

    if (! frame)
        return {};

    // The peer counts in unscaled pixels; the window's units are those divided
    // by the desktop's scale.
    const auto scale = (double) window.getDesktopScaleFactor();
    const auto side = [scale] (int pixels) { return (int) std::ceil (pixels / scale); };
    return { side (frame->getTop()), side (frame->getLeft()), side (frame->getBottom()), side (frame->getRight()) };
}

juce::Point<int> WindowManager::getLargestFittingSize (const juce::Component& c)
{
    auto* top = c.getTopLevelComponent();
    const auto work = getWorkArea (top->getScreenBounds());
    const auto frame = getFrameSize (*top);

    // Whatever lies around c inside the window stays; c's own units may differ
    // from the window's by a transform.
    const auto inTop = top->getLocalArea (&c, c.getLocalBounds());
    const auto ratioX = c.getWidth() > 0 ? (double) inTop.getWidth() / c.getWidth() : 1.0;
    const auto ratioY = c.getHeight() > 0 ? (double) inTop.getHeight() / c.getHeight() : 1.0;

    const auto roomX = work.getWidth() - frame.getLeftAndRight() - (top->getWidth() - inTop.getWidth());
    const auto roomY = work.getHeight() - frame.getTopAndBottom() - (top->getHeight() - inTop.getHeight());

    return { juce::jmax (1, (int) std::floor (roomX / ratioX)), juce::jmax (1, (int) std::floor (roomY / ratioY)) };
}

} // namespace cmn
