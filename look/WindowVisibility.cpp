#include "look/WindowVisibility.h"

#include <map>

// After JUCE: Xlib's macros (None, Bool, Status ...) must not reach its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace cmn
{

namespace
{
juce::ListenerList<WindowVisibility::Listener>& listeners()
{
    static juce::ListenerList<WindowVisibility::Listener> list;
    return list;
}
} // namespace

/** The X connection and what it has heard of each followed window. */
class WindowVisibility::Watcher : private juce::DeletedAtShutdown,
                                  private juce::AsyncUpdater
{
public:
    static Watcher* get()
    {
        // Nothing is started once the message loop is gone (shutting down).
        if (instance == nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            instance = new Watcher();
        return instance;
    }

    ~Watcher() override
    {
        if (display != nullptr)
        {
            juce::LinuxEventLoop::unregisterFdCallback (XConnectionNumber (display));
            XCloseDisplay (display);
        }
        instance = nullptr;
    }

    bool canBeSeen (::Window window)
    {
        if (display == nullptr)
            return true;

        auto it = windows.find (window);

        if (it == windows.end())
        {
            it = windows.emplace (window, follow (window)).first;

            // Events that came while follow() waited for its replies (the map of
            // a window just shown) lie in Xlib's queue, where the socket no
            // longer shows them: read now, they would be heard only with the
            // next event, which on a quiet window may never come.
            if (XQLength (display) > 0)
                triggerAsyncUpdate();
        }

        return it->second.canBeSeen();
    }

private:
    struct State
    {
        bool mapped = true;
        bool minimised = false;
        bool covered = false;

        bool canBeSeen() const noexcept { return mapped && ! minimised && ! covered; }
    };

    Watcher()
    {
        display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        wmState = XInternAtom (display, "WM_STATE", False);
        juce::LinuxEventLoop::registerFdCallback (XConnectionNumber (display), [this] (int) { readEvents(); });
    }

    State follow (::Window window)
    {
        State state;
        XSelectInput (display, window, StructureNotifyMask | VisibilityChangeMask | PropertyChangeMask);

        // A window that vanished in the meantime reads as unmapped; the error
        // goes to the process's X error handler (JUCE's ignores it).
        XWindowAttributes attributes {};
        state.mapped = XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
        state.minimised = isMinimised (window);
        return state;
    }

    // ICCCM: a window manager marks a minimised window IconicState in WM_STATE.
    bool isMinimised (::Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        auto minimised = false;

        if (XGetWindowProperty (display, window, wmState, 0, 1, False, wmState, &type, &format, &count, &remaining, &data) == Success
            && data != nullptr)
        {
            minimised = type == wmState && format == 32 && count > 0 && *reinterpret_cast<long*> (data) == IconicState;
        }

        if (data != nullptr)
            XFree (data);

        return minimised;
    }

    void handleAsyncUpdate() override { readEvents(); }

    void readEvents()
    {
        auto changed = false;

        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            const auto it = windows.find (event.xany.window);

            if (it == windows.end())
                continue;

            const auto before = it->second.canBeSeen();
            auto& state = it->second;

            switch (event.type)
            {
                case MapNotify: state.mapped = true; break;
                case UnmapNotify: state.mapped = false; break;
                case VisibilityNotify: state.covered = event.xvisibility.state == VisibilityFullyObscured; break;
                case PropertyNotify:
                    if (event.xproperty.atom == wmState)
                        state.minimised = isMinimised (event.xany.window);
                    break;
                case DestroyNotify: windows.erase (it); continue;
                default: break;
            }

            changed = changed || before != state.canBeSeen();
        }

        if (changed)
            listeners().call ([] (Listener& l) { l.windowVisibilityChanged(); });
    }

    static inline Watcher* instance = nullptr;
    Display* display = nullptr;
    Atom wmState = 0;
    std::map<::Window, State> windows;
};

//==============================================================================
bool WindowVisibility::canBeSeen (const juce::Component& c)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* peer = c.getPeer();

    if (peer == nullptr)
        return false;

    auto* watcher = Watcher::get();
    return watcher == nullptr || watcher->canBeSeen ((::Window) (juce::pointer_sized_uint) peer->getNativeHandle());
}

void WindowVisibility::addListener (Listener* listener)
{
    listeners().add (listener);
}

void WindowVisibility::removeListener (Listener* listener)
{
    listeners().remove (listener);
}

} // namespace cmn
