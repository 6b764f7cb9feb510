// JUCE's X connection is declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "look/RepaintPacer.h"

#include "look/DisplayTick.h"
#include "look/XEventQueueWatch.h"
#include "look/XWindowQueries.h"

#include <algorithm>
#include <cmath>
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
        for (auto& c : watched)
            if (c != nullptr)
                markDirty (*c);
    }

    void addWatched (juce::Component& c) { watched.emplace_back (&c); }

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
        auto painted = false;
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();

        // JUCE lets go of a window's picture three seconds after its last
        // paint, and at the next one places the window anew from its
        // component's bounds, times the scale, rounded: at 150 % a window at
        // 301 on the screen (200.67 units, kept as 201) goes to 302. A paint
        // with nothing to paint counts as a use of the picture, so the pictures
        // of all watched windows are used on the slow ticks and never let go.
        const auto keeping = getTickPeriodMs() == RepaintPacer::keepPictureMs;

        for (auto& c : keeping ? watched : dirty)
        {
            auto* peer = c != nullptr ? c->getPeer() : nullptr;

            if (peer == nullptr)
                continue;

            // The last image sent may still be on its way to the X server:
            // JUCE paints again only once it has arrived.
            if (system != nullptr)
            {
                system->processPendingPaintsForWindow (windowOf (*peer));

                if (system->getNumPaintsPendingForWindow (windowOf (*peer)) > 0)
                {
                    if (! keeping)
                        stillDirty.push_back (c);
                    continue;
                }
            }

            peer->performAnyPendingRepaintsNow();
            painted = true;
        }

        // The picture goes out in Xlib's buffer, which nothing else empties
        // until some unrelated request wants a reply: send it now.
        if (painted && system != nullptr && system->getDisplay() != nullptr)
        {
            juce::XWindowSystemUtilities::ScopedXLock lock;
            XFlush (system->getDisplay());
        }

        dirty = std::move (stillDirty);
        watched.erase (std::remove (watched.begin(), watched.end(), nullptr), watched.end());

        if (! dirty.empty())
            return;

        if (watched.empty())
            stopTicks();
        else if (! keeping)
            startTicks (RepaintPacer::keepPictureMs);
    }

    static inline Painter* instance = nullptr;
    std::vector<juce::Component::SafePointer<juce::Component>> dirty, watched;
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
