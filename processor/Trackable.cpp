#include "processor/Trackable.h"

#include <algorithm>

namespace cvb
{

void Trackable::trackConnection (Connection c)
{
    // Drop handles of slots that were already disconnected, so a receiver that
    // reconnects often does not grow its list without bound.
    std::erase_if (trackedConnections, [] (const Connection& existing) { return ! existing.isConnected(); });
    trackedConnections.push_back (std::move (c));
}

void Trackable::disconnectAllSlots() noexcept
{
    for (auto& c : trackedConnections)
        c.disconnect();

    trackedConnections.clear();
}

} // namespace cvb
