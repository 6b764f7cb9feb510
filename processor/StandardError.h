#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{

/**
    The program's own lines on standard error, written so that no stream can
    hold the program up.

    A plain write to a pipe whose reader stays but stops reading (a pager, a
    stalled log collector), to a terminal whose output is paused with Ctrl-S,
    or to a socket whose peer has stopped, blocks until the reader reads: for
    ever, when it never does. An end that wrote its last lines first would
    never come, nor would a watchdog that wrote its own.

    So lines are handed to a thread of their own ("StandardError"), which
    writes them with plain system calls (never through stdio, whose lock a
    library blocked in its own write to the stream may hold), and the caller
    goes on at once (the queue and its thread are a WriterQueue, as
    LogLineWriter's are). An end waits for them at most a bound (flushWithin)
    and gives up what the stream did not take by then: the run's log keeps
    what the program says there (lines written before the log opens are kept
    for it, keepForTheLog). The stream's own flags are left as they are: its
    description is shared with the terminal and with the other programs
    writing there.

    Where no thread can be had, a line is written only when the stream can
    take it at once.
*/
class StandardError final
{
public:
    /** How long an end waits for its lines to be taken, ms. */
    static constexpr int endWaitMs = 1000;

    /** How long a watchdog about to end the process waits for its line, ms. */
    static constexpr int lastWordsWaitMs = 100;

    /** Lines waiting beyond this many bytes are given up as they come: a
        stream that takes nothing must not make the program grow. A waiting
        line counts what it holds (its text and its place in the queue, with
        what the allocator adds to each), so that many short or empty lines
        are held to the bound too. */
    static constexpr size_t maxWaitingBytes = 256 * 1024;

    /** How many bytes of lines are kept for the run's log until it opens. */
    static constexpr size_t maxKeptBytes = 64 * 1024;

    /** Hands line (a newline is added) to the writer and returns at once. Any thread. */
    static void write (const juce::String& line);

    /** From now on every line written is also kept (up to maxKeptBytes) until
        takeKeptForTheLog(): for the run's log, which opens only once a start
        is sure to run. For main. */
    static void keepForTheLog();

    /** The lines kept since keepForTheLog(), in order; none are kept from then
        on. Lines past maxKeptBytes are left out from the first that did not
        fit, and a last line says how many. */
    static juce::StringArray takeKeptForTheLog();

    /** Waits at most maxWaitMs for every line handed over so far to be written
        (or found unwritable); true when none is left. Any thread. */
    static bool flushWithin (int maxWaitMs);

    /** For a watchdog about to end the process, which may not take a lock nor
        wait on the stream: hands line (text that lives as long as the process)
        to the writer ahead of the lines waiting, and waits at most
        lastWordsWaitMs for it. Safe in a signal handler. */
    static void writeLastWords (const char* line) noexcept;

    StandardError() = delete;
};

} // namespace cmn
