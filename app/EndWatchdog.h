#pragma once

#include <atomic>

#include <time.h>

namespace cmn
{

/**
    Ends the process a bound after an end of the run began, should it not have
    ended by then: whatever the end meets (a disk that hangs, a lock that is
    never let go, a device that does not close), the process, and with it its
    one-copy lock, never outlives that bound.

    The watch runs on a thread of its own, or, where no thread can be had, on
    the kernel's alarm. When it runs out it offers its line to standard error
    and ends the process with exitStatus at once, without the static
    destructors or anything else that could wait: only calls that take no lock,
    since whatever overran may hold any, and no wait on the stream, which may
    be a pipe nobody reads (StandardError::writeLastWords).
*/
struct EndWatchdog
{
    /** The status of a process that the watch ended: the run did not end as asked. */
    static constexpr int exitStatus = 1;

    /** How long an end may stand still, its thread waiting rather than
        working, before the process ends without it, ms. */
    static constexpr int stillLimitMs = 10000;

    /** Starts a watch that ends the process limitMs from now, writing the
        line that line holds then (text that lives as long as the process;
        none for nullptr) to standard error first: its owner changes it as
        the end goes on (setLine), so that the words are true when they are
        said, or calls the watch off (callOff). The watch that runs out
        decides in one step, on line itself, whether it ends the process;
        from then on the owner can neither change its words nor call it off,
        and no save puts its file in place (SettingsWrites::refuseRenamesForGood),
        so that what the line says of the saves stays true until the process
        ends; where a save's rename was under way then, it says nothing. line
        lives as long as the process. Each call starts a watch of its own; the
        first to run out ends the process. Any thread. */
    static void start (int limitMs, std::atomic<const char*>& line) noexcept;
    /** A line held by a temporary would be gone before the watch reads it. */
    static void start (int limitMs, std::atomic<const char*>&& line) = delete;

    /** Sets the words of a watch of start(), unless it ran out already or
        was called off. Async-signal-safe. */
    static void setLine (std::atomic<const char*>& line, const char* words) noexcept;

    /** Calls off a watch of start(): true when it will end nothing (renames
        stay allowed), false when it ran out already and ends the process.
        Async-signal-safe. */
    static bool callOff (std::atomic<const char*>& line) noexcept;

    /** Told by the last save that the line of a watch of start() speaks of,
        once its files are written or given up and before it says so: the
        watch says nothing from then on. Where the watch ran out already, the
        renames that save made stay counted as under way
        (SettingsWrites::keepLastSavesRenames), so that the watch, which
        reads them next, does not say that the run ends without a save that
        put a file in place. Async-signal-safe. */
    static void lastSaveEnded (std::atomic<const char*>& line) noexcept;

    /** A test seam, null outside tests: called by a watch of start() that
        ran out, once it has decided to end the process and before it
        refuses the renames, so that a test can hold it there. */
    static std::atomic<void (*)() noexcept> testSeamOnceDecided;

    /** The same, but the limit counts only while the calling thread makes no
        progress: it runs out once the thread has spent (almost) no time on the
        processor for limitMs on end, as a thread does that waits on a disk
        that hangs or a lock never let go, while a thread that works, however
        slowly (a large state, a loaded machine), is never cut short. Where the
        thread's time cannot be read, as start(). */
    static void startWhileStill (int limitMs, const char* line) noexcept;

    /** The watch of startWhileStill, run on the calling thread for the thread
        whose processor-time clock is given (pthread_getcpuclockid): ends the
        process once that thread has stood still for limitMs. Never returns. */
    [[noreturn]] static void watchWhileStill (clockid_t threadClock, int limitMs, const char* line) noexcept;

    /** Offers line (if any) to standard error and ends the process with
        exitStatus now, taking no lock and waiting on no stream. */
    [[noreturn]] static void endNow (const char* line) noexcept;
};

} // namespace cmn
