#pragma once

// What the tests of the window on a desktop ask of the X server themselves,
// past the program: on connections of their own, as another program would.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

// Xlib's own name, so that this header needs none of the X headers.
struct _XDisplay;

namespace juce
{
class ComponentPeer;
}

namespace testhelpers
{

/** The whole screen as the X server shows it now. */
juce::Image grabScreen();

/** The part of area (physical pixels, root coordinates) that lies on the
    screen, as the X server shows it now; an invalid image where none does. */
juce::Image grabScreen (juce::Rectangle<int> area);

/** Runs a command line and waits for it (a minute at most): whether it ended well. */
bool runCommand (const juce::String& command);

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

/** The frame around window (an X window id) now, physical pixels: its
    frameExtents while a window manager's frame holds it, else none at all. */
juce::BorderSize<int> frameAround (unsigned long window);

/** The window that holds the first screen's window-manager selection (WM_S0)
    for the window manager running now; 0 while none does. A new window
    manager, or one restarted, holds it with a new window. */
unsigned long windowManagerSelectionOwner();

/** Has the X server answer every request sent so far on a connection (an Xlib
    Display, another's such as JUCE's, locked meanwhile): an error among them
    reaches the error handler before this returns. */
void answerEverySentRequest (_XDisplay* display);

/** Paints the whole of a window on the desktop now, as its first frame would,
    once the X server's exposes of it are read. JUCE places a window anew from
    its logical bounds when it makes the window's first picture, which would
    undo a move from outside made before then. False where the window has no
    X display or the exposes did not come within 5 s. */
bool paintFirstPicture (juce::ComponentPeer& peer);

/** Whether a window manager runs on the screen, as the program tells it
    (cmn::windowManagerRuns): also one that holds no WM_Sn selection. */
bool windowManagerRuns();

/** Asks for window's top left (an X window id) at a place on the screen,
    physical pixels, as another program (a pager, xdotool) or the user moving
    it would: the window manager's frame, as it names it, is placed so that
    the window lies there. Returns once the request is sent. */
void moveFromOutside (unsigned long window, juce::Point<int> topLeft);

/** The part of the screen the window manager leaves to windows, in its
    _NET_WORKAREA (of the current desktop), physical pixels; the whole first
    screen where none names one. */
juce::Rectangle<int> workAreaOnScreen();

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
