/*
 * Checks signal and slot behaviour by emitting with a plain call on the signal and comparing what
 * the slots recorded. Each test builds its own signal and log, so no state passes between tests.
 * Slots are either lambdas writing to captured locals or a member function of a tracked receiver,
 * whose destruction must end its connection. The later tests change connections or destroy objects
 * during an emit, or let a connection or receiver outlive its signal.
 */
#include "processor/Signal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// Holds the log by reference, so entries stay readable after the receiver is destroyed; the log
// must outlive it.
struct Receiver : cvb::Trackable
{
    explicit Receiver (std::vector<std::string>& logToUse, std::string nameToUse)
        : log (logToUse), name (std::move (nameToUse)) {}

    void onValue (int v) { log.push_back (name + ":" + std::to_string (v)); }

    std::vector<std::string>& log;
    std::string name;
};

} // namespace

TEST (Signal, CallsSlotsInConnectionOrderWithArguments)
{
    cvb::Signal<void (int, const std::string&)> signal;
    std::vector<std::string> log;

    signal.connect ([&] (int v, const std::string& s) { log.push_back ("a" + std::to_string (v) + s); });
    signal.connect ([&] (int v, const std::string& s) { log.push_back ("b" + std::to_string (v) + s); });
    signal (7, "x");

    EXPECT_EQ (log, (std::vector<std::string> { "a7x", "b7x" }));
}

TEST (Signal, DisconnectStopsOnlyThatSlot)
{
    cvb::Signal<void (int)> signal;
    std::vector<int> seen;

    auto first = signal.connect ([&] (int v) { seen.push_back (v); });
    // The factor of ten shows which slot ran: emitting 2 records 20 here, but 2 from the first
    // slot.
    signal.connect ([&] (int v) { seen.push_back (v * 10); });

    first.disconnect();
    EXPECT_FALSE (first.isConnected());
    signal (2);

    EXPECT_EQ (seen, (std::vector<int> { 20 }));
    EXPECT_EQ (signal.getNumConnections(), 1u);
}

TEST (Signal, ScopedConnectionDisconnectsAtScopeEnd)
{
    cvb::Signal<void()> signal;
    int calls = 0;
    {
        cvb::ScopedConnection c = signal.connect ([&] { ++calls; });
        signal();
    }
    signal();
    EXPECT_EQ (calls, 1);
}

TEST (Signal, TrackableReceiverIsDisconnectedWhenDestroyedBetweenEmits)
{
    cvb::Signal<void (int)> signal;
    std::vector<std::string> log;

    // On the heap so that it can be destroyed between the two emits while b lives on.
    auto a = std::make_unique<Receiver> (log, "a");
    Receiver b (log, "b");
    signal.connect (a.get(), &Receiver::onValue);
    signal.connect (&b, &Receiver::onValue);

    signal (1);
    a.reset();
    signal (2);

    EXPECT_EQ (log, (std::vector<std::string> { "a:1", "b:1", "b:2" }));
    EXPECT_EQ (signal.getNumConnections(), 1u);
}

TEST (Signal, ReceiverDestroyedByAnEarlierSlotDuringEmitIsNotCalled)
{
    cvb::Signal<void (int)> signal;
    std::vector<std::string> log;
    auto victim = std::make_unique<Receiver> (log, "victim");

    // Connected first, so it destroys the receiver before the same emit reaches that receiver's
    // slot.
    signal.connect ([&] (int) { victim.reset(); });
    signal.connect (victim.get(), &Receiver::onValue);
    signal (1);

    EXPECT_TRUE (log.empty());
    EXPECT_EQ (signal.getNumConnections(), 1u);
}

TEST (Signal, SlotMayDisconnectItselfAndConnectOthersDuringEmit)
{
    cvb::Signal<void()> signal;
    std::vector<std::string> log;
    // Declared before the slot that captures it by reference, and assigned before the first emit.
    cvb::Connection self;

    self = signal.connect ([&] {
        log.push_back ("once");
        self.disconnect();
        signal.connect ([&] { log.push_back ("late"); });
    });

    signal();
    // A slot connected during an emit is first called by the next one.
    EXPECT_EQ (log, (std::vector<std::string> { "once" }));
    signal();
    EXPECT_EQ (log, (std::vector<std::string> { "once", "late" }));
}

TEST (Signal, ConnectionOutlivingTheSignalIsHarmless)
{
    cvb::Connection c;
    {
        cvb::Signal<void()> signal;
        c = signal.connect ([] {});
        EXPECT_TRUE (c.isConnected());
    }
    EXPECT_FALSE (c.isConnected());
    // Passes by returning normally, with the signal already destroyed.
    c.disconnect();

    std::vector<std::string> log;
    Receiver r (log, "r");
    {
        cvb::Signal<void (int)> signal;
        signal.connect (&r, &Receiver::onValue);
    }
    // r's destructor disconnects a slot whose signal is already gone.
}
