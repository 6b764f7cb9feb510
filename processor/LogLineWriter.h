#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace cmn
{

/**
    Lines for logs that the threads saying them may not wait on
    (PluginLogger::WithoutWaiting), written by one thread of its own
    ("LogLineWriter") in the order they were handed over, whichever threads
    handed them.

    A log on a disk that hangs holds that thread for as long as it hangs, and
    the lines handed over meanwhile wait for it, up to maxWaitingBytes: later
    ones are left out and counted, and a line in their place says how many,
    before the next line that fits again or once the writer has written all
    that waited. The lock of the queue is held only to hand lines over and
    back, never while a line is written or a log let go of (which may close
    it), so that neither a caller nor a fork waits on the disk. The queue and
    its thread are a WriterQueue, as StandardError's are.
*/
class LogLineWriter final
{
public:
    /** Lines waiting beyond this many bytes are left out as they come: a log
        that takes nothing must not make the program grow. A waiting line
        counts what it holds (its text, its place in the queue and its log's
        function, with what the allocator adds to each), so that many short or
        empty lines are held to the bound too. A line handed over while none
        waits is taken whatever its length. */
    static constexpr size_t maxWaitingBytes = 256 * 1024;

    /** Writes one line (without its newline) to a log, on the writer's thread,
        as long as the log takes. */
    using Log = std::function<void (const juce::String& line)>;

    /** Hands line to the writer, for log, and returns at once: the line's place
        in the order (from 1), or 0 when it was left out. Any thread. */
    static juce::uint64 write (Log log, const juce::String& line);

    /** Waits at most maxWaitMs for the line at place, and so for every line
        handed over before it, to be written; true when it was. Any thread. */
    static bool waitFor (juce::uint64 place, int maxWaitMs);

    LogLineWriter() = delete;
};

} // namespace cmn
