#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>

// Xlib's own names, so that this header needs none of the X headers.
struct _XDisplay;
union _XEvent;

namespace cmn
{

/**
    A backdrop in a window's background colour inside the window manager's
    frame, for each of the program's windows that has one.

    A window manager may grow its frame before the window (openbox 3.6 does
    for every size a program asks for, and whenever the size limits in the
    hints change while it holds the window full screen), and shows its own
    colour in the frame meanwhile (openbox: its theme's client colour, white
    unless the theme names one) for as long as it takes to come to the window,
    which may be tens of milliseconds on a busy machine. Where the frame keeps
    a window of that colour behind the client, at the client's place and size
    (openbox's), the backdrop lies inside it, as large as the screen or the
    size asked for: the window manager grows that window with the frame, in
    the same moment, so the backdrop shows in all it gains whoever asked for
    the size, and no more, since that window lies below the frame's borders
    and clips what it holds. In any other frame the backdrop lies directly
    below the window, with the size the window was last asked to take, and is
    fitted back once the window has it, so that it hides neither the window
    nor the frame's borders. One made there while the window manager was
    still putting a frame together, before the window behind had the client's
    place and size, moves inside that window at the next size asked for.

    The backdrop belongs to its frame: it goes when the frame goes (when the
    window manager lets the window go, restarts or dies), and is then only
    forgotten, never sent another request.

    Requests go over JUCE's X connection, in order with JUCE's own; what
    happens to the windows is heard on the owner's connection, which hands it
    over (heard). Message thread.
*/
class FrameBackdrops
{
public:
    /** listening: the connection on which the owner hears the windows'
        structure events (StructureNotify, selected by the owner); the
        backdrops' own are selected on it as well. */
    explicit FrameBackdrops (_XDisplay* listening);

    /** The colour (a pixel of window's colour map) that window's backdrop
        shows, from now on. */
    void setBackground (unsigned long window, unsigned long pixel);

    /** Sizes window's backdrop for the size the window is about to ask for
        (physical pixels); made the first time, in the frame the window is in
        now. Does nothing before setBackground, and for a window that has no
        frame. */
    void prepareForSize (unsigned long window, juce::Point<int> size);

    /** Takes in a batch of events heard on the listening connection, in the
        order they came: a window's resizes, its leaving a frame, its end, and
        the end of a backdrop with its frame. A backdrop whose frame went away
        anywhere in the batch is forgotten before anything else is done with
        it, so that nothing is sent to a window already gone. */
    void heard (const _XEvent* events, int count);

private:
    struct Backdrop
    {
        std::optional<unsigned long> pixel;
        unsigned long window = 0, frame = 0;    ///< the backdrop, and the frame it lies in; 0 for none
        bool insideBehind = false;              ///< whether it lies in the window the frame keeps behind the window
        juce::Point<int> at, onScreen;          ///< where the window lies in its frame, and its size
        std::optional<juce::Point<int>> asked;  ///< the size asked for, until the window has it
        juce::Point<int> screen;                ///< the size of the screen the window is on
    };

    void place (unsigned long window, const Backdrop& backdrop) const;
    void windowConfigured (unsigned long window, Backdrop& backdrop, const _XEvent& event);
    static void forget (Backdrop& backdrop);

    _XDisplay* const listening;
    std::map<unsigned long, Backdrop> backdrops;  ///< by the window they lie behind
};

} // namespace cmn
