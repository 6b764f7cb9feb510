#include "processor/StandardError.h"

#include "processor/ForkSafe.h"
#include "processor/WriterQueue.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <limits.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace cmn
{
namespace
{
using Queue = WriterQueue<std::string>;

/** What a line costs while it waits, never less than the memory it holds: its
    place in the queue, and its text's allocation (its capacity, which the
    added newline may have doubled, and a terminating zero), which a text short
    enough to be kept inside the string does not have. */
size_t costOf (const std::string& text)
{
    return Queue::costOf ({ text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0 });
}

struct Lines
{
    // A forked child has no writer thread: what waited is the parent's to write.
    void afterFork()
    {
        (void) queue.afterFork();
        lastWords = nullptr;
    }

    Queue queue;

    // The lines kept for the run's log until it opens, while keeping; once one
    // did not fit, none after it is kept either, only counted.
    bool keeping = false;
    juce::StringArray kept;
    size_t keptBytes = 0;
    juce::uint64 leftOut = 0;

    // Reached without the lock, from a watchdog or a signal handler.
    std::atomic<const char*> lastWords { nullptr };
    std::atomic<bool> lastWordsWritten { false };
};

static_assert (std::atomic<const char*>::is_always_lock_free);

using SharedLines = cvb::ForkSafe<Lines>;

// Never destroyed: lines written as static objects go still reach the stream.
// The lock is held only to hand lines over and back, never while one is written.
std::atomic<SharedLines*> theLines { nullptr };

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

void runWriter (SharedLines& shared)
{
    auto& l = shared.unlocked();
    for (;;)
    {
        l.queue.awaitWork();

        if (const auto* words = l.lastWords.exchange (nullptr))
        {
            writeAll (words, std::strlen (words));
            writeAll ("\n", 1);
            l.lastWordsWritten = true;
        }

        auto line = shared.locked()->queue.take();
        if (! line)
            continue;

        writeAll (line->data(), line->size());
        shared.locked()->queue.written();
    }
}

SharedLines& lines()
{
    static auto* const made = []
    {
        auto* l = new SharedLines();
        theLines = l;
        return l;
    }();
    return *made;
}
} // namespace

void StandardError::write (const juce::String& line)
{
    auto text = line.toStdString();
    text += '\n';

    auto& shared = lines();
    {
        auto l = shared.locked();
        if (l->keeping)
        {
            if (l->leftOut == 0 && l->keptBytes + text.size() <= maxKeptBytes)
            {
                l->kept.add (line);
                l->keptBytes += text.size();
            }
            else
            {
                ++l->leftOut;
            }
        }

        if (l->queue.hasWriter ("StandardError", [&shared] { runWriter (shared); }))
        {
            if (const auto cost = costOf (text); l->queue.waitingBytes() + cost <= maxWaitingBytes)
                l->queue.handOver (std::move (text), cost);
            return;
        }
    }

    writeWhatItTakesNow (text.data(), text.size());
}

void StandardError::keepForTheLog()
{
    lines().locked()->keeping = true;
}

juce::StringArray StandardError::takeKeptForTheLog()
{
    auto l = lines().locked();
    l->keeping = false;
    l->keptBytes = 0;
    if (const auto leftOut = std::exchange (l->leftOut, 0); leftOut > 0)
        l->kept.add ("[" + juce::String (leftOut) + (leftOut == 1 ? " more line was" : " more lines were")
                     + " said on standard error, past the " + juce::String (maxKeptBytes / 1024) + " KiB kept for the log]");
    return std::exchange (l->kept, {});
}

bool StandardError::flushWithin (int maxWaitMs)
{
    auto l = lines().locked();
    return l->queue.waitFor (l.held, l->queue.lastPlace(), maxWaitMs);
}

void StandardError::writeLastWords (const char* line) noexcept
{
    if (line == nullptr)
        return;

    auto* shared = theLines.load();
    if (shared == nullptr || ! shared->unlocked().queue.writerRunsHere())
    {
        writeWhatItTakesNow (line, std::strlen (line));
        writeWhatItTakesNow ("\n", 1);
        return;
    }

    auto& l = shared->unlocked();
    l.lastWordsWritten = false;
    l.lastWords = line;
    l.queue.wake();

    constexpr int stepMs = 5;
    const timespec step { 0, stepMs * 1000 * 1000 };
    for (int waited = 0; waited < lastWordsWaitMs && ! l.lastWordsWritten.load(); waited += stepMs)
        ::nanosleep (&step, nullptr);
}

} // namespace cmn
