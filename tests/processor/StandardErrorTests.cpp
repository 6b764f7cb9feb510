// The program's lines on standard error: they reach the stream in order, and
// no stream that takes nothing holds up whoever wrote them, nor an end.

#include "AllocationCounter.h"
#include "ForkedChild.h"
#include "FullPipe.h"
#include "StandardErrorCapture.h"
#include "TestHelpers.h"
#include "processor/PluginLogger.h"
#include "processor/StandardError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using cmn::StandardError;

TEST (StandardError, LinesReachTheStreamInTheOrderWritten)
{
    testhelpers::StandardErrorCapture captured;
    StandardError::write ("first");
    // With no log open, the process's logger writes here, never through JUCE's blocking fallback.
    juce::Logger::setCurrentLogger (&cmn::PluginLogger::logger());
    juce::Logger::writeToLog ("through JUCE's logger");
    juce::Logger::setCurrentLogger (nullptr);
    StandardError::write ("last");
    EXPECT_TRUE (StandardError::flushWithin (testhelpers::scaledMs (5000)));
    EXPECT_EQ (captured.text(), "first\nthrough JUCE's logger\nlast\n");
}

// A stream whose reader stays but reads nothing (a pager, a stalled log
// collector, a terminal paused with Ctrl-S): a line is handed over at once, an
// end waits for it no longer than it chose and learns that it was not written,
// and a watchdog's last words wait no longer than their short bound. The
// stream's flags, which the terminal and other programs share, stay as they were.
TEST (StandardError, AStreamThatTakesNothingHoldsNobodyUp)
{
    const auto [child, found] = testhelpers::runInForkedChildTelling ([]
    {
        const testhelpers::FullPipe full;
        full.becomeStandardError();
        const auto flagsBefore = ::fcntl (STDERR_FILENO, F_GETFL);
        const auto ms = [] (auto since) { return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - since).count(); };
        std::string told;

        // The first write starts the writer's thread: in a child forked in the
        // thread sanitizer's build that costs the calling thread 15 to 50 ms of
        // processor time (memory copied page by page as the child first touches
        // it), which a loaded machine stretches past 100 ms. The bound grows with
        // the build's slowness, as the others here do.
        auto began = std::chrono::steady_clock::now();
        StandardError::write ("a line nobody reads");
        StandardError::write ("and another");
        told += "write " + std::string (ms (began) < testhelpers::scaledMs (100) ? "returned at once" : "waited") + ";";

        began = std::chrono::steady_clock::now();
        const auto flushed = StandardError::flushWithin (200);
        const auto tookMs = ms (began);
        told += std::string ("flush ") + (flushed ? "said written" : "gave up") + (tookMs >= 200 && tookMs < 2000 ? " in its bound" : " out of its bound") + ";";

        began = std::chrono::steady_clock::now();
        StandardError::writeLastWords ("the watchdog's line");
        told += "last words " + std::string (ms (began) < StandardError::lastWordsWaitMs + testhelpers::scaledMs (100) ? "in their bound" : "waited") + ";";

        told += ::fcntl (STDERR_FILENO, F_GETFL) == flagsBefore ? "flags kept" : "flags changed";
        return told;
    }, testhelpers::scaledMs (20000));

    ASSERT_TRUE (child.finished) << "a write held the process up";
    EXPECT_EQ (child.exitCode, 0);
    EXPECT_EQ (found, "write returned at once;flush gave up in its bound;last words in their bound;flags kept");
}

// A line waiting for the stream counts what it holds, not its text alone: a
// great many empty lines written to a stream that takes nothing keep no more
// lines, and take no more of the heap, than the bound allows (these grew the
// heap by 0.85 MB when only their text was counted), and those kept reach the
// stream once its reader reads again.
TEST (StandardError, EmptyLinesWaitingForAStreamThatTakesNothingKeepWithinItsBound)
{
    constexpr int written = 20000;
    const auto [child, found] = testhelpers::runInForkedChildTelling ([]
    {
        testhelpers::FullPipe full;
        full.becomeStandardError();
        StandardError::write ("the first line"); // the writer's, which the stream holds from then on
        const auto before = testhelpers::heapInUse();
        for (int i = 0; i < written; ++i)
            StandardError::write ({});
        const auto after = testhelpers::heapInUse();

        std::string reached;
        std::thread reader ([&reached, readEnd = ::dup (full.readEnd())] { reached = testhelpers::readToEnd (readEnd); });
        const auto flushed = StandardError::flushWithin (testhelpers::scaledMs (5000));
        const auto devNull = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2 (devNull, STDERR_FILENO);
        ::close (devNull);
        full.closeWriteEnd();
        reader.join();

        // What filled the pipe first is zeros.
        reached.erase (0, reached.find_first_not_of ('\0'));
        const auto kept = std::count (reached.begin(), reached.end(), '\n') - 1;
        const auto grew = before && after ? std::to_string ((long long) *after - (long long) *before) : "-";
        return std::string (flushed ? "flushed" : "not flushed") + (reached.starts_with ("the first line\n") ? " first " : " no first ")
             + std::to_string (kept) + " " + grew;
    }, testhelpers::scaledMs (20000));

    ASSERT_TRUE (child.finished) << "a write held the process up";
    EXPECT_EQ (child.exitCode, 0);
    long long kept = -1;
    char grew[32] = {};
    ASSERT_EQ (std::sscanf (found.c_str(), "flushed first %lld %31s", &kept, grew), 2) << found;

    // Each line kept held at least its string while it waited.
    EXPECT_GT (kept, 0);
    EXPECT_LE (kept, (long long) (StandardError::maxWaitingBytes / sizeof (std::string)));
    if (std::string (grew) != "-")
    {
        EXPECT_LE (std::stoll (grew), (long long) StandardError::maxWaitingBytes) << kept << " lines kept";
    }
}

// What is kept for the run's log stops at its bound, whole lines in order, and
// ends with how many lines it left out; a line short enough to fit after the
// first that did not is left out too, so no gap lies between kept lines.
// Standard error itself gets every line.
TEST (StandardError, WhatIsKeptForTheLogTellsHowManyLinesItLeftOut)
{
    testhelpers::StandardErrorCapture captured;
    const auto longLine = [] (int i) { return juce::String (i).paddedLeft ('0', 4) + juce::String::repeatedString ("x", 95); };
    constexpr size_t longLineBytes = 100; // with its newline
    constexpr int longLines = 1000;

    StandardError::keepForTheLog();
    for (int i = 0; i < longLines; ++i)
        StandardError::write (longLine (i));
    StandardError::write ("short");
    const auto kept = StandardError::takeKeptForTheLog();
    StandardError::write ("after the log opened");

    const auto whole = (int) (StandardError::maxKeptBytes / longLineBytes);
    ASSERT_EQ (kept.size(), whole + 1);
    for (int i = 0; i < whole; ++i)
        ASSERT_EQ (kept[i], longLine (i)) << "line " << i;
    EXPECT_EQ (kept[whole], "[" + juce::String (longLines + 1 - whole) + " more lines were said on standard error, past the 64 KiB kept for the log]");
    EXPECT_TRUE (StandardError::takeKeptForTheLog().isEmpty()) << "nothing kept, nor counted, once taken";

    const auto text = juce::String (captured.text());
    EXPECT_TRUE (text.startsWith (longLine (0) + "\n"));
    EXPECT_TRUE (text.endsWith ("\n" + longLine (longLines - 1) + "\nshort\nafter the log opened\n"));
    EXPECT_EQ (text.length(), (int) (longLines * longLineBytes) + 6 + 21);
}
