#pragma once

#include "processor/Connection.h"
#include "processor/Trackable.h"

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

namespace cvb
{

template <typename Signature>
class Signal;

/**
    A single-threaded signal: slots are called in the order they were connected,
    on the thread that emits. Slots may connect or disconnect slots (themselves
    included) and may destroy Trackable receivers while the signal emits; a slot
    connected during an emit is first called by the next emit.
*/
template <typename... Args>
class Signal<void (Args...)>
{
public:
    using SlotFunction = std::function<void (Args...)>;

    Signal() = default;
    Signal (const Signal&) = delete;
    Signal& operator= (const Signal&) = delete;
    ~Signal() { disconnectAll(); }

    /** Connects a callable. Keep the returned connection to disconnect it later. */
    Connection connect (SlotFunction function)
    {
        purgeDisconnected();
        auto slot = std::make_shared<Slot> (std::move (function));
        slots.push_back (slot);
        return Connection (slot);
    }

    /** Connects a member function. When the receiver derives from Trackable,
        the connection is cut automatically when the receiver is destroyed. */
    template <typename Receiver, typename Method>
    Connection connect (Receiver* receiver, Method method)
    {
        auto c = connect ([receiver, method] (Args... args) { (receiver->*method) (args...); });

        if constexpr (std::is_base_of_v<Trackable, Receiver>)
            static_cast<Trackable*> (receiver)->trackConnection (c);

        return c;
    }

    /** Calls every connected slot in connection order. */
    void operator() (Args... args)
    {
        const auto count = slots.size();
        ++emitDepth;

        for (size_t i = 0; i < count; ++i)
        {
            // Hold the slot so that a slot disconnecting itself cannot free the
            // callable it is running in.
            auto slot = slots[i];
            if (slot->connected)
                slot->function (args...);
        }

        --emitDepth;
        purgeDisconnected();
    }

    void emit (Args... args) { (*this) (args...); }

    /** Disconnects every slot. */
    void disconnectAll() noexcept
    {
        for (auto& slot : slots)
            slot->connected = false;

        if (emitDepth == 0)
            slots.clear();
    }

    /** The number of slots still connected. */
    size_t getNumConnections() const noexcept
    {
        size_t n = 0;
        for (auto& slot : slots)
            if (slot->connected)
                ++n;
        return n;
    }

private:
    struct Slot final : detail::SlotState
    {
        explicit Slot (SlotFunction f) : function (std::move (f)) {}
        SlotFunction function;
    };

    void purgeDisconnected()
    {
        if (emitDepth == 0)
            std::erase_if (slots, [] (const std::shared_ptr<Slot>& s) { return ! s->connected; });
    }

    std::vector<std::shared_ptr<Slot>> slots;
    int emitDepth = 0;
};

} // namespace cvb
