#include "processor/LogLineWriter.h"

#include "processor/ForkSafe.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <iterator>
#include <new>
#include <thread>
#include <utility>

#include <pthread.h>

namespace cmn
{
namespace
{
struct Line
{
    LogLineWriter::Log log;
    juce::String text;
    size_t bytes = 0;
    juce::uint64 leftOutBefore = 0; // lines left out just before this one
};

struct Lines
{
    // A forked child has no writer thread: what waited is the parent's to write.
    void afterFork()
    {
        // The parent's threads, which the child lacks, may have waited on them.
        new (&handed) std::condition_variable();
        new (&written) std::condition_variable();
        // Let go of outside the lock, by the next line handed over: letting go
        // of a log may close it.
        std::move (waiting.begin(), waiting.end(), std::back_inserter (theParents));
        waiting.clear();
        waitingBytes = 0;
        handedOver = done = leftOut = 0;
        writerStarted = false;
    }

    std::condition_variable handed, written;
    std::deque<Line> waiting, theParents;
    size_t waitingBytes = 0;
    juce::uint64 handedOver = 0, done = 0; // lines queued, and those written
    juce::uint64 leftOut = 0;              // since the last line queued
    bool writerStarted = false;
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
    ::pthread_setname_np (::pthread_self(), "LogLineWriter");

    // The quit signals are the main thread's to take.
    sigset_t all;
    ::sigfillset (&all);
    ::pthread_sigmask (SIG_BLOCK, &all, nullptr);

    for (;;)
    {
        Line line;
        {
            auto l = shared.locked();
            l->handed.wait (l.held, [&] { return ! l->waiting.empty(); });
            line = std::move (l->waiting.front());
            l->waiting.pop_front();
            l->waitingBytes -= line.bytes;
        }

        if (line.leftOutBefore > 0)
            line.log (leftOutMark (line.leftOutBefore));
        line.log (line.text);

        juce::uint64 leftOutAfter = 0;
        {
            auto l = shared.locked();
            ++l->done;
            l->written.notify_all();
            if (l->waiting.empty())
                leftOutAfter = std::exchange (l->leftOut, 0);
        }

        // Lines were left out while this one waited, and none came after them.
        if (leftOutAfter > 0)
            line.log (leftOutMark (leftOutAfter));
    }
}

/** True once this process has a writer thread. Called with the lock held. */
bool hasWriter (SharedLines& shared, Lines& l)
{
    if (! l.writerStarted)
    {
        try
        {
            std::thread ([&shared] { runWriter (shared); }).detach();
            l.writerStarted = true;
        }
        catch (...)
        {
            // No thread to be had: the line is left out, and counted.
        }
    }
    return l.writerStarted;
}
} // namespace

juce::uint64 LogLineWriter::write (Log log, const juce::String& line)
{
    // Let go of after the lock, whatever becomes of them.
    Line given { std::move (log), line, line.getNumBytesAsUTF8() + 1 };
    std::deque<Line> theParents;

    auto& shared = lines();
    auto l = shared.locked();
    std::swap (theParents, l->theParents);

    if (! hasWriter (shared, *l) || (! l->waiting.empty() && l->waitingBytes + given.bytes > maxWaitingBytes))
    {
        ++l->leftOut;
        return 0;
    }

    given.leftOutBefore = std::exchange (l->leftOut, 0);
    l->waitingBytes += given.bytes;
    l->waiting.push_back (std::move (given));
    l->handed.notify_one();
    return ++l->handedOver;
}

bool LogLineWriter::waitFor (juce::uint64 place, int maxWaitMs)
{
    auto l = lines().locked();
    return l->written.wait_for (l.held, std::chrono::milliseconds (juce::jmax (0, maxWaitMs)), [&] { return l->done >= place; });
}

} // namespace cmn
