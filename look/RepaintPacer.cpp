// JUCE's X connection is declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "look/RepaintPacer.h"

#include "look/DisplayTick.h"
#include "look/XEventQueueWatch.h"
#include "look/XWindowQueries.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace cmn
{

// Written so that a rate that is not a number (what JUCE reads from some
// virtual displays) counts as not held.
bool RepaintPacer::holdsDisplayRate()
{
    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        if (! (d.verticalFrequencyHz.has_value() && std::abs (*d.verticalFrequencyHz - backstopHz) < 0.01))
            return false;
    return true;
}

namespace
{
/** Watches every desktop window that has no cached image of its own yet. */
void adoptDesktopWindows();

/** Set by the first holdDisplayRate. */
bool rateWanted = false;

/** JUCE lists its displays anew, at their own rate, whenever the displays or
    the global scale change; a window made or moved after that would take that
    rate up. Checked whenever the painter hears from the windows. */
void keepRateHeld()
{
    if (rateWanted && ! RepaintPacer::holdsDisplayRate())
        RepaintPacer::holdDisplayRate();
}

/** Has JUCE paint what is to be painted in the window now, or, with nothing
    to paint, count its picture of the window as used; then sends what it
    painted, which would otherwise wait in Xlib's buffer until some unrelated
    request wants a reply. JUCE does neither while a picture it sent is
    still on its way to the X server, as far as the server's word read so
    far tells: false then, and nothing is done. */
bool paintNow (juce::ComponentPeer& peer)
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();

    if (system != nullptr)
    {
        system->processPendingPaintsForWindow (windowOf (peer));

        if (system->getNumPaintsPendingForWindow (windowOf (peer)) > 0)
            return false;
    }

    peer.performAnyPendingRepaintsNow();

    if (system != nullptr && system->getDisplay() != nullptr)
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        XFlush (system->getDisplay());
    }

    return true;
}

/** Keeps JUCE's picture of a desktop window in use for the life of the
    window, whatever peer it has. JUCE 7.0.5 lets go of the picture when it
    finds it unused for three seconds, and when it next paints into a new one
    it places the window anew from its component's bounds, times the scale,
    rounded: at 150 % a window at 301 on the screen (200.67 units, kept as
    201) goes to 302. JUCE looks at a window's picture at each of its frames,
    right after it has called the peer's frame listeners, and a paint with
    nothing to paint counts as a use: as a listener the keeper uses the
    picture just before every look. A look that a held-up message thread
    brings late then finds the picture as fresh as one on time. */
class PictureKeeper : private juce::ComponentListener,
                      private juce::ComponentPeer::VBlankListener
{
public:
    explicit PictureKeeper (juce::Component& c) : component (&c)
    {
        c.addComponentListener (this);
        followPeer();
    }

    ~PictureKeeper() override
    {
        if (component != nullptr)
            component->removeComponentListener (this);

        component = nullptr;
        followPeer();
    }

    /** The window kept; null once it is gone. */
    juce::Component* getComponent() const noexcept { return component; }

private:
    // JUCE tells of a new peer, not of one that goes (removeFromDesktop),
    // and a new one may take the old one's address.
    void followPeer()
    {
        if (peer != nullptr && juce::ComponentPeer::isValidPeer (peer))
            peer->removeVBlankListener (this);

        peer = component != nullptr ? component->getPeer() : nullptr;

        if (peer != nullptr)
            peer->addVBlankListener (this);
    }

    void componentParentHierarchyChanged (juce::Component&) override { followPeer(); }

    void componentBeingDeleted (juce::Component& c) override
    {
        c.removeComponentListener (this);
        component = nullptr;
        followPeer();
    }

    void onVBlank() override
    {
        if (peer == nullptr || paintNow (*peer))
            return;

        // While a picture is on its way JUCE counts no use, and the look
        // that follows finds the picture unused if the server's word of its
        // arrival comes in between: that word is waited for first.
        if (auto* display = jucesDisplay())
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            XSync (display, False);
        }

        paintNow (*peer);
    }

    juce::Component* component;
    juce::ComponentPeer* peer = nullptr;
};

