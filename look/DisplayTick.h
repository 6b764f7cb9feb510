#pragma once

#include <juce_events/juce_events.h>

#include <vector>

namespace cmn
{

/**
    The one clock on the message thread for everything that works on a period:
    the meters, the CPU meter, the audio holder's look at its device. Each client
    asks for its own period; the clock ticks at the shortest period asked for and
    calls a client on the first tick at which its period has passed (within half
    a tick), so that every client wakes the message thread on the same ticks
    instead of each on a schedule of its own. Without a ticking client the clock
    stops.

    While it ticks at least every cvb::DeferredAction::pumpPeriodMs it also runs
    the jobs that other threads queued (cvb::DeferredAction::drainAll), and the
    queues' own timers rest.

    The clock is a timer file descriptor that the message loop polls beside its
    others: a juce::Timer would also wake JUCE's timer thread two or more times
    a tick. Without a message loop nothing ticks.

    Message thread only.
*/
class DisplayTick
{
public:
    /** A periodic callback on the shared clock; stopped until startTicks. */
    class Client
    {
    public:
        Client() = default;
        virtual ~Client();

        /** Calls displayTick() every periodMs (milliseconds, at least 1) from
            now on; a running client starts its period again. */
        void startTicks (int periodMs);

        /** No more calls until startTicks. Safe inside displayTick(). */
        void stopTicks();

        /** A ticking client moves to a new period (its next tick comes that
            long from now); a stopped one stays stopped, and the same period
            changes nothing. Safe inside displayTick(). */
        void setTickPeriod (int newPeriodMs);

        bool isTicking() const noexcept { return periodMs > 0; }
        int getTickPeriodMs() const noexcept { return periodMs; }

        /** Called on the message thread once a period. */
        virtual void displayTick() = 0;

    private:
        friend class DisplayTick;

        int periodMs = 0;
        double dueMs = 0.0;

        JUCE_DECLARE_NON_COPYABLE (Client)
    };

    /** The clock's period now, in milliseconds; 0 while it is stopped. */
    static int getIntervalMs();

    /** How many clients tick now. */
    static int getNumClients();

private:
    class Clock;
};

} // namespace cmn
