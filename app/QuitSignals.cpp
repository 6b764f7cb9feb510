#include "app/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace cmn
{
namespace
{
// Read by the handler, which may run on any thread: lock-free, so safe there.
std::atomic<int> handlerFd { -1 };
static_assert (std::atomic<int>::is_always_lock_free);

void leaveTheWriteToFail (int) {}
} // namespace

void QuitSignals::prepareProcess()
{
    // Not SIG_IGN, which every program started from here would inherit: a
    // program that is exec'd finds a handled signal back at its default.
    struct sigaction action {};
    action.sa_handler = leaveTheWriteToFail;
    ::sigemptyset (&action.sa_mask);
    // Should it land on another thread than the writer's, that thread's call goes on.
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGXFSZ, &action, nullptr);
}

QuitSignals::QuitSignals (std::function<void (int)> callback)
    : onSignal (std::move (callback))
{
    jassert (handlerFd.load() < 0);

    // Non-blocking at both ends: a handler never waits on a full pipe (one
    // signal waiting is enough), and reading never waits on an empty one.
    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        // Without a pipe the signals keep the handling they had.
        juce::Logger::writeToLog ("The signals that end the program could not be taken over (" + juce::String (std::strerror (errno)) + ")");
        return;
    }

    readFd = ends[0];
    handlerFd = ends[1];

    juce::LinuxEventLoop::registerFdCallback (readFd, [this] (int) { handOn(); });

    for (size_t i = 0; i < std::size (handledSignals); ++i)
    {
        ::sigaction (handledSignals[i], nullptr, &previous[i]);

        // Whoever started the program meant it to outlive this signal (nohup and SIGHUP).
        if (previous[i].sa_handler == SIG_IGN)
            continue;

        struct sigaction action {};
        action.sa_handler = handle;
        ::sigemptyset (&action.sa_mask);
        // Calls the signal interrupts go on by themselves, as they would without a handler.
        action.sa_flags = SA_RESTART;
        ::sigaction (handledSignals[i], &action, nullptr);
    }
}

QuitSignals::~QuitSignals()
{
    if (readFd < 0)
        return;

    for (size_t i = 0; i < std::size (handledSignals); ++i)
        ::sigaction (handledSignals[i], &previous[i], nullptr);

    // The write end first: a handler never writes into a pipe without a reader.
    ::close (handlerFd.exchange (-1));
    juce::LinuxEventLoop::unregisterFdCallback (readFd);
    ::close (readFd);
}

void QuitSignals::handle (int signal)
{
    // Only what is safe in a handler: one write, with errno kept for the code it interrupted.
    const auto savedErrno = errno;
    const auto byte = (unsigned char) signal;
    [[maybe_unused]] const auto written = ::write (handlerFd.load(), &byte, 1);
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
