#include "app/ViewablePlacesWatch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace testhelpers
{

namespace
{

/** A window's _NET_WM_PID; none where it has none (yet), or is gone. */
std::optional<long> processOf (Display* display, Window window, Atom pidAtom)
{
    std::optional<long> pid;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success
        && data != nullptr && format == 32 && count == 1)
        pid = *reinterpret_cast<const long*> (data);

    if (data != nullptr)
        XFree (data);

    return pid;
}

/** Where window is viewable on the screen now; none while it is not. */
std::optional<juce::Rectangle<int>> viewableArea (Display* display, Window window)
{
    XWindowAttributes attributes {};
    int x = 0, y = 0;
    Window child = 0;

    if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable
        || XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child) == 0)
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

    // A pass takes a millisecond's sleep and a few round trips; one far longer
    // was held up, and all of it is time the watch could not see.
    constexpr double heldPassMs = 20.0;
    auto passBegan = now();

    while (going)
    {
        const auto pass = now();

        if (pass - passBegan > heldPassMs)
            for (auto& [window, birth] : born)
                birth.heldMs += pass - std::max (passBegan, birth.at);

        passBegan = pass;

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

        // JUCE names its process as it makes a window, before it shows it; a
        // window manager's frames never name one.
        for (auto it = unknown.begin(); it != unknown.end();)
        {
            if (const auto owner = processOf (display, *it, pidAtom))
            {
                if (*owner == pid)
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

        for (const auto window : watched)
        {
            const auto area = viewableArea (display, window);

            if (! area.has_value())
                continue;

            const auto at = now();
            const std::scoped_lock guard (lock);

            // Several windows viewable at once each keep their own place.
            auto last = std::find_if (seen.rbegin(), seen.rend(), [window] (const Sighting& s) { return s.window == window; });

            if (last != seen.rend() && last->area == *area)
                last->lastMs = at;
            else
                seen.push_back ({ window, *area, at, at });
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