/** Paints the dirty watched windows on the display tick, then stops. */
class Painter : private DisplayTick::Client,
                private juce::FocusChangeListener,
                private juce::DeletedAtShutdown
{
public:
    static Painter& get()
    {
        if (instance == nullptr)
            instance = new Painter();
        return *instance;
    }

    static Painter* getIfExists() noexcept { return instance; }

    ~Painter() override
    {
        juce::Desktop::getInstance().removeFocusChangeListener (this);
        XEventQueueWatch::setExposeCallback (nullptr);
        instance = nullptr;
    }

    void markDirty (juce::Component& topLevel)
    {
        for (auto& c : dirty)
            if (c == &topLevel)
                return;

        dirty.emplace_back (&topLevel);

        if (getTickPeriodMs() != RepaintPacer::frameMs)
            startTicks (RepaintPacer::frameMs);
    }

    void markAllDirty()
    {
        for (auto& w : watched)
            if (auto* c = w->getComponent())
                markDirty (*c);
    }

    void addWatched (juce::Component& c)
    {
        watched.erase (std::remove_if (watched.begin(), watched.end(), [] (const auto& w) { return w->getComponent() == nullptr; }),
                       watched.end());

        if (std::none_of (watched.begin(), watched.end(), [&c] (const auto& w) { return w->getComponent() == &c; }))
            watched.push_back (std::make_unique<PictureKeeper> (c));
    }

private:
    Painter()
    {
        XEventQueueWatch::setExposeCallback ([]
        {
            if (auto* p = getIfExists())
            {
                keepRateHeld();
                adoptDesktopWindows();
                p->markAllDirty();
            }
        });
        juce::Desktop::getInstance().addFocusChangeListener (this);
    }

    // A window that JUCE makes for itself (a message box, a file chooser, a
    // dialog) is seen when the X server first exposes it or when it takes the
    // focus, and watched from then on.
    void globalFocusChanged (juce::Component*) override
    {
        keepRateHeld();
        adoptDesktopWindows();
    }

    void displayTick() override
    {
        keepRateHeld();
        std::vector<juce::Component::SafePointer<juce::Component>> stillDirty;

        for (auto& c : dirty)
        {
            auto* peer = c != nullptr ? c->getPeer() : nullptr;

            // JUCE paints again only once the last picture sent has arrived.
            if (peer != nullptr && ! paintNow (*peer))
                stillDirty.push_back (c);
        }

        dirty = std::move (stillDirty);

        if (dirty.empty())
            stopTicks();
    }

    static inline Painter* instance = nullptr;
    std::vector<juce::Component::SafePointer<juce::Component>> dirty;
    std::vector<std::unique_ptr<PictureKeeper>> watched;
};

/** Sits where a cached image would, to hear every repaint inside the window;
    the window paints itself as always. */
class RepaintWatcher : public juce::CachedComponentImage,
                       private juce::ComponentListener
{
public:
    explicit RepaintWatcher (juce::Component& c) : component (c) { component.addComponentListener (this); }

    // A component deletes its cached image after its listener list: a watcher
    // that goes with its component leaves the list alone.
    ~RepaintWatcher() override
    {
        if (! componentGoing)
            component.removeComponentListener (this);
    }

    void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }
    bool invalidateAll() override { return dirty(); }
    bool invalidate (const juce::Rectangle<int>&) override { return dirty(); }
    void releaseResources() override {}

private:
    // The painter was made with the first watcher; at shutdown it may go first.
    bool dirty()
    {
        if (auto* painter = Painter::getIfExists())
            painter->markDirty (component);
        return true;
    }

    void componentMovedOrResized (juce::Component&, bool, bool) override { keepRateHeld(); }
    void componentVisibilityChanged (juce::Component&) override { keepRateHeld(); }
    void componentBeingDeleted (juce::Component&) override { componentGoing = true; }

    juce::Component& component;
    bool componentGoing = false;
};

void adoptDesktopWindows()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->getCachedComponentImage() == nullptr)
            RepaintPacer::watch (*c);
}

/** Has every window read the rate again, as it does when the X server says
    it was moved. */
void nudgeWindows()
{
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    juce::XWindowSystemUtilities::ScopedXLock lock;

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);
        const auto window = windowOf (*peer);
        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, window, &attributes) == 0)
            continue;

        // A gravity notice, not a configure one: JUCE takes the latter from a
        // window with a title bar as a drag of it and closes open menus.
        XEvent event {};
        event.xgravity.type = GravityNotify;
        event.xgravity.send_event = True;
        event.xgravity.display = display;
        event.xgravity.event = window;
        event.xgravity.window = window;
        event.xgravity.x = attributes.x;
        event.xgravity.y = attributes.y;
        XSendEvent (display, window, False, StructureNotifyMask, &event);
    }

    XFlush (display);
}
} // namespace

void RepaintPacer::holdDisplayRate()
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    auto* system = juce::XWindowSystem::getInstance();

    if (system == nullptr || system->getDisplay() == nullptr)
        return;

    rateWanted = true;

    // JUCE keeps the list for its own reading; the rate is the only thing changed.
    auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());

    for (auto& d : displays.displays)
        d.verticalFrequencyHz = backstopHz;

    XEventQueueWatch::start();
    Painter::get();
    adoptDesktopWindows();
    nudgeWindows();
}

void RepaintPacer::watch (juce::Component& topLevel)
{
    if ([[maybe_unused]] auto* cached = topLevel.getCachedComponentImage())
    {
        jassert (dynamic_cast<RepaintWatcher*> (cached) != nullptr);  // another cached image paints it
        return;
    }

    topLevel.setCachedComponentImage (new RepaintWatcher (topLevel));
    Painter::get().addWatched (topLevel);
}

} // namespace cmn
