/*
 * Reaches slots through weak pointers, so a handle may outlive its slot.
 */
#include "processor/Connection.h"

#include <utility>

namespace cvb
{

void Connection::disconnect() noexcept
{
    if (auto s = slot.lock())
        s->connected = false;

    slot.reset();
}

bool Connection::isConnected() const noexcept
{
    auto s = slot.lock();
    // Another copy may have disconnected a slot that still exists.
    return s != nullptr && s->connected;
}

ScopedConnection::ScopedConnection (ScopedConnection&& other) noexcept
    : connection (other.release())
{
}

ScopedConnection& ScopedConnection::operator= (ScopedConnection&& other) noexcept
{
    // Self-assignment would otherwise disconnect the slot being kept.
    if (this != &other)
    {
        connection.disconnect();
        connection = other.release();
    }
    return *this;
}

ScopedConnection& ScopedConnection::operator= (Connection c) noexcept
{
    connection.disconnect();
    connection = std::move (c);
    return *this;
}

Connection ScopedConnection::release() noexcept
{
    // The empty handle left behind makes the destructor's disconnect do nothing.
    return std::exchange (connection, Connection {});
}

} // namespace cvb
