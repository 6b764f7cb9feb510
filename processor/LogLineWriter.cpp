#include "processor/LogLineWriter.h"

#include "processor/ForkSafe.h"
#include "processor/WriterQueue.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace cmn
{
namespace
{
struct Line
{
    LogLineWriter::Log log;
    juce::String text;
    juce::uint64 leftOutBefore = 0; // lines left out just before this one
};

using Queue = WriterQueue<Line>;

/** What a line costs while it waits, never less than the memory it holds: its
    place in the queue, what its log's function holds apart (PluginLogger's
    holds the log's shared pointer, which std::function keeps in an allocation
    of its own; counted as large as the function itself), and its text's
    allocation (a count, a size, and the bytes with their end rounded up to
    four), which an empty text does not have. */
size_t costOf (const juce::String& text)
{
    return Queue::costOf ({ sizeof (LogLineWriter::Log), text.isEmpty() ? 0 : 2 * sizeof (size_t) + text.getNumBytesAsUTF8() + 4 });
}

struct Lines
{
    // A forked child has no writer thread: what waited is the parent's to write.
    void afterFork()
    {
        // Let go of outside the lock, by the next line handed over: letting go
        // of a log may close it.
        auto parents = queue.afterFork();
        std::move (parents.begin(), parents.end(), std::back_inserter (theParents));
        leftOut = 0;
    }

    Queue queue;
    Queue::Lines theParents;
    juce::uint64 leftOut = 0; // since the last line queued
};

using SharedLines = cvb::ForkSafe<Lines>;

// Never destroyed: lines said as static objects go are still written.
SharedLines& lines()
{
    static auto* const made = new SharedLines();
    return *made;
}

juce::String leftOutMark (juce::uint64 count)
{
    return "[" + juce::String (count) + (count == 1 ? " line was" : " lines were") + " left out here, past the "
         + juce::String (LogLineWriter::maxWaitingBytes / 1024) + " KiB that may wait for the log]";
}

void runWriter (SharedLines& shared)
{
    for (;;)
    {
        shared.unlocked().queue.awaitWork();
        auto line = shared.locked()->queue.take();
        if (! line)
            continue;

        if (line->leftOutBefore > 0)
            line->log (leftOutMark (line->leftOutBefore));
        line->log (line->text);

        juce::uint64 leftOutAfter = 0;
        {
            auto l = shared.locked();
            l->queue.written();
            if (l->queue.isEmpty())
                leftOutAfter = std::exchange (l->leftOut, 0);
        }

        // Lines were left out while this one waited, and none came after them.
        if (leftOutAfter > 0)
            line->log (leftOutMark (leftOutAfter));
    }
}
} // namespace

juce::uint64 LogLineWriter::write (Log log, const juce::String& line)
{
    // Let go of after the lock, whatever becomes of them.
    const auto cost = costOf (line);
    Line given { std::move (log), line };
    Queue::Lines theParents;

    auto& shared = lines();
    auto l = shared.locked();
    std::swap (theParents, l->theParents);

    // No thread to be had, or past the bound: the line is left out, and counted.
    if (! l->queue.hasWriter ("LogLineWriter", [&shared] { runWriter (shared); })
        || (! l->queue.isEmpty() && l->queue.waitingBytes() + cost > maxWaitingBytes))
    {
        ++l->leftOut;
        return 0;
    }

    given.leftOutBefore = std::exchange (l->leftOut, 0);
    return l->queue.handOver (std::move (given), cost);
}

bool LogLineWriter::waitFor (juce::uint64 place, int maxWaitMs)
{
    auto l = lines().locked();
    return l->queue.waitFor (l.held, place, maxWaitMs);
}

} // namespace cmn
