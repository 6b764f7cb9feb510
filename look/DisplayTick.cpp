/*
 * Runs periodic callbacks from a single Linux timer descriptor that JUCE's event loop watches.
 * startTicks stores a client's period and due time and adds it to the clock, which is created on
 * first use; stopTicks takes it out again. Both changes retime the descriptor to the shortest
 * period left, and each expiry walks the list and calls the clients that are due. The list holds
 * plain pointers without a lock, so it relies on one thread and on clients leaving before they
 * die.
 */
#include "look/DisplayTick.h"

#include "processor/DeferredAction.h"

#include <algorithm>
#include <optional>

#include <sys/timerfd.h>
#include <unistd.h>

namespace cmn
{

class DisplayTick::Clock : private juce::DeletedAtShutdown
{
public:
    /** Null once the message loop is gone (shutting down) or when no timer
        descriptor could be made. */
    static Clock* get()
    {
        if (instance == nullptr && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        {
            // A clock whose descriptor failed is destroyed here, so instance only ever holds a
            // working one and the next call tries again.
            auto clock = std::unique_ptr<Clock> (new Clock());
            if (clock->fd >= 0)
                instance = clock.release();
        }
        return instance;
    }

    static Clock* getIfExists() noexcept { return instance; }

    ~Clock() override
    {
        // Clients may outlive the clock, which JUCE deletes at shutdown. A period of 0 marks them
        // as stopped and makes their stopTicks return at once.
        for (auto* c : clients)
            if (c != nullptr)
                c->periodMs = 0;

        if (fd >= 0)
        {
            // Unregistering comes first, so that the event loop is not left polling a closed
            // descriptor.
            juce::LinuxEventLoop::unregisterFdCallback (fd);
            ::close (fd);
        }
        instance = nullptr;
    }

    void add (Client& c)
    {
        // A restarted client is already listed, and a second entry could get it called twice.
        if (std::find (clients.begin(), clients.end(), &c) == clients.end())
            clients.push_back (&c);
        retime();
    }

    void remove (Client& c)
    {
        const auto it = std::find (clients.begin(), clients.end(), &c);
        if (it == clients.end())
            return;

        // While ticking the loop walks the list by index: leave a hole for it.
        if (ticking)
            *it = nullptr;
        else
            clients.erase (it);
        retime();
    }

    int getIntervalMs() const noexcept { return intervalMs; }

    int getNumClients() const noexcept
    {
        return (int) std::count_if (clients.begin(), clients.end(), [] (auto* c) { return c != nullptr; });
    }

private:
    Clock()
    {
        fd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd >= 0)
            juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { tick(); });
    }

    /** Sets the clock to the shortest period asked for, or stops it. */
    void retime()
    {
        auto shortest = 0;
        for (auto* c : clients)
            if (c != nullptr && c->periodMs > 0 && (shortest == 0 || c->periodMs < shortest))
                shortest = c->periodMs;

        // Setting the timer restarts its countdown, so an unchanged period leaves it alone.
        if (shortest != intervalMs)
        {
            intervalMs = shortest;
            itimerspec spec {};
            spec.it_interval.tv_sec = intervalMs / 1000;
            spec.it_interval.tv_nsec = (long) (intervalMs % 1000) * 1000000L;
            spec.it_value = spec.it_interval; // all zero disarms
            ::timerfd_settime (fd, 0, &spec, nullptr);
        }

        if (intervalMs > 0 && intervalMs <= cvb::DeferredAction::pumpPeriodMs)
        {
            if (! pump.has_value())
                pump.emplace();
        }
        else
        {
            pump.reset();
        }
    }

    void tick()
    {
        // Expirations missed while the message thread was busy come as one tick.
        juce::uint64 expirations = 0;
        // Reading clears the descriptor's ready state; left unread, it would make the event loop
        // call again at once.
        [[maybe_unused]] const auto n = ::read (fd, &expirations, sizeof (expirations));

        if (pump.has_value())
            cvb::DeferredAction::drainAll();

        const auto now = juce::Time::getMillisecondCounterHiRes();
        // An interval of 20 gives a slack of 10: a client due at 45 is passed over at 20 and
        // called at 40.
        const auto slack = intervalMs * 0.5;

        ticking = true;
        // Index and size are read afresh each round because displayTick may add clients, which can
        // move the vector's storage.
        for (size_t i = 0; i < clients.size(); ++i)
        {
            auto* c = clients[i];
            if (c == nullptr || c->periodMs <= 0 || now + slack < c->dueMs)
                continue;

            // Keep to the period on average; after a stall start afresh
            // rather than catching up.
            c->dueMs = juce::jmax (c->dueMs + c->periodMs, now + c->periodMs * 0.5);
            // Comes last because displayTick may restart, stop or delete its client, so c must not
            // be touched afterwards. With period 50 and due time 100, a call at 98 sets max (150,
            // 123) = 150; after a stall until 400 it sets 425.
            c->displayTick();
        }
        ticking = false;

        clients.erase (std::remove (clients.begin(), clients.end(), nullptr), clients.end());
    }

    static inline Clock* instance = nullptr;

    int fd = -1;
    int intervalMs = 0;
    bool ticking = false;
    std::vector<Client*> clients;
    std::optional<cvb::DeferredAction::Pump> pump;
};

//==============================================================================
DisplayTick::Client::~Client()
{
    // The clock must drop its pointer before the client's memory goes.
    stopTicks();
}

void DisplayTick::Client::startTicks (int newPeriodMs)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* clock = Clock::get();
    if (clock == nullptr)
        return;

    periodMs = juce::jmax (1, newPeriodMs);
    dueMs = juce::Time::getMillisecondCounterHiRes() + periodMs;
    clock->add (*this);
}

void DisplayTick::Client::setTickPeriod (int newPeriodMs)
{
    if (isTicking() && periodMs != juce::jmax (1, newPeriodMs))
        startTicks (newPeriodMs);
}

void DisplayTick::Client::stopTicks()
{
    if (periodMs <= 0)
        return;

    periodMs = 0;
    // Stopping must not create a clock, hence getIfExists.
    if (auto* clock = Clock::getIfExists())
        clock->remove (*this);
}

int DisplayTick::getIntervalMs()
{
    auto* clock = Clock::getIfExists();
    return clock != nullptr ? clock->getIntervalMs() : 0;
}

int DisplayTick::getNumClients()
{
    auto* clock = Clock::getIfExists();
    return clock != nullptr ? clock->getNumClients() : 0;
}

} // namespace cmn
