#pragma once

// What the tests of the window on a desktop ask of the X server themselves,
// past the program: on connections of their own, as another program would.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace testhelpers
{

/**
    Watches what the X server shows of a window, as a person looking at the
    screen would see it: from an X connection and a thread of its own, it
    samples the screen over and over (every one to two milliseconds, each
    sample taken while the server serves no other program) and counts the
    pixels of one colour in the part a window gains when it grows: the area
    the window covers or is about to cover, outside a rectangle of a given
    size at the window's top left. The area about to be covered is the inside
    of the window manager's frame, which may grow before the window does and
    show its own colour there meanwhile. The program under test keeps running
    its message loop meanwhile.
*/
class ScreenColourWatch
{
public:
    /** Which pixels count. */
    enum class Counting
    {
        theColour,
        anyOtherColour
    };

    /** What was seen from the start to stop(). */
    struct Seen
    {
        int samples = 0;
        int samplesCounted = 0;                     ///< samples with a pixel that counts
        int mostPixels = 0;                         ///< that count, in one sample
        double firstMs = -1.0, lastMs = -1.0;       ///< since the start, of samples with pixels that count
        juce::Rectangle<int> firstArea;             ///< where they lay in the first such sample, window coordinates
        juce::uint32 firstColour = 0;               ///< the first one's colour
        juce::String firstShownBy;                  ///< which X window showed it
        std::vector<juce::Point<int>> sizes;        ///< the window's sizes, in the order they came
        juce::Image largest;                        ///< the whole window as first seen at its largest size

        juce::String describe() const;
    };

    /** Starts watching window (an X window id) outside keptSize (physical
        pixels) for bands of colour (0xRRGGBB): pixels of it that lie in a run
        of a few across or down, as an area nobody painted does, and no lone
        highlight of the artwork; or for pixels of any other colour. Returns
        once the first sample is taken. */
    ScreenColourWatch (unsigned long window, juce::Point<int> keptSize, juce::uint32 colour, Counting counting = Counting::theColour);
    ~ScreenColourWatch();

    /** Stops the sampling and gives what was seen. */
    Seen stop();

private:
    void run();

    const unsigned long window;
    const juce::Point<int> kept;
    const juce::uint32 colour;
    const Counting counting;
    std::atomic<bool> going { true };
    juce::WaitableEvent sampled;
    Seen seen;
    std::thread thread;
};

/** The whole screen as the X server shows it now. */
juce::Image grabScreen();

/** A panel along the bottom of the screen, height physical pixels high, that
    keeps windows off its rows (a dock window with a strut, as a desktop's
    task bar is) for the life of the object. */
class ScopedBottomPanel
{
public:
    explicit ScopedBottomPanel (int height);
    ~ScopedBottomPanel();

private:
    void* display = nullptr;
    unsigned long window = 0;
};

/** Asks the window manager to show window (an X window id) full screen, as
    a tool such as wmctrl does, at a moment when the window's size hints have
    lost their limits: as just after JUCE has rewritten them without, before
    the program puts them back. The window manager then takes the request;
    returns once it has (or after a time). */
void requestFullScreenWithoutSizeLimits (unsigned long window);

/** Takes the size limits out of window's size hints (an X window id), as JUCE
    does whenever it rewrites them. */
void dropSizeLimits (unsigned long window);

/** Where window's top left (an X window id) lies on the screen as the X
    server has it, physical pixels; none for a window gone. */
std::optional<juce::Point<int>> placeOnScreen (unsigned long window);

/** Whether a window manager's frame holds window (an X window id): its
    parent is not the root window. */
bool isInAFrame (unsigned long window);

/** The frame the window manager says it puts around window (an X window id),
    in its _NET_FRAME_EXTENTS, physical pixels; none where it names none. */
std::optional<juce::BorderSize<int>> frameExtents (unsigned long window);

/** The window that holds the first screen's window-manager selection (WM_S0)
    for the window manager running now; 0 while none does. A new window
    manager, or one restarted, holds it with a new window. */
unsigned long windowManagerSelectionOwner();

/**
    The X errors that reach the program while the object lives, on any of its
    X connections: Xlib has one handler for the whole process, and JUCE's,
    which hides every error, stands aside meanwhile. One at a time.
*/
class ScopedXErrorLog
{
public:
    ScopedXErrorLog();
    ~ScopedXErrorLog();

    struct Error
    {
        int code = 0;                ///< BadWindow, BadMatch ...
        int request = 0;             ///< the request's major code
        unsigned long resource = 0;  ///< the window or other resource it named
        unsigned long clientMask = 0;  ///< the bits of a resource id that its client numbers itself
    };

    std::vector<Error> errors() const;

    /** The errors for requests on resources that the client which made
        window made: given one of the program's windows, the program's own,
        made on JUCE's connection (the windows and the backdrops in their
        frames). A request of JUCE's on a window of the window manager's that
        went away while it was on its way (a frame, as the window manager
        restarts or dies) is no fault of the program's and does not count. */
    std::vector<Error> errorsOnWindowsMadeWith (unsigned long window) const;
    juce::String describe() const;

private:
    void* previous = nullptr;
};

} // namespace testhelpers
