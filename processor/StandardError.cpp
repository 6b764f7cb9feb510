#include "processor/StandardError.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

namespace cmn
{
namespace
{
struct Lines
{
    Lines() { ::sem_init (&wake, 0, 0); }

    // Held only to hand lines over and back, never while one is written.
    std::mutex lock;
    std::condition_variable progress;
    std::deque<std::string> waiting;
    size_t waitingBytes = 0;
    juce::uint64 handedOver = 0, done = 0; // lines queued, and those written or found unwritable
    pid_t process = ::getpid();            // whose writer thread this is

    // Reached without the lock, from a watchdog or a signal handler.
    sem_t wake;
    std::atomic<const char*> lastWords { nullptr };
    std::atomic<bool> lastWordsWritten { false };
    std::atomic<pid_t> writerRunsIn { 0 }; // the process whose writer thread was started; 0 for none
};

static_assert (std::atomic<const char*>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free);

// Never destroyed: lines written as static objects go still reach the stream.
std::atomic<Lines*> theLines { nullptr };

/** Writes all of it, waiting as long as the stream takes: the writer's own thread only. */
void writeAll (const char* data, size_t size) noexcept
{
    while (size > 0)
    {
        const auto n = ::write (STDERR_FILENO, data, size);
        if (n > 0)
        {
            data += n;
            size -= (size_t) n;
        }
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            // Somebody made the stream non-blocking: wait for it here, as a plain write would.
            pollfd writable { STDERR_FILENO, POLLOUT, 0 };
            ::poll (&writable, 1, -1);
        }
        else if (n < 0 && errno != EINTR)
        {
            return; // no reader, no stream: the line is lost, as the documentation says
        }
    }
}

/** Writes as much as the stream takes without waiting, a pipe's atomic share
    at a time, which never blocks while poll finds room. Safe in a signal handler. */
void writeWhatItTakesNow (const char* data, size_t size) noexcept
{
    while (size > 0)
    {
        pollfd writable { STDERR_FILENO, POLLOUT, 0 };
        if (::poll (&writable, 1, 0) != 1 || (writable.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return;

        const auto n = ::write (STDERR_FILENO, data, size < PIPE_BUF ? size : PIPE_BUF);
        if (n <= 0)
            return;
        data += n;
        size -= (size_t) n;
    }
}

void runWriter (Lines& l)
{
    ::pthread_setname_np (::pthread_self(), "StandardError");

    // The quit signals are the main thread's to take.
    sigset_t all;
    ::sigfillset (&all);
    ::pthread_sigmask (SIG_BLOCK, &all, nullptr);

    for (;;)
    {
        while (::sem_wait (&l.wake) != 0 && errno == EINTR)
        {
        }

        if (const auto* words = l.lastWords.exchange (nullptr))
        {
            writeAll (words, std::strlen (words));
            writeAll ("\n", 1);
            l.lastWordsWritten = true;
        }

        std::string line;
        {
            const std::lock_guard<std::mutex> held (l.lock);
            if (l.waiting.empty())
                continue;
            line = std::move (l.waiting.front());
            l.waiting.pop_front();
            l.waitingBytes -= line.size();
        }

        writeAll (line.data(), line.size());

        const std::lock_guard<std::mutex> held (l.lock);
        ++l.done;
        l.progress.notify_all();
    }
}

Lines& lines()
{
    static auto* const l = []
    {
        auto* made = new Lines();
        theLines = made;

        // The lock is never held for long: a fork waits for it, so that the
        // child does not find it held by a thread it does not have.
        ::pthread_atfork ([] { theLines.load()->lock.lock(); }, [] { theLines.load()->lock.unlock(); },
                          [] { theLines.load()->lock.unlock(); });
        return made;
    }();

    // A forked child has no writer thread: what waited is the parent's to write.
    if (l->process != ::getpid())
    {
        const std::lock_guard<std::mutex> held (l->lock);
        new (&l->progress) std::condition_variable();
        ::sem_init (&l->wake, 0, 0);
        l->waiting.clear();
        l->waitingBytes = 0;
        l->handedOver = l->done = 0;
        l->lastWords = nullptr;
        l->writerRunsIn = 0;
        l->process = ::getpid();
    }

    return *l;
}

/** True once this process has a writer thread. Called with the lock held. */
bool hasWriter (Lines& l)
{
    if (l.writerRunsIn.load() == l.process)
        return true;

    try
    {
        std::thread ([&l] { runWriter (l); }).detach();
        l.writerRunsIn = l.process;
        return true;
    }
    catch (...)
    {
        return false;
    }
}

class StandardErrorLogger final : public juce::Logger
{
    void logMessage (const juce::String& message) override { StandardError::write (message); }
};
} // namespace

void StandardError::write (const juce::String& line)
{
    auto text = line.toStdString();
    text += '\n';

    auto& l = lines();
    {
        const std::lock_guard<std::mutex> held (l.lock);
        if (hasWriter (l))
        {
            if (l.waitingBytes + text.size() <= maxWaitingBytes)
            {
                l.waitingBytes += text.size();
                l.waiting.push_back (std::move (text));
                ++l.handedOver;
                ::sem_post (&l.wake);
            }
            return;
        }
    }

    writeWhatItTakesNow (text.data(), text.size());
}

bool StandardError::flushWithin (int maxWaitMs)
{
    auto& l = lines();
    std::unique_lock<std::mutex> held (l.lock);
    const auto target = l.handedOver;
    return l.progress.wait_for (held, std::chrono::milliseconds (juce::jmax (0, maxWaitMs)), [&] { return l.done >= target; });
}

void StandardError::writeLastWords (const char* line) noexcept
{
    if (line == nullptr)
        return;

    auto* l = theLines.load();
    if (l == nullptr || l->writerRunsIn.load() != ::getpid())
    {
        writeWhatItTakesNow (line, std::strlen (line));
        writeWhatItTakesNow ("\n", 1);
        return;
    }

    l->lastWordsWritten = false;
    l->lastWords = line;
    ::sem_post (&l->wake);

    constexpr int stepMs = 5;
    const timespec step { 0, stepMs * 1000 * 1000 };
    for (int waited = 0; waited < lastWordsWaitMs && ! l->lastWordsWritten.load(); waited += stepMs)
        ::nanosleep (&step, nullptr);
}

juce::Logger& StandardError::logger()
{
    static auto* const made = new StandardErrorLogger();
    return *made;
}

} // namespace cmn
