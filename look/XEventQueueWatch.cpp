// JUCE's X connection is declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "look/XEventQueueWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/Xlibint.h>

#include <atomic>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace cmn
{

namespace
{
class Watch : private juce::DeletedAtShutdown
{
public:
    static void start()
    {
        if (instance != nullptr || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return;

        auto* system = juce::XWindowSystem::getInstance();
        auto* display = system != nullptr ? system->getDisplay() : nullptr;

        if (display != nullptr)
            new Watch (display);
    }

    ~Watch() override
    {
        if (wakeFd >= 0)
        {
            {
                juce::XWindowSystemUtilities::ScopedXLock lock;
                instance = nullptr;
                for (int type = firstType; type < typeCount; ++type)
                    if (type != genericEvent)
                        if (auto current = XESetWireToEvent (display, type, converters[type]); current != &converted)
                            XESetWireToEvent (display, type, current);  // set after ours: theirs stays, and ours passes on
            }
            juce::LinuxEventLoop::unregisterFdCallback (wakeFd);
            ::close (wakeFd);
        }
        instance = nullptr;
    }

private:
    // Core and extension event codes; generic events take another path in Xlib.
    static constexpr int firstType = 2;  // KeyPress, which JUCE takes for its own name
    static constexpr int typeCount = 128;
    static constexpr int genericEvent = GenericEvent;
    static constexpr int exposeType = Expose;

    explicit Watch (::Display* d) : display (d)
    {
        wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

        if (wakeFd < 0)
            return;

        juce::LinuxEventLoop::registerFdCallback (wakeFd, [this] (int) { handOver(); });

        // Xlib turns every event it reads off the socket into its queue form
        // through a converter per event code, whichever call did the reading:
        // wrapping the converters tells of each event that enters the queue.
        juce::XWindowSystemUtilities::ScopedXLock lock;
        instance = this;
        for (int type = firstType; type < typeCount; ++type)
            if (type != genericEvent)
                converters[type] = XESetWireToEvent (display, type, &converted);
    }

    // Runs inside Xlib, on whichever thread read the event: it always passes
    // the event on, and only wakes the loop, once until the wake is handled.
    static Bool converted (::Display* d, XEvent* event, xEvent* wire)
    {
        auto* self = instance.load();
        const auto type = wire->u.u.type & 0x7f;
        const auto result = converters[type] (d, event, wire);

        if (self != nullptr && result && type == exposeType)
            self->exposed = true;

        if (self != nullptr && result && ! self->wakeSent.exchange (true))
        {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write (self->wakeFd, &one, sizeof one);
        }

        return result;
    }

    // Mostly JUCE's own socket callback has taken the events by now; only
    // events that a request read ahead are still waiting.
    void handOver()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read (wakeFd, &count, sizeof count);
        wakeSent = false;

        if (XQLength (display) > 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (XConnectionNumber (display));

        if (exposed.exchange (false) && exposeCallback != nullptr)
            exposeCallback();
    }

public:
    static inline std::function<void()> exposeCallback;

private:

    using Converter = Bool (*) (::Display*, XEvent*, xEvent*);

    static inline std::atomic<Watch*> instance { nullptr };
    ::Display* display = nullptr;
    int wakeFd = -1;
    // Static, so that a converter set after ours (which calls ours) still
    // reaches the original once the watch has gone.
    static inline Converter converters[typeCount] {};
    std::atomic<bool> wakeSent { false }, exposed { false };
};
} // namespace

void XEventQueueWatch::start()
{
    Watch::start();
}

void XEventQueueWatch::setExposeCallback (std::function<void()> callback)
{
    Watch::exposeCallback = std::move (callback);
}

} // namespace cmn
