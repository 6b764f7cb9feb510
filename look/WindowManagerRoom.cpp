// Where a window fits on the screen: the work area, and the frame the window
// manager puts around a window, as WindowManager reads them.

// JUCE's X connection and its lock are declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "look/WindowManager.h"

#include "look/XWindowQueries.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace cmn
{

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

/** The whole pixels inside area: a border that misses a whole pixel by a
    rounding error still counts as on it. */
juce::Rectangle<int> wholePixelsInside (juce::Rectangle<double> area)
{
    const auto left = (int) std::ceil (area.getX() - 0.001), top = (int) std::ceil (area.getY() - 0.001);
    const auto right = (int) std::floor (area.getRight() + 0.001), bottom = (int) std::floor (area.getBottom() + 0.001);
    return { left, top, juce::jmax (0, right - left), juce::jmax (0, bottom - top) };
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

    return wholePixelsInside (*work / (double) juce::Desktop::getInstance().getGlobalScaleFactor());
}

juce::Rectangle<int> WindowManager::getUnscaledWorkArea (juce::Rectangle<int> area)
{
    if (const auto work = unscaledWorkArea (area))
        return wholePixelsInside (*work);

    return (getWorkArea (area).toDouble() * (double) juce::Desktop::getInstance().getGlobalScaleFactor()).toNearestInt();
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

/** The most that asking the frame of a new window waits, its question and
    the framing of the window handed over minimised together, and the part
    of it the question waits for an answer: openbox answers in 4 to 16 ms,
    and a window manager that does not answer (fluxbox 1.3.5) keeps the rest
    to frame the window, which fluxbox does in a few milliseconds, on a busy
    machine in tens. Each part counts from when the X server has the
    question or the window: counted from the start of the question instead,
    all of it could go by while a loaded machine held the program up before
    it had asked, leaving the window manager no time to answer or to frame
    the window. */
constexpr int newWindowFrameWaitMs = 250;
constexpr int newWindowAnswerWaitMs = 100;

/** The frame taken for a window manager that does not answer, in unscaled
    units: generous next to openbox's title bar of 20 rows and border of 1,
    so that one with a taller title bar still leaves the window on the
    screen. */
constexpr int estimatedTitleBarHeight = 40;
constexpr int estimatedBorder = 8;

/** Whether the window manager on display names itself and lists the atom
    named what among those it supports (_NET_SUPPORTED). */
bool supports (::Display* display, const char* what)
{
    const auto root = XDefaultRootWindow (display);
    const auto atom = (long) XInternAtom (display, what, False);
    const auto supported = readProperty (display, root, "_NET_SUPPORTED", XA_ATOM);

    return ! readProperty (display, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty()
        && std::find (supported.begin(), supported.end(), atom) != supported.end();
}

/** Whether the window manager on display says it answers questions about
    the frames it gives (_NET_REQUEST_FRAME_EXTENTS). */
bool answersFrameQuestions (::Display* display)
{
    return supports (display, "_NET_REQUEST_FRAME_EXTENTS");
}

/** Waits waitMs from now, once the X server has what the window manager
    answers, for the frame (left, right, top, bottom, physical pixels) it
    names in window's _NET_FRAME_EXTENTS; none where it names none in time.
    It looks once more after the wait: a process held up past its end (a
    loaded machine) finds what came meanwhile. */
std::optional<std::vector<long>> waitForFrame (::Display* display, ::Window window, int waitMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) waitMs;

    for (;;)
    {
        const auto late = juce::Time::getMillisecondCounter() >= end;

        if (auto extents = readProperty (display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL); extents.size() == 4)
            return extents;

        if (late)
            return std::nullopt;

        juce::Thread::sleep (1);
    }
}

/** Asks the window manager for the frame (left, right, top, bottom, physical
    pixels) it gives window (_NET_REQUEST_FRAME_EXTENTS), and waits for its
    answer in the window's _NET_FRAME_EXTENTS for waitMs from when the X
    server has the question; none where it does not answer in time. On a
    connection of its own, so that the wait holds up nothing of JUCE's. */
std::optional<std::vector<long>> requestFrame (::Display* display, ::Window window, int waitMs)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "_NET_REQUEST_FRAME_EXTENTS", False);
    event.xclient.format = 32;
    XSendEvent (display, XDefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync (display, False);

    return waitForFrame (display, window, waitMs);
}

/** The frame a window manager that names the frames it gives
    (_NET_FRAME_EXTENTS) but does not answer questions about them puts around
    window, which is never seen: it is handed over minimised, taking no focus
    and kept out of task bars and pagers, so that the window manager frames it
    without showing it (fluxbox 1.3.5 lists the question among what it
    supports but answers it only for a window it has framed); none where it
    names none within waitMs of the X server having the window handed over. */
std::optional<std::vector<long>> frameOfHiddenWindow (::Display* display, ::Window window, int waitMs)
{
    XWMHints hints {};
    hints.flags = StateHint | InputHint;
    hints.initial_state = IconicState;
    hints.input = False;
    XSetWMHints (display, window, &hints);

    const long states[] = { (long) XInternAtom (display, "_NET_WM_STATE_SKIP_TASKBAR", False),
                            (long) XInternAtom (display, "_NET_WM_STATE_SKIP_PAGER", False) };
    XChangeProperty (display, window, XInternAtom (display, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (states), 2);

    XMapWindow (display, window);
    XSync (display, False);
    return waitForFrame (display, window, waitMs);
}

/** What the window manager said of the frame it gives a new window of fixed
    size with a title bar (left, right, top, bottom, physical pixels; zeros
    without a window manager, none where it said nothing in time), and
    whether it answered the question (_NET_REQUEST_FRAME_EXTENTS), as it
    then does for the program's own window. */
struct NewWindowFrame
{
    std::optional<std::vector<long>> frame;
    bool answered = false;
};

/** Asks the window manager for the frame of a new window, on a window made
    for the question: first as a question, then, where it does not answer, by
    having it frame the window unseen. */
NewWindowFrame askFrameOfNewWindow()
{
    auto* jucesOwn = jucesDisplay();

    if (jucesOwn == nullptr)
        return {};

    auto* display = XOpenDisplay (XDisplayString (jucesOwn));

    if (display == nullptr)
        return {};

    const auto root = XDefaultRootWindow (display);
    NewWindowFrame said;

    // A window manager that has ended leaves its name on the root window.
    if (! windowManagerRuns (display, root))
        said.frame = std::vector<long> (4, 0L);
    else if (const auto names = supports (display, "_NET_FRAME_EXTENTS"), answers = answersFrameQuestions (display); names || answers)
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

        if (answers)
            said.frame = requestFrame (display, window, newWindowAnswerWaitMs);

        said.answered = said.frame.has_value();

        if (! said.answered && names)
            said.frame = frameOfHiddenWindow (display, window, newWindowFrameWaitMs - newWindowAnswerWaitMs);

        XDestroyWindow (display, window);
    }

    XCloseDisplay (display);
    return said;
}

/** What the window manager said of a new window's frame, asked once: the
    answer holds for every window of the kind. */
const NewWindowFrame& newWindowFrame()
{
    static NewWindowFrame said;
    static bool asked = false;

    if (! asked && jucesDisplay() != nullptr)
    {
        said = askFrameOfNewWindow();
        asked = true;
    }

    return said;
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
    const auto& answer = newWindowFrame().frame;

    if (! answer.has_value())
        return { estimatedTitleBarHeight, estimatedBorder, estimatedBorder, estimatedBorder };

    const auto* primary = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    return toUnscaledFrame (*answer, primary != nullptr ? physicalPerUnscaled (primary->totalArea) : 1.0);
}

void WindowManager::askFrameBeforeShowing (juce::ComponentPeer& peer)
{
    auto* jucesOwn = jucesDisplay();

    // One that did not answer for a new window does not for this one either:
    // the window goes with the new window's frame.
    if (jucesOwn == nullptr || ! newWindowFrame().answered)
        return;

    const auto window = windowOf (peer);

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;

        if (frameNow (jucesOwn, window).size() == 4)
            return;

        // The window exists on the server before another connection names it.
        XSync (jucesOwn, False);
    }

    if (auto* display = XOpenDisplay (XDisplayString (jucesOwn)))
    {
        if (answersFrameQuestions (display))
            requestFrame (display, window, frameAnswerWaitMs);

        XCloseDisplay (display);
    }
}

