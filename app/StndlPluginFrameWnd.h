#pragma once

#include "look/widgets/IMainWindow.h"
#include "processor/SettingsFile.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

namespace cmn
{

class StndlPluginClientWnd;
class StndlPluginHolder;

/**
    The standalone program's one window: a document window around the client
    that holds the editor. It follows the editor's size and size limits, is
    placed from the stored "windowX"/"windowY" on the display it overlaps most
    (centred when nothing is stored) and quits the program when closed.

    On Linux the window manager draws the title bar, whatever StateKeys::nativeWindow
    holds: the window has no title bar of JUCE's, no border, and is opaque. The
    window manager may resize it only while the editor can be resized; otherwise
    the window keeps the editor's size, and tells the window manager so after
    every move and resize (equal minimum and maximum in its size hints, no
    maximise button), so that it offers neither resize nor maximise.

    The window's place is the user's. When only its size changes (a dialog, a
    scale change) its top left stays on the screen to the physical pixel, not
    rounded through the window's logical units at a fractional scale. When it
    grows it moves only as far as its new size needs
    (WindowManager::getTopLeftInsideWorkArea): into the screen's work area as
    far as it fits, while one the user put partly off the screen is not
    pulled in further. Every size change counts from where the user left it,
    so that it is back there once it has that size again (Settings closed, a
    scale and back, whichever way it went first), unless it was moved in
    between, also by a move the program has not heard of yet. The X server
    shows the theme's background in any part of the window not painted yet,
    and in the part of the window manager's frame that the window is about to
    grow into.

    Message thread.
*/
class StndlPluginFrameWnd : public juce::DocumentWindow,
                            public SettingsFile::Listener,
                            public IMainWindow
{
public:
    /** A display's whole area and the part of it windows may use. */
    struct DisplayArea
    {
        juce::Rectangle<int> total, user;
    };

    /** "windowX"/"windowY" of this value (or absent) mean no stored position. */
    static constexpr int unsetPosition = -100;

    static constexpr const char* windowXKey = "windowX";
    static constexpr const char* windowYKey = "windowY";

    /** Peer style flags with the window manager's title bar (taskbar, title bar,
        resizable, minimise, maximise and close buttons, drop shadow). */
    static constexpr int nativeStyleFlags = 505;

    /** holder may be null: then the window shows no editor. settings may be
        null: then the window does not listen to the settings store. */
    StndlPluginFrameWnd (const juce::String& title, juce::Colour backgroundColour, StndlPluginHolder* holder,
                         std::shared_ptr<SettingsFile> settings);
    ~StndlPluginFrameWnd() override;

    /** Places the window from the stored position, or centres it, with the
        window manager's frame inside the work area as far as it fits, and
        shows it there. The window goes onto the desktop only here: the
        window manager first meets it with its size and its place, which
        counts the frame the window manager said, when asked just before,
        that it will put around it, so that the window is never seen
        anywhere else first, however slowly the start runs. */
    void placeAndShow();

    /** Brings the window to the front with the keyboard focus, restoring it
        when minimised, as a later start of the program asks: also where no
        window manager runs. */
    void bringToFront();

    /** Where a window of the given size goes: inside the user area of the display
        its stored position overlaps most (the later of equals), or centred on
        the main display's user area without a stored position. */
    static juce::Point<int> chooseTopLeft (std::optional<juce::Point<int>> stored, int width, int height,
                                           const std::vector<DisplayArea>& displays, const DisplayArea& mainDisplay);

    /** Whether the system's title bar is in use: always on Linux (the program
        never draws its own). */
    bool usesNativeTitleBar() const;

    /** Whether the window manager must keep the window at its size: when the
        window holds no editor, or one that cannot be resized. */
    bool isSizeFixed() const;

    /** The window's size in physical pixels once it has its client's wanted size
        (what the window manager is told to keep). */
    juce::Point<int> getFixedPhysicalSize() const;

    juce::ResizableWindow& getResizableWindow() noexcept override { return *this; }

    StndlPluginHolder* getHolder() const noexcept { return holder; }
    StndlPluginClientWnd* getClient() const noexcept { return client; }

    //==============================================================================
    void parentHierarchyChanged() override;
    bool keyStateChanged (bool isKeyDown) override;
    /** Escape goes to the editor's open dialogs and tool windows, also while the
        focus rests on this window; it never closes this window. */
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void moved() override;
    void paint (juce::Graphics& g) override;
    /** Readies the window manager's frame for the content's new size before
        the window asks for it (WindowManager::prepareForSize), then, unless
        the window is full screen or minimised, asks for that size at the
        peer's place itself (resizeInPlace). */
    void childBoundsChanged (juce::Component* child) override;
    void activeWindowStatusChanged() override;
    int getDesktopWindowStyleFlags() const override;
    juce::BorderSize<int> getBorderThickness() override;
    void closeButtonPressed() override;
    void maximiseButtonPressed() override;
    void settingChanged (const juce::Identifier& name, const juce::var& value) override;

private:
    /** Has the X server show the client's background wherever the window has
        not been painted yet, so that the rows it gains never flash white. */
    void showBackgroundOnScreen();

    /** A size of the window (its own units) in its peer's units: scaled by
        the desktop's scale and rounded, as JUCE maps the window's bounds to
        its peer. */
    juce::Point<int> toPeerSize (juce::Point<int> size) const;

    /** A size in the peer's units in physical pixels, as JUCE maps the peer's
        bounds to the screen. */
    static juce::Point<int> toPhysicalSize (juce::ComponentPeer& peer, juce::Point<int> peerSize);

    /** Where the window's top left goes when it is first shown (the peer's
        units) at a size (the same units): chooseTopLeft, with the window
        manager's frame around it. */
    juce::Point<int> chooseTopLeftOnScreen (juce::Point<int> size) const;

    /** Tells the window manager the fixed size, when the size is fixed. */
    void updateSizeHints();

    /** Gives the window a new size (the peer's units, toPeerSize) in one
        request: its top left stays where the peer has it, to the physical
        pixel, or moves as placeFor says. */
    void resizeInPlace (juce::ComponentPeer& peer, juce::Point<int> peerSize);

    /** Where the window's top left goes (the peer's units) as its size
        changes from before's to size: as far as its new size needs from
        where the user left it (WindowManager::getTopLeftInsideWorkArea),
        which is back there once it has the user's size again; else where it
        is. */
    juce::Point<int> placeFor (juce::ComponentPeer& peer, juce::Rectangle<int> before, juce::Point<int> size);

    /** The bounds the user left the window at when the program began to
        change its size (the peer's units), and every place the program has
        put it at since. Each size change counts from those bounds, not from
        a size the program chose on the way, so that a window that shrinks
        and grows again (a scale and back, Settings opened and closed) comes
        back where it was. Forgotten once the window is anywhere the program
        did not put it. */
    struct UsersBounds
    {
        juce::Rectangle<int> bounds;
        std::vector<juce::Point<int>> programsPlaces;

        bool isProgramsPlace (juce::Point<int> place) const;
    };

    StndlPluginHolder* holder = nullptr;
    juce::Point<int> lastSize;
    bool wasFullScreen = false;
    bool resizingInPlace = false;
    std::optional<UsersBounds> usersBounds;
    StndlPluginClientWnd* client = nullptr;

    // Keeps the store alive while this window is one of its listeners.
    std::shared_ptr<SettingsFile> settingsStore;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginFrameWnd)
};

} // namespace cmn
