#include "app/QuitSignals.h"

#include "processor/StandardError.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

namespace cmn
{
namespace
{
// Read by the handler, which may run on any thread: lock-free, so safe there.
// Never closed: a handler may write to it at any moment.
std::atomic<int> handlerFd { -1 };
int readFd = -1;
// The calling thread's mask before hold(), which release() gives back.
sigset_t maskBeforeHold;
bool holding = false;
static_assert (std::atomic<int>::is_always_lock_free);

// Posted by the handler once watchEveryQuit() has a thread waiting for it.
sem_t quitAsked;
std::atomic<bool> quitsWatched { false };
static_assert (std::atomic<bool>::is_always_lock_free);

constexpr const char* quitStoodStill = "The program was asked to end, but stood still for 10 s without ending: it ends now, "
                                       "and what it was saving may not have been saved.";

void doNothing (int) {}

void install (int signal, void (*handler) (int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigemptyset (&action.sa_mask);
    // Calls the signal interrupts go on by themselves, as they would without a
    // handler; a failed write's caller sees its error, not a stop.
    action.sa_flags = SA_RESTART;
    ::sigaction (signal, &action, nullptr);
}
} // namespace

void QuitSignals::prepareProcess()
{
    static std::once_flag once;
    std::call_once (once, []
    {
        // Non-blocking at both ends: a handler never waits on a full pipe (one
        // signal waiting is enough), and reading never waits on an empty one.
        int ends[2];
        if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            // Without a pipe the signals keep the handling they had.
            StandardError::write ("The signals that end the program could not be taken over (" + juce::String (std::strerror (errno)) + ")");
            return;
        }

        readFd = ends[0];
        handlerFd = ends[1];
    });

    if (handlerFd.load() >= 0)
    {
        for (const auto signal : handledSignals)
        {
            // Whoever started the program meant it to outlive this signal (nohup
            // and SIGHUP). Not so SIGINT, which a shell without job control ignores
            // in whatever it starts in the background, and which JUCE takes anyway.
            if (struct sigaction now {}; signal == SIGINT || (::sigaction (signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN))
                install (signal, handle);
        }
    }

    // Not SIG_IGN, which every program started from here would inherit: a
    // program that is exec'd finds a handled signal back at its default.
    // Taken after the quit signals, so that a process seen to catch these
    // already quits the program's way.
    install (SIGXFSZ, doNothing);
    install (SIGPIPE, doNothing);
}

void QuitSignals::hold() noexcept
{
    sigset_t quitSignals;
    ::sigemptyset (&quitSignals);
    for (const auto signal : handledSignals)
        ::sigaddset (&quitSignals, signal);

    if (! holding)
        holding = ::pthread_sigmask (SIG_BLOCK, &quitSignals, &maskBeforeHold) == 0;
}

void QuitSignals::release() noexcept
{
    sigset_t mask;
    if (std::exchange (holding, false))
        mask = maskBeforeHold;
    else if (::pthread_sigmask (SIG_BLOCK, nullptr, &mask) != 0)
        return;

    for (const auto signal : handledSignals)
        ::sigdelset (&mask, signal);

    // A signal that came meanwhile goes to the handler now in place, before this returns.
    ::pthread_sigmask (SIG_SETMASK, &mask, nullptr);
}

void QuitSignals::watchEveryQuit (int stillLimitMs) noexcept
{
    static std::once_flag once;
    std::call_once (once, [stillLimitMs]
    {
        clockid_t clock {};
        if (::pthread_getcpuclockid (::pthread_self(), &clock) != 0 || ::sem_init (&quitAsked, 0, 0) != 0)
            return;

        // Without a thread there is no watch: JUCE's own loop needs threads anyway.
        try
        {
            std::thread ([clock, stillLimitMs]
            {
                // The signals are the main thread's to take.
                sigset_t all;
                ::sigfillset (&all);
                ::pthread_sigmask (SIG_BLOCK, &all, nullptr);

                while (::sem_wait (&quitAsked) != 0 && errno == EINTR)
                {
                }

                EndWatchdog::watchWhileStill (clock, stillLimitMs, quitStoodStill);
            }).detach();
            quitsWatched = true;
        }
        catch (...)
        {
        }
    });
}

QuitSignals::QuitSignals (std::function<void (int)> callback)
    : onSignal (std::move (callback))
{
    prepareProcess();

    if (readFd < 0)
        return;

    // A signal that came before waits in the pipe, and wakes the loop at once.
    juce::LinuxEventLoop::registerFdCallback (readFd, [this] (int) { handOn(); });
    registered = true;
}

QuitSignals::~QuitSignals()
{
    if (registered)
        juce::LinuxEventLoop::unregisterFdCallback (readFd);
}

int QuitSignals::getPendingFd() const noexcept
{
    return readFd;
}

void QuitSignals::handle (int signal)
{
    // Only what is safe in a handler: one write and one post, with errno kept for the code it interrupted.
    const auto savedErrno = errno;
    const auto byte = (unsigned char) signal;
    [[maybe_unused]] const auto written = ::write (handlerFd.load(), &byte, 1);
    if (quitsWatched.load())
        ::sem_post (&quitAsked);
    errno = savedErrno;
}

int QuitSignals::takePending()
{
    unsigned char bytes[16];
    int first = 0;

    if (readFd >= 0)
        for (ssize_t n; (n = ::read (readFd, bytes, sizeof (bytes))) > 0;)
            if (first == 0)
                first = bytes[0];

    return first;
}

void QuitSignals::handOn()
{
    unsigned char bytes[16];
    const auto n = ::read (readFd, bytes, sizeof (bytes));

    for (ssize_t i = 0; i < n; ++i)
        if (onSignal != nullptr)
            onSignal (bytes[i]);
}

juce::String QuitSignals::nameOf (int signal)
{
    if (const auto* abbreviation = ::sigabbrev_np (signal))
        return "SIG" + juce::String (abbreviation);

    return "signal " + juce::String (signal);
}

} // namespace cmn
