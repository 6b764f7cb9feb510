#include "app/ViewablePlacesWatch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace testhelpers
{

namespace
{

/** The count numbers of a window's property of 32-bit numbers (CARDINAL);
    none where it holds not that many (not set yet), or the window is gone. */
std::optional<std::vector<long>> numbersOf (Display* display, Window window, Atom property, long count)
{
    std::optional<std::vector<long>> numbers;
    Atom type = None;
    int format = 0;
    unsigned long read = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, window, property, 0, count, False, XA_CARDINAL, &type, &format, &read, &remaining, &data) == Success
        && data != nullptr && format == 32 && read == (unsigned long) count)
        numbers = std::vector<long> (reinterpret_cast<const long*> (data), reinterpret_cast<const long*> (data) + count);

    if (data != nullptr)
        XFree (data);

    return numbers;
}

/** The window on the root that holds window: its window manager's frame, or
    window itself where none frames it; none where it is gone. */
std::optional<Window> ancestorOnTheRoot (Display* display, Window window)
{
    for (;;)
    {
        Window root = 0, parent = 0, * children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return std::nullopt;

        if (children != nullptr)
            XFree (children);

        if (parent == root)
            return window;

        window = parent;
    }
}

/** Where window is viewable on the screen now, as its window manager places
    it; none while it is not viewable. In a frame, that is the frame's outer
    corner moved by the sides the window manager names for it, with the
    window's own size: where the window lies once framed. The window's own
    place in its frame follows the window manager's steps: fluxbox puts a new
    window at (0, 20) in its frame, maps the frame and only then moves the
    window to (0, 21), and a look at the window in between saw it a pixel
    high in 3 of 12 slowed starts at a load of 20 to 23. Unframed, or in a
    frame that names no sides, where the window lies. */
std::optional<juce::Rectangle<int>> viewableArea (Display* display, Window window, Atom extentsAtom)
{
    XWindowAttributes attributes {};

    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return std::nullopt;

    const auto frame = ancestorOnTheRoot (display, window);

    if (! frame.has_value())
        return std::nullopt;

    if (*frame != window)
    {
        // left, right, top, bottom
        if (const auto sides = numbersOf (display, window, extentsAtom, 4))
        {
            XWindowAttributes outer {};

            // A window on the root lies at the outer corner of its border.
            if (XGetWindowAttributes (display, *frame, &outer) == 0)
                return std::nullopt;

            return juce::Rectangle<int> (outer.x + (int) (*sides)[0], outer.y + (int) (*sides)[2], attributes.width, attributes.height);
        }
    }

    int x = 0, y = 0;
    Window child = 0;

    if (XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child) == 0)
        return std::nullopt;

    return juce::Rectangle<int> (x, y, attributes.width, attributes.height);
}

double millisecondsNow()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

ViewablePlacesWatch::ViewablePlacesWatch (int processId, std::function<void()> whenTheFrameIsAsked)
    : pid (processId), frameAsked (std::move (whenTheFrameIsAsked)), startMs (millisecondsNow())
{
    thread = std::thread ([this] { run(); });
    selected.wait (10000);
}

ViewablePlacesWatch::~ViewablePlacesWatch()
{
    going = false;
    thread.join();
}

double ViewablePlacesWatch::now() const
{
    return millisecondsNow() - startMs;
}

std::vector<ViewablePlacesWatch::Sighting> ViewablePlacesWatch::sightings() const
{
    const std::scoped_lock guard (lock);
    return seen;
}

int ViewablePlacesWatch::windowsMade() const
{
    const std::scoped_lock guard (lock);
    return made;
}

std::vector<ViewablePlacesWatch::Life> ViewablePlacesWatch::livesOfWindowsGone() const
{
    const std::scoped_lock guard (lock);
    return lives;
}

