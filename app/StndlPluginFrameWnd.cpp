#include "app/StndlPluginFrameWnd.h"

#include "app/StndlPluginClientWnd.h"
#include "app/StndlPluginHolder.h"
#include "constants/StateKeys.h"
#include "look/RepaintPacer.h"
#include "look/WindowManager.h"
#include "look/widgets/TitleBarFunctions.h"

#include <algorithm>
#include <utility>

namespace cmn
{

namespace
{
// The strip in which the look places JUCE's title-bar buttons, when there are any.
constexpr int buttonStripY = 7;
constexpr int buttonStripRightInset = 6;
constexpr int buttonStripHeight = 23;

// Leaving full screen with the program's own title bar re-applies it this much later.
constexpr int titleBarRestoreDelayMs = 800;
} // namespace

StndlPluginFrameWnd::StndlPluginFrameWnd (const juce::String& title, juce::Colour backgroundColour, StndlPluginHolder* holderToUse,
                                          std::shared_ptr<SettingsFile> settings)
    : juce::DocumentWindow (title, backgroundColour,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::maximiseButton | juce::DocumentWindow::closeButton,
                            false),
      holder (holderToUse),
      settingsStore (std::move (settings))
{
    // JUCE gives a window made off the desktop a shadow of its own; this one
    // goes onto the desktop in placeAndShow, with the window manager's frame.
    setDropShadowEnabled (false);
    setTitleBarHeight (0);

    if (settingsStore != nullptr)
        settingsStore->addListener (this);

    client = new StndlPluginClientWnd (*this);

    if (client->getWidth() < 1 || client->getHeight() < 1)
        if (auto* processor = holder != nullptr ? holder->getProcessor() : nullptr)
            if (auto* active = processor->getActiveEditor())
                client->setBounds (active->getBounds());

    setContentOwned (client, true);

    // The window manager's title bar: JUCE then makes no title-bar buttons of
    // its own, which would otherwise lie over the top of the editor.
    setUsingNativeTitleBar (usesNativeTitleBar());

    RepaintPacer::watch (*this);
    parentHierarchyChanged();
}

StndlPluginFrameWnd::~StndlPluginFrameWnd()
{
    if (settingsStore != nullptr)
        settingsStore->removeListener (this);

    client = nullptr;
    clearContentComponent();
}

//==============================================================================
bool StndlPluginFrameWnd::usesNativeTitleBar() const
{
    return settingsStore == nullptr || ! isOwnTitleBarInUse (juce::AudioProcessor::wrapperType_Standalone, *settingsStore);
}

bool StndlPluginFrameWnd::isSizeFixed() const
{
    auto* editor = client != nullptr ? client->getEditor() : nullptr;
    return editor == nullptr || ! editor->isResizable();
}

int StndlPluginFrameWnd::getDesktopWindowStyleFlags() const
{
    auto styleFlags = nativeStyleFlags;

    if (! usesNativeTitleBar())
        styleFlags &= ~juce::ComponentPeer::windowHasTitleBar;

    // A window of fixed size offers no maximise button; its size hints follow
    // in updateSizeHints, since JUCE replaces them at every move and resize.
    if (isSizeFixed())
        styleFlags &= ~(juce::ComponentPeer::windowIsResizable | juce::ComponentPeer::windowHasMaximiseButton);

    return styleFlags;
}

juce::Point<int> StndlPluginFrameWnd::getFixedPhysicalSize() const
{
    const auto size = client != nullptr ? client->getWantedSize() : juce::Point<int> (getWidth(), getHeight());
    auto* peer = getPeer();
    return peer != nullptr ? toPhysicalSize (*peer, toPeerSize (size)) : size;
}

juce::Point<int> StndlPluginFrameWnd::toPeerSize (juce::Point<int> size) const
{
    const auto scale = getDesktopScaleFactor();
    return { juce::roundToInt ((float) size.x * scale), juce::roundToInt ((float) size.y * scale) };
}

juce::Point<int> StndlPluginFrameWnd::toPhysicalSize (juce::ComponentPeer& peer, juce::Point<int> peerSize)
{
    // The display's own scale applies at the peer's place.
    const auto physical = juce::Desktop::getInstance().getDisplays().logicalToPhysical (peer.getBounds().withSize (peerSize.x, peerSize.y));
    return { physical.getWidth(), physical.getHeight() };
}

void StndlPluginFrameWnd::updateSizeHints()
{
    if (auto* peer = getPeer(); peer != nullptr && isSizeFixed())
        WindowManager::setFixedSize (*peer, getFixedPhysicalSize());
}

juce::Point<int> StndlPluginFrameWnd::placeFor (juce::ComponentPeer& peer, juce::Rectangle<int> before, juce::Point<int> size)
{
    auto now = before.getPosition();

    // Anywhere the program did not put it, the place is the user's now. The
    // X server is asked as well, since it knows of a move before the program
    // has heard of it (one made just before Settings closes). Every place the
    // program asked for since counts as its own, not only the last: JUCE
    // reads the window's place from the server at each configure event, also
    // while the window manager still serves an earlier request.
    if (usersBounds.has_value())
    {
        const auto onScreen = WindowManager::getPlaceOnScreen (peer).value_or (now);

        if (! usersBounds->isProgramsPlace (now) || ! usersBounds->isProgramsPlace (onScreen))
        {
            usersBounds.reset();
            now = onScreen;
        }
    }

    if (! isVisible() || isFullScreen() || WindowManager::holdsWindowSize (peer))
        return now;

    if (! usersBounds.has_value())
        usersBounds = UsersBounds { before.withPosition (now), { now } };

    const auto from = usersBounds->bounds;
    const auto place = WindowManager::getTopLeftInsideWorkArea (*this, from, size);

    if (! usersBounds->isProgramsPlace (place))
        usersBounds->programsPlaces.push_back (place);

    return place;
}

bool StndlPluginFrameWnd::UsersBounds::isProgramsPlace (juce::Point<int> place) const
{
    return std::find (programsPlaces.begin(), programsPlaces.end(), place) != programsPlaces.end();
}

void StndlPluginFrameWnd::resizeInPlace (juce::ComponentPeer& peer, juce::Point<int> peerSize)
{
    // The place is the peer's own.
    const auto old = peer.getBounds();
    const juce::Point<int> size (juce::jmax (1, peerSize.x), juce::jmax (1, peerSize.y));
    const auto bounds = juce::Rectangle<int> (size.x, size.y).withPosition (placeFor (peer, old, size));

    const juce::ScopedValueSetter<bool> inPlace (resizingInPlace, true);

    // Grown where it stands past the work area, the window manager might
    // push the window fully onto the screen: it steps aside by a pixel first.
    if (const auto step = WindowManager::getStepBeforeGrowing (*this, old, bounds))
    {
        if (usersBounds.has_value() && ! usersBounds->isProgramsPlace (*step))
            usersBounds->programsPlaces.push_back (*step);

        peer.setBounds (old.withPosition (*step), false);
    }

    peer.setBounds (bounds, false);
}

juce::BorderSize<int> StndlPluginFrameWnd::getBorderThickness()
{
    return {};
}

//==============================================================================
void StndlPluginFrameWnd::showBackgroundOnScreen()
{
    if (auto* peer = getPeer(); peer != nullptr && client != nullptr)
        WindowManager::setBackground (*peer, client->getBackgroundColour());
}

void StndlPluginFrameWnd::parentHierarchyChanged()
{
    lookAndFeelChanged();

    const auto native = usesNativeTitleBar();

    if (client == nullptr)
        return;

    // A new peer is a new X window, made with no background of its own.
    showBackgroundOnScreen();

    setOpaque (native);

    // The window manager resizes the window through the style flags; JUCE's own
    // resizer components stay off. Asked only when there are any: for it JUCE
    // puts a window with the window manager's title bar onto the desktop again
    // and shows it (toFront), visible or not.
    if (isResizable())
        setResizable (false, false);

    auto* editor = client->getEditor();

    if (editor != nullptr)
        setConstrainer (editor->getConstrainer());

    if (editor != nullptr)
        editor->resized();

    resized();
    lookAndFeelChanged();
}

bool StndlPluginFrameWnd::keyStateChanged (bool)
{
    // Ctrl+W alone is the Linux form of the command-W shortcut.
    const auto modifiers = juce::ModifierKeys::currentModifiers;
    return juce::KeyPress::isKeyCurrentlyDown ('W')
        && modifiers.isCommandDown()
        && ! modifiers.isShiftDown()
        && ! modifiers.isAltDown();
}

void StndlPluginFrameWnd::moved()
{
    juce::ResizableWindow::moved();
    updateSizeHints();
}

void StndlPluginFrameWnd::resized()
{
    juce::ResizableWindow::resized();
    updateSizeHints();

    const auto size = juce::Point<int> (getWidth(), getHeight());
    const auto grew = size.x > lastSize.x || size.y > lastSize.y;
    const auto before = std::exchange (lastSize, size);

    // A growth to the content's size that did not come through resizeInPlace.
    // Whether it grew is asked again in the peer's units: at 75 % a window
    // 382 px high is 509.33 logical pixels, which JUCE rounds to 509 at
    // every move it hears of, and the content then sets 510 again.
    if (auto* peer = getPeer(); peer != nullptr && grew && ! resizingInPlace && client != nullptr && client->getWantedSize() == size)
    {
        const auto bounds = peer->getBounds();
        const auto beforeSize = toPeerSize (before);
        const auto place = placeFor (*peer, bounds.withSize (beforeSize.x, beforeSize.y), { bounds.getWidth(), bounds.getHeight() });

        if (place != bounds.getPosition())
            peer->setBounds (bounds.withPosition (place), false);
    }

    const auto fullScreen = isFullScreen();

    if (! usesNativeTitleBar() && wasFullScreen && ! fullScreen)
    {
        juce::Component::SafePointer<StndlPluginFrameWnd> safe (this);
        juce::Timer::callAfterDelay (titleBarRestoreDelayMs, [safe]
        {
            if (auto* window = safe.getComponent())
                window->parentHierarchyChanged();
        });
    }

    wasFullScreen = fullScreen;

    getLookAndFeel().positionDocumentWindowButtons (*this, 0, buttonStripY,
                                                    getWidth() - buttonStripRightInset, buttonStripHeight,
                                                    getMinimiseButton(), getMaximiseButton(), getCloseButton(),
                                                    false);

    if (auto* content = getContentComponent())
    {
        content->resized();
        content->repaint();

        juce::Component::SafePointer<juce::Component> safe (content);
        juce::MessageManager::callAsync ([safe]
        {
            if (auto* c = safe.getComponent(); c != nullptr && c->isShowing())
                c->grabKeyboardFocus();
        });
    }
}

void StndlPluginFrameWnd::paint (juce::Graphics& g)
{
    // JUCE hands the window the whole area to paint that was asked for, also
    // where the window reached before it shrank (until the window manager
    // applies the smaller size) and where the X server shows more of it than
    // the window has taken (a size the window manager holds). Left to the
    // client alone, that would come out black.
    if (client == nullptr)
        return;

    g.excludeClipRegion (client->getBoundsInParent());
    g.fillAll (client->getBackgroundColour());
}

void StndlPluginFrameWnd::childBoundsChanged (juce::Component* child)
{
    // The base class would resize the window to the content from its logical
    // bounds, whose place JUCE rounds to the screen again: at 150 % a top left
    // at 301 is kept as 201 and asked for at 302. The size goes to the peer
    // here first, at the place it has; the base class then finds it done.
    if (auto* peer = getPeer(); peer != nullptr && child != nullptr && child == getContentComponent())
    {
        const auto border = getContentComponentBorder();
        const juce::Point<int> size (child->getWidth() + border.getLeftAndRight(), child->getHeight() + border.getTopAndBottom());

        if (size != juce::Point<int> (getWidth(), getHeight()))
        {
            const auto peerSize = toPeerSize (size);
            WindowManager::prepareForSize (*peer, toPhysicalSize (*peer, peerSize));

            if (! isFullScreen() && ! isMinimised())
                resizeInPlace (*peer, peerSize);
        }
    }

    juce::DocumentWindow::childBoundsChanged (child);
}

bool StndlPluginFrameWnd::keyPressed (const juce::KeyPress& key)
{
    // JUCE gives the focus to the window itself when the X server hands it the
    // keyboard, and keys then stop here, short of the editor.
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
        if (auto* editor = client != nullptr ? client->getEditor() : nullptr)
            return editor->keyPressed (key);

    return juce::DocumentWindow::keyPressed (key);
}

void StndlPluginFrameWnd::activeWindowStatusChanged()
{
    // The title-bar buttons stay enabled while the window is inactive.
    repaint();
}

void StndlPluginFrameWnd::closeButtonPressed()
{
    auto* editor = client != nullptr ? client->getEditor() : nullptr;

    // Without an editor nothing holds the window open: closing it quits.
    if (editor == nullptr)
    {
        juce::JUCEApplicationBase::quit();
        return;
    }

    auto& processor = editor->processor;

    if (processor.getActiveEditor() == editor)
    {
        processor.editorBeingDeleted (editor);
        juce::JUCEApplicationBase::quit();
    }
}

void StndlPluginFrameWnd::maximiseButtonPressed()
{
    setFullScreen (! isFullScreen());
    parentHierarchyChanged();
    resized();
}

void StndlPluginFrameWnd::settingChanged (const juce::Identifier& name, const juce::var&)
{
    if (name.toString() == StateKeys::themeName)
    {
        // The editor applies the theme as another listener of the same change.
        juce::Component::SafePointer<StndlPluginFrameWnd> safe (this);
        juce::MessageManager::callAsync ([safe]
        {
            if (auto* window = safe.getComponent())
                window->showBackgroundOnScreen();
        });
        return;
    }

    if (name.toString() != StateKeys::nativeWindow || ! isOnDesktop())
        return;

    addToDesktop (getDesktopWindowStyleFlags());
    toFront (true);
}

//==============================================================================
juce::Point<int> StndlPluginFrameWnd::chooseTopLeft (std::optional<juce::Point<int>> stored, int width, int height,
                                                     const std::vector<DisplayArea>& displays, const DisplayArea& mainDisplay)
{
    if (stored.has_value() && ! displays.empty())
    {
        const juce::Rectangle<int> wanted (stored->x, stored->y, width, height);
        const DisplayArea* best = nullptr;
        juce::int64 bestArea = -1;

        for (const auto& display : displays)
        {
            const auto overlap = display.total.getIntersection (wanted);
            const auto area = (juce::int64) overlap.getWidth() * overlap.getHeight();

            // A later display wins a tie of real overlaps; with none anywhere
            // the first display keeps the window.
            if (area > bestArea || (area == bestArea && area > 0))
            {
                best = &display;
                bestArea = area;
            }
        }

        const auto& ua = best->user;
        const auto clampInto = [] (int value, int start, int end, int size)
        {
            return value < start ? start : juce::jmin (value, juce::jmax (start, end - size));
        };

        return { clampInto (stored->x, ua.getX(), ua.getRight(), width),
                 clampInto (stored->y, ua.getY(), ua.getBottom(), height) };
    }

    const auto& ua = mainDisplay.user;
    return { ua.getX() - width / 2 + ua.getWidth() / 2,
             ua.getY() - height / 2 + ua.getHeight() / 2 };
}

void StndlPluginFrameWnd::bringToFront()
{
    toFront (true);

    if (auto* peer = getPeer())
        WindowManager::raiseWithoutWindowManager (*peer);
}

void StndlPluginFrameWnd::placeAndShow()
{
    // The window goes onto the desktop only now, with its size. JUCE shows a
    // window on the desktop whenever it makes it anew (its
    // recreateDesktopWindow calls toFront, visible or not), and the window
    // manager, which then met the window before it had a place, put it at its
    // own place, the work area's top left, until the program moved it.
    if (! isOnDesktop())
        addToDesktop (getDesktopWindowStyleFlags());

    if (auto* peer = getPeer())
    {
        // JUCE places a window anew from its logical bounds, rounded, when it
        // makes the window's first picture (a pixel of it will do): made now,
        // before the window has its place, the place set below is the one
        // shown, to the pixel at 125 and 150 % too.
        peer->repaint ({ 1, 1 });
        peer->performAnyPendingRepaintsNow();

        // The frame the window manager will put around the window, asked
        // before it meets the window, counts in the place.
        WindowManager::askFrameBeforeShowing (*peer);

        const auto size = toPeerSize ({ getWidth(), getHeight() });
        peer->setBounds (juce::Rectangle<int> (size.x, size.y).withPosition (chooseTopLeftOnScreen (size)), false);

        // The window manager frames a new window where the window lies, which
        // JUCE leaves as it is when the place it is asked for is its own already.
        WindowManager::moveBeforeShowing (*peer);
    }

    setVisible (true);
}

juce::Point<int> StndlPluginFrameWnd::chooseTopLeftOnScreen (juce::Point<int> size) const
{
    // In the peer's units, the desktop's unscaled ones, in which JUCE places
    // the window: centring in the window's own units would round twice.
    const auto scale = (double) getDesktopScaleFactor();
    const auto toUnscaled = [scale] (juce::Rectangle<int> area) { return (area.toDouble() * scale).toNearestInt(); };

    // The whole window goes on the screen, the window manager's frame included.
    const auto frame = WindowManager::getUnscaledFrameSize (*this);
    const auto w = size.x + frame.getLeftAndRight();
    const auto h = size.y + frame.getTopAndBottom();

    std::optional<juce::Point<int>> stored;

    if (auto* settings = holder != nullptr ? holder->getSettings() : nullptr)
    {
        const auto x = settings->getIntValue (windowXKey, unsetPosition);
        const auto y = settings->getIntValue (windowYKey, unsetPosition);

        if (x != unsetPosition && y != unsetPosition)
            stored = toUnscaled ({ x, y, 0, 0 }).getPosition() - juce::Point<int> (frame.getLeft(), frame.getTop());
    }

    std::vector<DisplayArea> displays;
    const auto& desktopDisplays = juce::Desktop::getInstance().getDisplays();

    // JUCE gives no user area on Linux: the window manager's work area leaves
    // out its panels.
    for (const auto& display : desktopDisplays.displays)
        displays.push_back ({ toUnscaled (display.totalArea), WindowManager::getUnscaledWorkArea (display.totalArea) });

    DisplayArea mainDisplay;

    if (const auto* primary = desktopDisplays.getPrimaryDisplay())
        mainDisplay = { toUnscaled (primary->totalArea), WindowManager::getUnscaledWorkArea (primary->totalArea) };

    return chooseTopLeft (stored, w, h, displays, mainDisplay) + juce::Point<int> (frame.getLeft(), frame.getTop());
}

} // namespace cmn
