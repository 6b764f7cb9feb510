#pragma once

// Part of the tests' own look at the X server (DesktopProbes.h).

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testhelpers
{

/**
    Where the windows of another process can be seen, as a person looking at
    the screen would see them: from an X connection and a thread of its own,
    it hears of every window made on the root (SubstructureNotify), and about
    once a millisecond looks at those of the process (named by its
    _NET_WM_PID, which JUCE sets as it makes a window): whether each is
    viewable (mapped, in a frame that is mapped too), and where and how large
    it is on the screen, as its window manager places it: in a frame, by the
    frame's corner and the sides the window manager names
    (_NET_FRAME_EXTENTS), so that its own steps in laying the window into the
    frame count for nothing. Every place at which one of them was viewable is
    kept, in the order they came.
*/
class ViewablePlacesWatch
{
public:
    /** A window of the process, viewable at one place for a while. */
    struct Sighting
    {
        unsigned long window = 0;
        juce::Rectangle<int> area;         ///< root coordinates, physical pixels
        double firstMs = 0, lastMs = 0;    ///< since the watch began, of the first and the last look that saw it there
    };

    /** Starts watching for the windows of the process pid; returns once the
        root's events are selected, so that no window made after it is missed.
        whenTheFrameIsAsked, where given, is called on the watch's thread as
        it hears a client ask the window manager for the frame of a window
        (_NET_REQUEST_FRAME_EXTENTS, sent to the root), before it looks
        again. */
    explicit ViewablePlacesWatch (int pid, std::function<void()> whenTheFrameIsAsked = {});
    ~ViewablePlacesWatch();

    /** Every place at which a window of the process was viewable so far; a
        window seen again at a place it had left counts again. */
    std::vector<Sighting> sightings() const;

    /** How many windows on the root the process has made so far. */
    int windowsMade() const;

    /** How long a window made on the root and destroyed again lived, whoever
        made it, in milliseconds: from the look that heard of its making to
        the one that heard of its end. Of that, heldMs the watch itself was
        held up in steps that took far longer than they take (its thread, or
        the X server it waits on, held by a loaded machine or by a grab of
        the X server): time in which it could not have heard the window's
        end. */
    struct Life
    {
        double ms = 0, heldMs = 0;
    };

    /** Every window made on the root and destroyed again so far: every one
        gone before a sighting is among them once sightings tells it. */
    std::vector<Life> livesOfWindowsGone() const;

    /** Milliseconds since the watch began. */
    double now() const;

    static juce::String describe (const std::vector<Sighting>& sightings);

private:
    void run();

    const int pid;
    const std::function<void()> frameAsked;
    const double startMs;
    std::atomic<bool> going { true };
    juce::WaitableEvent selected;
    mutable std::mutex lock;
    std::vector<Sighting> seen;
    std::vector<Life> lives;
    int made = 0;
    std::thread thread;
};

} // namespace testhelpers
