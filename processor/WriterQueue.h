#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

namespace cmn
{

/**
    The lines that one writer thread of their own writes in the order they
    were handed over, whichever threads handed them, counted in bytes while
    they wait: what StandardError and LogLineWriter share, each with its own
    bound on waitingBytes(), its own words and its own rules for a line that
    does not fit.

    It lives in the state of a cvb::ForkSafe, whose lock guards it and is held
    only to hand lines over and back, never while one is written: the writer
    waits for work without it (awaitWork), takes a line under it (take),
    writes it without it and tells so under it (written). The writer thread is
    started, under the lock, by each process's first line (a forked child has
    none of the parent's), and the child's first use of the state lets go of
    what the parent's threads held (afterFork).

    A line counts what its user says it costs while it waits: for a bound that
    means what it says, its place in the queue (placeBytes) and what it holds
    apart from that (heapBytes of each allocation), not its text alone.
*/
template <typename Line>
class WriterQueue final
{
public:
    struct Waiting
    {
        Line line;
        size_t cost = 0;
    };
    using Lines = std::deque<Waiting>;

    /** What a line's place in the queue costs: the entry, and its share of
        the queue's blocks and of their index, less than a pointer for entries
        as small as these. */
    static constexpr size_t placeBytes = sizeof (Waiting) + sizeof (void*);

    /** What an allocation of size bytes takes from the heap, as glibc's malloc
        gives it on a 64-bit system: with its size before it, rounded up to 16
        bytes, at least 32. */
    static constexpr size_t heapBytes (size_t size) noexcept
    {
        return std::max<size_t> (32, (size + sizeof (size_t) + 15) & ~(size_t) 15);
    }

    /** What a line costs while it waits, never less than the memory it holds:
        its place in the queue, and each allocation it holds apart from that,
        of the sizes given (0 for one that a line like it does not have). */
    static constexpr size_t costOf (std::initializer_list<size_t> allocations) noexcept
    {
        auto cost = placeBytes;
        for (const auto size : allocations)
            cost += size > 0 ? heapBytes (size) : 0;
        return cost;
    }

    WriterQueue() { ::sem_init (&woken, 0, 0); }
    ~WriterQueue() { ::sem_destroy (&woken); }

    // With the lock of the state held:

    /** True once this process has its writer thread, named name, which runs
        run() (never returning) with every signal blocked, since the quit
        signals are the main thread's to take: started, detached, where none
        runs; false when no thread can be had. */
    template <typename Run>
    bool hasWriter (const char* name, Run run)
    {
        if (writerRunsIn.load() == process)
            return true;

        try
        {
            std::thread ([name, run = std::move (run)]
            {
                ::pthread_setname_np (::pthread_self(), name);
                sigset_t all;
                ::sigfillset (&all);
                ::pthread_sigmask (SIG_BLOCK, &all, nullptr);
                run();
            }).detach();
        }
        catch (...)
        {
            return false;
        }
        writerRunsIn = process;
        return true;
    }

    bool isEmpty() const noexcept { return waiting.empty(); }

    /** What the lines waiting cost, as handOver was told. */
    size_t waitingBytes() const noexcept { return bytes; }

    /** Queues line, which costs cost bytes while it waits, and wakes the
        writer: the line's place in the order, from 1. */
    juce::uint64 handOver (Line line, size_t cost)
    {
        bytes += cost;
        waiting.push_back ({ std::move (line), cost });
        wake();
        return ++handedOver;
    }

    /** The place of the last line handed over, 0 for none. */
    juce::uint64 lastPlace() const noexcept { return handedOver; }

    /** The writer's: the first line waiting, taken from the queue; none when
        the writer was woken for something else. */
    std::optional<Line> take()
    {
        if (waiting.empty())
            return std::nullopt;
        auto first = std::move (waiting.front());
        waiting.pop_front();
        bytes -= first.cost;
        return std::move (first.line);
    }

    /** The writer's: the line it took last was written (or found unwritable). */
    void written()
    {
        ++done;
        progress.notify_all();
    }

    /** Waits at most maxWaitMs, letting go of held (the state's lock)
        meanwhile, for the line at place, and so for every line before it, to
        be written; true when it was. */
    bool waitFor (std::unique_lock<std::mutex>& held, juce::uint64 place, int maxWaitMs)
    {
        return progress.wait_for (held, std::chrono::milliseconds (juce::jmax (0, maxWaitMs)), [&] { return done >= place; });
    }

    /** For the state's afterFork, in a forked child, which has no writer
        thread: what waited is the parent's to write. Returns it, to be let go
        of where the caller may. */
    [[nodiscard]] Lines afterFork()
    {
        // The parent's threads, which the child lacks, may have waited on them.
        new (&progress) std::condition_variable();
        ::sem_init (&woken, 0, 0);
        handedOver = done = 0;
        bytes = 0;
        writerRunsIn = 0;
        process = ::getpid();
        return std::exchange (waiting, {});
    }

    // Without the lock:

    /** The writer's: waits until a line was handed over or wake() called. */
    void awaitWork() noexcept
    {
        while (::sem_wait (&woken) != 0 && errno == EINTR)
        {
        }
    }

    /** Wakes the writer without a line. Async-signal-safe. */
    void wake() noexcept { ::sem_post (&woken); }

    /** True when this process has a writer thread. Async-signal-safe. */
    bool writerRunsHere() const noexcept { return writerRunsIn.load() == ::getpid(); }

private:
    Lines waiting;
    size_t bytes = 0;
    std::condition_variable progress;
    juce::uint64 handedOver = 0, done = 0; // lines queued, and those written or found unwritable
    pid_t process = ::getpid();            // whose writer thread hasWriter looks for

    // Reached without the lock, from a watchdog or a signal handler.
    sem_t woken;
    std::atomic<pid_t> writerRunsIn { 0 }; // the process whose writer thread was started; 0 for none

    static_assert (std::atomic<pid_t>::is_always_lock_free);

    JUCE_DECLARE_NON_COPYABLE (WriterQueue)
};

} // namespace cmn