void ViewablePlacesWatch::run()
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        selected.signal();
        return;
    }

    const auto root = DefaultRootWindow (display);
    const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
    const auto frameQuestion = XInternAtom (display, "_NET_REQUEST_FRAME_EXTENTS", False);
    const auto extentsAtom = XInternAtom (display, "_NET_FRAME_EXTENTS", False);
    XSelectInput (display, root, SubstructureNotifyMask);
    XSync (display, False);
    selected.signal();

    // Windows made on the root whose owner is not known yet, and the process's
    // own; when each window on the root was made, and how long the watch was
    // held up since.
    std::set<Window> unknown, watched;
    struct Birth
    {
        double at = 0, heldMs = 0;
    };

    std::map<Window, Birth> born;

    // A pass takes a millisecond's sleep and a few round trips; a step of it,
    // from one hearing to the next, that took far longer was held up, and all
    // of it is time the watch could not see. It counts for the windows alive
    // as it ends, before what came meanwhile is heard: a window whose end is
    // heard right after a held step was held up too.
    constexpr double heldStepMs = 20.0;
    auto lastTold = now();

    const auto tellHeldTime = [&]
    {
        const auto at = now();

        if (at - lastTold > heldStepMs)
            for (auto& [window, birth] : born)
                birth.heldMs += at - std::max (lastTold, birth.at);

        lastTold = at;
    };

    const auto hear = [&]
    {
        tellHeldTime();

        while (XPending (display) > 0)
        {
            XEvent event {};
            XNextEvent (display, &event);

            if (event.type == CreateNotify && event.xcreatewindow.parent == root)
            {
                unknown.insert (event.xcreatewindow.window);
                born[event.xcreatewindow.window] = { now(), 0.0 };

                // Its end is heard also once a window manager has put it in a frame.
                XSelectInput (display, event.xcreatewindow.window, StructureNotifyMask);
            }
            else if (event.type == ClientMessage && event.xclient.message_type == frameQuestion && frameAsked)
            {
                // Sent to the root for those that select SubstructureNotify there too.
                frameAsked();
            }
            else if (event.type == DestroyNotify
                     && (event.xdestroywindow.event == root || event.xdestroywindow.event == event.xdestroywindow.window))
            {
                unknown.erase (event.xdestroywindow.window);
                watched.erase (event.xdestroywindow.window);

                if (const auto birth = born.find (event.xdestroywindow.window); birth != born.end())
                {
                    const std::scoped_lock guard (lock);
                    lives.push_back ({ now() - birth->second.at, birth->second.heldMs });
                    born.erase (birth);
                }
            }
        }
    };

    while (going)
    {
        hear();

        // JUCE names its process as it makes a window, before it shows it; a
        // window manager's frames never name one.
        for (auto it = unknown.begin(); it != unknown.end();)
        {
            if (const auto owner = numbersOf (display, *it, pidAtom, 1))
            {
                if (owner->front() == pid)
                {
                    watched.insert (*it);
                    const std::scoped_lock guard (lock);
                    ++made;
                }

                it = unknown.erase (it);
            }
            else
            {
                ++it;
            }
        }

        struct Look
        {
            Window window;
            juce::Rectangle<int> area;
            double at;
        };

        std::vector<Look> looks;

        for (const auto window : watched)
            if (const auto area = viewableArea (display, window, extentsAtom))
                looks.push_back ({ window, *area, now() });

        // What came before the answers waits in the queue: a window shown is
        // told only with the end of every window gone before it, so that one
        // who reads the lives as the window shows misses none.
        hear();
        const std::scoped_lock guard (lock);

        for (const auto& look : looks)
        {
            // Several windows viewable at once each keep their own place.
            auto last = std::find_if (seen.rbegin(), seen.rend(), [&look] (const Sighting& s) { return s.window == look.window; });

            if (last != seen.rend() && last->area == look.area)
                last->lastMs = look.at;
            else
                seen.push_back ({ look.window, look.area, look.at, look.at });
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    XCloseDisplay (display);
}

juce::String ViewablePlacesWatch::describe (const std::vector<Sighting>& sightings)
{
    juce::String text;

    for (const auto& s : sightings)
        text << "\n  window 0x" << juce::String::toHexString ((juce::int64) s.window) << " at " << s.area.toString() << " from "
             << juce::String (s.firstMs, 1) << " to " << juce::String (s.lastMs, 1) << " ms";

    return sightings.empty() ? juce::String ("\n  nowhere") : text;
}

} // namespace testhelpers