void WindowManager::moveBeforeShowing (juce::ComponentPeer& peer)
{
    auto* display = jucesDisplay();

    if (display == nullptr)
        return;

    // Asked before the lock is taken: the first time, on a connection of its own.
    const auto newWindowFrame = getNewWindowFrame();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto window = windowOf (peer);
    XWindowAttributes attributes {};
    ::Window rootWindow = None, parent = None, * children = nullptr;
    unsigned int count = 0;

    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsUnmapped
        || XQueryTree (display, window, &rootWindow, &parent, &children, &count) == 0)
        return;

    if (children != nullptr)
        XFree (children);

    // A window in a frame, or one no window manager takes, lies where JUCE asks.
    if (parent != rootWindow || ! windowManagerRuns (display, window))
        return;

    // The frame the window manager said it will put around the window, or
    // where it has not said it, the frame of a new window, in which the
    // window was placed.
    const auto place = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer.getBounds()).getPosition();
    juce::Point<int> corner;

    if (const auto frame = frameNow (display, window); frame.size() == 4)
        corner = place - juce::Point<int> ((int) frame[0], (int) frame[2]);
    else
    {
        const auto perUnit = physicalPerUnscaled (peer.getComponent().getScreenBounds());
        corner = place - juce::Point<int> (juce::roundToInt (newWindowFrame.getLeft() * perUnit), juce::roundToInt (newWindowFrame.getTop() * perUnit));
    }

    XMoveWindow (display, window, corner.x, corner.y);
}

