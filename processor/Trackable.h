#pragma once

#include "processor/Connection.h"

#include <vector>

namespace cvb
{

/**
    Base for objects that receive signals through member functions. Every
    connection made with Signal::connect (object, method) is remembered here
    and disconnected when the object is destroyed, so a signal can never call
    into a dead receiver. Copies start with no connections of their own.
*/
class Trackable
{
public:
    Trackable() = default;
    Trackable (const Trackable&) noexcept {}
    Trackable& operator= (const Trackable&) noexcept { return *this; }
    virtual ~Trackable() { disconnectAllSlots(); }

    /** Adds a connection to be cut when this object dies. */
    void trackConnection (Connection c);

    /** Cuts every tracked connection now. */
    void disconnectAllSlots() noexcept;

private:
    std::vector<Connection> trackedConnections;
};

} // namespace cvb
