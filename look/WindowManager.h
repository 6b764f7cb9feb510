#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <utility>

namespace cmn
{

/**
    What the program tells the desktop's window manager about a window, and what
    it reads back from it, where JUCE does not on Linux: a fixed size in the
    window's size hints, the colour shown where the window has not painted yet
    (in the window, and in the window manager's frame where the window is about
    to grow), whether the window manager holds the window at a size of its own
    (maximised, full screen), and the screen's work area, the window manager's
    frame and how a window fits into them (WindowManagerRoom.cpp).

    Everything goes over JUCE's own X connection, so that it reaches the X server
    in order with JUCE's requests; only the question about a new window's frame
    takes a connection of its own. Without an X display nothing is sent and the
    readings fall back to what JUCE knows.

    Message thread.
*/
struct WindowManager
{
    /** Sets the window's minimum and maximum size in its WM_NORMAL_HINTS both to
        size (physical pixels), so that the window manager offers neither resize
        nor maximise, and keeps them there when JUCE rewrites the hints (it drops
        the limits at every move and resize of its own) until the next call.
        While the X server has the window smaller than size, the hints hold
        no limits: limits above the window's size would have the window
        manager grow the window where it stands, ahead of the program's own
        request for the size at the place it chose, and limits below it
        would have the window manager refuse that request. The frame is
        readied for the request (prepareForSize). */
    static void setFixedSize (juce::ComponentPeer& peer, juce::Point<int> physicalSize);

    /** The minimum and maximum size in the window's WM_NORMAL_HINTS (physical
        pixels), or nothing when the hints give either none. */
    static std::optional<std::pair<juce::Point<int>, juce::Point<int>>> getSizeLimits (juce::ComponentPeer& peer);

    /** The window's size as the X server has it now (physical pixels), which
        may differ from JUCE's idea while a resize is on its way; (0, 0) without
        an X display. */
    static juce::Point<int> getSizeOnScreen (juce::ComponentPeer& peer);

    /** Where the window's top left lies on the screen as the X server has it
        now, in the units of its peer (as JUCE converts a place it hears of),
        which may differ from JUCE's idea until JUCE has heard of a move;
        nothing without an X display. */
    static std::optional<juce::Point<int>> getPlaceOnScreen (juce::ComponentPeer& peer);

    /** Whether the window manager keeps the window at a size of its own: maximised
        in either direction, or full screen (_NET_WM_STATE). */
    static bool holdsWindowSize (juce::ComponentPeer& peer);

    /** Raises the window above every other and gives it the keyboard focus,
        where no window manager runs to do so: JUCE's toFront only asks a
        window manager (_NET_ACTIVE_WINDOW). A window that is not mapped is
        mapped, and one that a window manager left marked minimised
        (IconicState in WM_STATE) as it ended is marked shown again. Does
        nothing while a window manager runs: it has JUCE's request. */
    static void raiseWithoutWindowManager (juce::ComponentPeer& peer);

    /** What the X server shows in a part of the window the program has not
        painted yet, such as the rows a window gains when it grows, until the
        program paints there: colour, where it would otherwise show white or
        whatever lay on the screen before. What the window shows already stays
        in place when it is resized. */
    static void setBackground (juce::ComponentPeer& peer, juce::Colour colour);

    /** Call right before the window asks for a new size (physical pixels):
        the window manager's frame then shows the window's background
        (setBackground) in the whole area the window is about to take, also
        while the window manager has grown its frame and not yet the window.
        Until then it would show its own colour there (openbox: its theme's,
        white by default). Does nothing before setBackground, and for a window
        that has no frame. */
    static void prepareForSize (juce::ComponentPeer& peer, juce::Point<int> physicalSize);

    /** The part of the display that shows most of area (logical desktop
        coordinates, as JUCE's displays give them) that windows may use: the
        window manager's _NET_WORKAREA, which leaves out panels and docks, within
        that display. JUCE's user area of the display where the window manager
        names none. */
    static juce::Rectangle<int> getWorkArea (juce::Rectangle<int> area);

    /** The work area of the display that shows most of area (logical desktop
        coordinates), as getWorkArea gives it, in the desktop's unscaled units
        (logical pixels times the desktop's scale), in which a window's peer
        is placed. */
    static juce::Rectangle<int> getUnscaledWorkArea (juce::Rectangle<int> area);