juce::BorderSize<int> WindowManager::getUnscaledFrameSize (const juce::Component& window)
{
    return unscaledFrameOf (window.isOnDesktop() ? &window : nullptr);
}

juce::BorderSize<int> WindowManager::getFrameSize (const juce::Component& window)
{
    const auto frame = getUnscaledFrameSize (window);

    // The window's units are unscaled ones divided by the desktop's scale.
    const auto scale = (double) window.getDesktopScaleFactor();
    const auto side = [scale] (int pixels) { return (int) std::ceil (pixels / scale); };
    return { side (frame.getTop()), side (frame.getLeft()), side (frame.getBottom()), side (frame.getRight()) };
}

namespace
{
/** The work area of the display that shows most of area (logical
    coordinates) in unscaled units, as unscaledWorkArea gives it, or JUCE's
    user area of that display where the window manager names none. */
juce::Rectangle<double> unscaledRoom (juce::Rectangle<int> area)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto* shown = desktop.getDisplays().getDisplayForRect (area);
    return unscaledWorkArea (area).value_or (shown != nullptr ? shown->userArea.toDouble() * (double) desktop.getGlobalScaleFactor()
                                                              : area.toDouble());
}
} // namespace

juce::Point<int> WindowManager::getRoomForContent (const juce::Component* window)
{
    auto& desktop = juce::Desktop::getInstance();
    const auto* top = window != nullptr && window->isOnDesktop() ? window : nullptr;
    juce::Rectangle<int> area;

    if (top != nullptr)
        area = top->getScreenBounds();
    else if (const auto* primary = desktop.getDisplays().getPrimaryDisplay())
        area = primary->totalArea;

    const auto work = unscaledRoom (area);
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

juce::Point<int> WindowManager::getTopLeftInsideWorkArea (const juce::Component& window, juce::Rectangle<int> before,
                                                          juce::Point<int> size)
{
    const auto bounds = before.withSize (size.x, size.y);
    const auto scale = (double) window.getDesktopScaleFactor();
    const auto work = unscaledRoom ((bounds.toDouble() / scale).getSmallestIntegerContainer());
    const auto frame = unscaledFrameOf (window.isOnDesktop() ? &window : nullptr);
    const auto outer = frame.addedTo (bounds);

    // The room: the work area, widened on each side to where the window
    // reached past it before.
    const auto inside = wholePixelsInside (work);
    const auto room = inside.getUnion (frame.addedTo (before));

    // The top-left corner wins.
    const auto x = juce::jmax (room.getX(), juce::jmin (outer.getX(), room.getRight() - outer.getWidth()));
    const auto y = juce::jmax (room.getY(), juce::jmin (outer.getY(), room.getBottom() - outer.getHeight()));
    return bounds.getPosition() + juce::Point<int> (x - outer.getX(), y - outer.getY());
}

std::optional<juce::Point<int>> WindowManager::getStepBeforeGrowing (const juce::Component& window, juce::Rectangle<int> now,
                                                                      juce::Rectangle<int> wanted)
{
    auto* peer = window.getPeer();
    auto* display = jucesDisplay();

    if (peer == nullptr || display == nullptr)
        return std::nullopt;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;

        if (! windowManagerRuns (display, windowOf (*peer)))
            return std::nullopt;
    }

    const auto scale = (double) window.getDesktopScaleFactor();
    const auto work = wholePixelsInside (unscaledRoom ((wanted.toDouble() / scale).getSmallestIntegerContainer()));
    const auto outer = unscaledFrameOf (&window).addedTo (wanted);

    // Openbox looks at the frame's edges as they are and as asked for.
    const auto stepX = wanted.getX() == now.getX() && wanted.getWidth() > now.getWidth() && outer.getRight() > work.getRight();
    const auto stepY = wanted.getY() == now.getY() && wanted.getHeight() > now.getHeight() && outer.getBottom() > work.getBottom();

    if (! stepX && ! stepY)
        return std::nullopt;

    return now.getPosition() - juce::Point<int> (stepX ? 1 : 0, stepY ? 1 : 0);
}

} // namespace cmn
