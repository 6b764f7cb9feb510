#pragma once

#include <memory>

namespace cvb
{

namespace detail
{
/** What a connection needs of the slot it names: whether it still fires, and a way to stop it. */
struct SlotState
{
    virtual ~SlotState() = default;
    bool connected = true;
};
} // namespace detail

/**
    A handle to one slot of a cvb::Signal. Copies refer to the same slot.
    Disconnecting is safe at any time, also while the signal is emitting or
    after the signal itself is gone.
*/
class Connection
{
public:
    Connection() = default;
    explicit Connection (std::weak_ptr<detail::SlotState> slotToTrack) noexcept
        : slot (std::move (slotToTrack)) {}

    /** Stops the slot from being called again. */
    void disconnect() noexcept;

    /** True while the slot is connected and its signal still exists. */
    bool isConnected() const noexcept;

private:
    std::weak_ptr<detail::SlotState> slot;
};

/** A connection that disconnects itself when it goes out of scope. Movable, not copyable. */
class ScopedConnection
{
public:
    ScopedConnection() = default;
    ScopedConnection (Connection c) noexcept : connection (std::move (c)) {}
    ScopedConnection (ScopedConnection&& other) noexcept;
    ScopedConnection& operator= (ScopedConnection&& other) noexcept;
    ScopedConnection& operator= (Connection c) noexcept;
    ~ScopedConnection() { connection.disconnect(); }

    ScopedConnection (const ScopedConnection&) = delete;
    ScopedConnection& operator= (const ScopedConnection&) = delete;

    void disconnect() noexcept { connection.disconnect(); }
    bool isConnected() const noexcept { return connection.isConnected(); }

    /** Gives up ownership: the slot then stays connected after this object is gone. */
    Connection release() noexcept;

private:
    Connection connection;
};

} // namespace cvb