    /** The window manager's frame around the desktop window (title bar,
        borders), in the window's own units, rounded up: what the window
        manager says in _NET_FRAME_EXTENTS now, also after it has changed the
        frame (another theme, a restart), and until it has said it for this
        window (or for a component on no window yet), the frame of a new
        window (getNewWindowFrame). None while no window manager frames the
        window, such as after it has ended, leaving its extents behind;
        JUCE's own moves of the window count the same frame. */
    static juce::BorderSize<int> getFrameSize (const juce::Component& window);

    /** The frame around the desktop window as getFrameSize gives it, in the
        desktop's unscaled units, rounded up. */
    static juce::BorderSize<int> getUnscaledFrameSize (const juce::Component& window);

    /** Asks the window manager which frame it will put around the window,
        before the window is first shown (_NET_REQUEST_FRAME_EXTENTS), and
        waits for its answer in the window's _NET_FRAME_EXTENTS, a quarter of
        a second at most: getFrameSize gives that frame from then on, and
        JUCE's moves take it off the window's place (countTheFrameOfNow).
        Nothing where no window manager answers such questions (also where
        it did not answer for a new window, getNewWindowFrame), or where it
        has said the frame already. */
    static void askFrameBeforeShowing (juce::ComponentPeer& peer);

    /** Puts a window that no window manager has taken yet (one not shown
        yet) where the window manager will put the corner of its frame, so
        that the window itself lies at its peer's place once shown: that
        place less the frame the window manager said it will put around it
        (askFrameBeforeShowing), or where it has not said it, the frame of a
        new window (getNewWindowFrame). A window manager frames a new window
        where the window lies (north-west gravity, as JUCE leaves it). JUCE's
        own moves count a frame the window manager said, but JUCE sends none
        for a place its peer has already. Nothing for a window shown or in a
        frame, or where no window manager runs. */
    static void moveBeforeShowing (juce::ComponentPeer& peer);

    /** The frame the window manager puts around a new window of fixed size
        with a title bar, in the desktop's unscaled units (logical pixels times
        the desktop's scale): asked of it once, on a window made for the
        question (_NET_REQUEST_FRAME_EXTENTS); where it does not answer
        within a tenth of a second of the X server having the question, the
        frame it names on that window once handed it minimised, never seen;
        where it names none either within the rest of a quarter of a second,
        counted from the X server having the window, a safe estimate,
        generous next to common title bars and borders; none where no window
        manager runs. A start held up before either reaches the X server
        takes none of the window manager's time. The window made for the
        question is gone a quarter of a second and a few round trips to the X
        server after it was made at the latest, where nothing holds the
        program up. */
    static juce::BorderSize<int> getNewWindowFrame();

    /** The rule every fit to the screen follows: how large the content of a
        desktop window may be, in the desktop's unscaled units (logical pixels
        times the desktop's scale), so that the window with the window
        manager's frame (getFrameSize) fits into the work area of the display
        that shows most of it. For null or a component on no window yet: the
        main display, and the frame of a new window. */
    static juce::Point<int> getRoomForContent (const juce::Component* window);

    /** The most a component's size may grow to so that the desktop window that
        holds it, with the window manager's frame, still fits into the work area of
        its display (getRoomForContent): in the component's own units. */
    static juce::Point<int> getLargestFittingSize (const juce::Component& c);

    /** Where a desktop window goes when its size changes from before's to
        size, so that it moves only as far as its new size needs: each edge of
        the window with the window manager's frame (getFrameSize) may lie as
        far past the same edge of the work area of the display that shows most
        of it as it did before, and no further. A window that lay inside the
        work area stays inside as far as it fits; one partly off the screen is
        not pulled in further than its growth went past the edge, and never
        moves in a direction it did not grow in. The top-left corner wins
        where the window does not fit. before's top left where it fits.
        before, size and the top left returned are in the units of the
        window's peer (the desktop's unscaled units, logical pixels times the
        desktop's scale), so that the window is placed to the pixel, not to
        its logical units rounded. */
    static juce::Point<int> getTopLeftInsideWorkArea (const juce::Component& window, juce::Rectangle<int> before, juce::Point<int> size);

    /** Where a window about to change from now to wanted (the peer's units)
        is moved first, a pixel toward the work area, so that the window
        manager lets it grow where it asks: a window that grows past an edge
        of the work area while its opposite edge stays put is taken for one
        that does not know the screen and pushed fully back onto it (openbox
        does so), while one that moves as it grows goes where it asks.
        Nothing where wanted does not grow past the work area from the place
        the window has now, or where no window manager runs. */
    static std::optional<juce::Point<int>> getStepBeforeGrowing (const juce::Component& window, juce::Rectangle<int> now,
                                                                 juce::Rectangle<int> wanted);
};

} // namespace cmn
