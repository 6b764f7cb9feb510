#include "processor/PluginLogger.h"

#include "AllocationCounter.h"
#include "ForkedChild.h"
#include "FullPipe.h"
#include "StandardErrorCapture.h"
#include "TestHelpers.h"
#include "processor/LogLineWriter.h"
#include "processor/StandardError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <limits>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using cmn::PluginLogger;

namespace
{
constexpr const char* prefix = "Corvane-MudHowl_log_";

class PluginLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("logs");
        folder.createDirectory();
    }

    void TearDown() override
    {
        juce::Logger::setCurrentLogger (nullptr);
        folder.deleteRecursively();
    }

    std::unique_ptr<PluginLogger> makeLogger()
    {
        return std::make_unique<PluginLogger> (folder.getFullPathName(), prefix, ".log", 50,
                                               [this] (const juce::File& f) { reported.add (f); });
    }

    juce::File makeFile (const juce::String& name, const juce::String& text, int ageSeconds)
    {
        auto f = folder.getChildFile (name);
        f.replaceWithText (text);
        f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (ageSeconds));
        return f;
    }

    juce::File folder;
    juce::Array<juce::File> reported;
};

/** The descriptors of this process that lead to file. */
std::vector<int> descriptorsLeadingTo (const juce::File& file)
{
    std::vector<int> found;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFilesAndDirectories))
        if (const auto target = entry.getFile().getNativeLinkedTarget(); juce::File::isAbsolutePath (target) && juce::File (target) == file)
            found.push_back (entry.getFile().getFileName().getIntValue());
    return found;
}
} // namespace

TEST_F (PluginLoggerTest, DefaultLocationIsTheMakersLogsFolder)
{
    EXPECT_EQ (PluginLogger::getDefaultLogFolder(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Corvane/logs"));
    EXPECT_EQ (PluginLogger::getDefaultFileNamePrefix(), prefix);
}

TEST_F (PluginLoggerTest, LogIsNamedAndHeadedAndClosedGracefully)
{
    auto logger = makeLogger();
    const auto file = logger->getLogFile();

    EXPECT_EQ (file.getParentDirectory(), folder);
    EXPECT_TRUE (std::regex_match (file.getFileName().toStdString(),
                                   std::regex ("Corvane-MudHowl_log_\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}\\.log")))
        << file.getFileName();

    PluginLogger::writeHeader ("Corvane-MudHowl", "1.0.0", "Standalone", 0.0, 0);
    juce::Logger::writeToLog ("Prepare To Play: SR = 48000, SPB = 256");
    logger.reset();
    juce::Logger::writeToLog ("after the end");

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("\r\n**********************************************************\r\n"
                                  "This log file is currently being written to...\r\nLog started: "));
    EXPECT_TRUE (text.contains ("Version: Corvane-MudHowl 1.0.0\n"));
    EXPECT_TRUE (text.contains ("\nBuild: "));
    EXPECT_TRUE (text.contains (" on " + juce::String (juce::SystemStats::getNumCpus()) + " Core, "));
    EXPECT_TRUE (text.contains ("\nSystem: "));
    EXPECT_TRUE (text.contains ("\nPlugin Info: Standalone running in Unknown running at sample rate 0.0 kHz with block size 0\n"));
    EXPECT_TRUE (text.contains ("Prepare To Play: SR = 48000, SPB = 256\r\n"));
    EXPECT_TRUE (text.endsWith ("Exiting gracefully...\r\n"));
    EXPECT_FALSE (text.contains ("after the end"));
}

TEST_F (PluginLoggerTest, HeaderLinesInOrder)
{
    const auto header = PluginLogger::createHeader ("Corvane-MudHowl", "1.0.0", "Standalone", 44100.0, 512);
    auto lines = juce::StringArray::fromLines (header);
    lines.removeEmptyStrings();

    ASSERT_EQ (lines.size(), 4);
    EXPECT_TRUE (lines[0] == "Version: Corvane-MudHowl 1.0.0");
    EXPECT_TRUE (lines[1].startsWith ("Build: ") && lines[1].contains (" with "));
    EXPECT_TRUE (lines[2].startsWith ("System: ") && lines[2].contains (" (64-bit) on "));
    EXPECT_TRUE (lines[3].endsWith ("running at sample rate 44.1 kHz with block size 512"));
    EXPECT_TRUE (header.endsWith ("\n"));
}

TEST_F (PluginLoggerTest, PrunesOnlyThisProductsOldestLogs)
{
    for (int i = 0; i < 60; ++i)
        makeFile (prefix + juce::String (i) + ".log", "ok", 1000 + i * 10);

    const auto foreign = makeFile ("other-program.log", "Plugin crashing!!!", 100000);
    const auto notALog = makeFile (juce::String (prefix) + "notes.txt", "", 100000);

    auto logger = makeLogger();

    for (int i = 0; i < 60; ++i)
        EXPECT_EQ (folder.getChildFile (prefix + juce::String (i) + ".log").exists(), i < 50) << i;

    EXPECT_TRUE (foreign.existsAsFile());
    EXPECT_TRUE (notALog.existsAsFile());
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, prefix + juce::String ("*.log")), 51);
}

TEST_F (PluginLoggerTest, CrashLogsAreReportedAndMarkedOnce)
{
    const auto crashed = makeFile (juce::String (prefix) + "a.log", "line\r\nPlugin crashing!!!\r\n", 30);
    const auto examined = makeFile (juce::String (prefix) + "b.log",
                                    "Plugin crashing!!!\r\nThe crash in this log file is now being examined!", 20);
    const auto graceful = makeFile (juce::String (prefix) + "c.log", "Exiting gracefully...\r\n", 10);
    const auto foreign = makeFile ("someone-else.log", "Plugin crashing!!!\r\n", 5);

    const auto examinedBefore = examined.loadFileAsString();
    const auto gracefulBefore = graceful.loadFileAsString();

    makeLogger().reset();

    ASSERT_EQ (reported.size(), 1);
    EXPECT_EQ (reported[0], crashed);
    EXPECT_EQ (crashed.loadFileAsString(),
               "line\r\nPlugin crashing!!!\r\nThe crash in this log file is now being examined!");
    EXPECT_EQ (examined.loadFileAsString(), examinedBefore);
    EXPECT_EQ (graceful.loadFileAsString(), gracefulBefore);
    EXPECT_EQ (foreign.loadFileAsString(), "Plugin crashing!!!\r\n");

    makeLogger().reset();
    EXPECT_EQ (reported.size(), 1);
}

TEST_F (PluginLoggerTest, MissingFolderIsCreatedWithTheLog)
{
    folder.deleteRecursively();
    auto logger = makeLogger();
    EXPECT_TRUE (logger->getLogFile().existsAsFile());
    EXPECT_TRUE (reported.isEmpty());
}

// The log is made once, at the start, and held open: after its folder was
// reset (moved away, and made anew, as a reset of the settings does), its
// lines still go to the file it made, and no log is made anew in the new
// folder by its name.
TEST_F (PluginLoggerTest, ItsLinesGoToTheLogItMadeWhateverBecomesOfItsFolder)
{
    auto logger = makeLogger();
    const auto name = logger->getLogFile().getFileName();
    juce::Logger::writeToLog ("before the reset");

    const auto moved = folder.getSiblingFile (folder.getFileName() + "-moved");
    ASSERT_TRUE (folder.moveFileTo (moved));
    ASSERT_TRUE (folder.createDirectory());
    juce::Logger::writeToLog ("after the reset");
    logger.reset();

    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    const auto text = moved.getChildFile (name).loadFileAsString();
    EXPECT_TRUE (text.contains ("before the reset\r\nafter the reset\r\nExiting gracefully...\r\n")) << text;
    moved.deleteRecursively();
}

// A logger made while another lives takes the crash report over from it: the
// descriptor the first kept for its report is closed then, and once both have
// gone no descriptor of the process leads to either log.
TEST_F (PluginLoggerTest, NoDescriptorOfALogOutlivesTheLoggers)
{
    auto first = makeLogger();
    auto second = makeLogger();
    const juce::File logs[] { first->getLogFile(), second->getLogFile() };
    ASSERT_NE (logs[0], logs[1]);

    first.reset();
    second.reset();
    for (const auto& log : logs)
        EXPECT_TRUE (descriptorsLeadingTo (log).empty()) << log.getFullPathName();
}

TEST_F (PluginLoggerTest, FatalSignalLeavesTheCrashReportInTheLog)
{
    for (const int sig : { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS })
    {
        SCOPED_TRACE (sig);
        folder.deleteRecursively();

        const auto result = testhelpers::runInForkedChild ([this, sig] {
            PluginLogger logger (folder.getFullPathName(), prefix, ".log", 50, [] (const juce::File&) {});
            juce::Logger::writeToLog ("before the crash");
            ::raise (sig);
        });

        ASSERT_TRUE (result.finished);
        EXPECT_TRUE (result.signalled);
        EXPECT_EQ (result.signal, SIGKILL);

        const auto logs = folder.findChildFiles (juce::File::findFiles, false, "*.log");
        ASSERT_EQ (logs.size(), 1);
        const auto text = logs[0].loadFileAsString();

        const auto start = text.indexOf ("before the crash\r\nInterrupt signal received!\r\nStack Trace:\r\n");
        ASSERT_GE (start, 0) << text;
        const auto trace = text.fromFirstOccurrenceOf ("Stack Trace:\r\n", false, false)
                               .upToLastOccurrenceOf ("Plugin crashing!!!", false, false);
        EXPECT_GE (juce::StringArray::fromLines (trace.trim()).size(), 3) << trace;
        EXPECT_TRUE (trace.contains ("MudHowlTests")) << trace;
        EXPECT_TRUE (text.endsWith ("\r\nPlugin crashing!!!\r\n"));
    }
}

namespace
{
/** Recurses until the stack runs out (the depth is never reached). */
int deepen (int depth)
{
    volatile char pad[4096];
    pad[0] = (char) depth;
    return depth > 0 ? deepen (depth - 1) + pad[0] : 0;
}
} // namespace

TEST_F (PluginLoggerTest, AStackOverflowLeavesTheCrashReportToo)
{
    const auto result = testhelpers::runInForkedChild ([this] {
        PluginLogger logger (folder.getFullPathName(), prefix, ".log", 50, [] (const juce::File&) {});
        juce::Logger::writeToLog ("before the overflow");
        deepen (std::numeric_limits<int>::max());
    });

    ASSERT_TRUE (result.finished);
    EXPECT_EQ (result.signal, SIGKILL) << "the handler ends the process";

    const auto logs = folder.findChildFiles (juce::File::findFiles, false, "*.log");
    ASSERT_EQ (logs.size(), 1);
    const auto text = logs[0].loadFileAsString();
    EXPECT_TRUE (text.contains ("before the overflow\r\nInterrupt signal received!\r\nStack Trace:\r\n")) << text;
    EXPECT_TRUE (text.endsWith ("\r\nPlugin crashing!!!\r\n"));
}

TEST_F (PluginLoggerTest, CrashWithoutAnOpenLogGoesToStandardError)
{
    const auto errFile = folder.getChildFile ("stderr.txt");

    const auto result = testhelpers::runInForkedChild ([this, errFile] {
        {
            PluginLogger logger (folder.getFullPathName(), prefix, ".log", 50, [] (const juce::File&) {});
        }
        const auto fd = ::open (errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2 (fd, STDERR_FILENO);
        ::raise (SIGSEGV);
    });

    ASSERT_TRUE (result.finished);
    EXPECT_EQ (result.signal, SIGKILL);

    const auto err = errFile.loadFileAsString();
    EXPECT_TRUE (err.startsWith ("Interrupt signal received!\r\nStack Trace:\r\n")) << err;
    EXPECT_TRUE (err.endsWith ("Plugin crashing!!!\r\n"));

    const auto logs = folder.findChildFiles (juce::File::findFiles, false, "*.log");
    ASSERT_EQ (logs.size(), 1);
    EXPECT_FALSE (logs[0].loadFileAsString().contains ("Interrupt signal received!"));
}

// What the run said on standard error before its log opened (a wait for another
// copy, a line of JUCE's logger) is kept in the log once it opens; what is said
// after goes to the log itself, and nothing is kept twice.
TEST_F (PluginLoggerTest, TheLogKeepsWhatTheRunSaidBeforeItOpened)
{
    const auto [child, found] = testhelpers::runInForkedChildTelling ([this]
    {
        cmn::StandardError::keepForTheLog();
        cmn::StandardError::write ("Waiting for the other copy to quit...");
        juce::Logger::setCurrentLogger (&PluginLogger::logger());
        juce::Logger::writeToLog ("a line of JUCE's logger");

        auto logger = makeLogger();
        juce::Logger::writeToLog ("after the log opened");
        const auto first = logger->getLogFile();
        logger.reset();
        auto second = makeLogger();
        const auto secondFile = second->getLogFile();
        second.reset();
        cmn::StandardError::flushWithin (1000);
        return (first.loadFileAsString() + "|" + secondFile.loadFileAsString()).toStdString();
    }, testhelpers::scaledMs (10000));

    ASSERT_TRUE (child.finished);
    const auto text = juce::String (found);
    const auto firstLog = text.upToFirstOccurrenceOf ("|", false, false), secondLog = text.fromFirstOccurrenceOf ("|", false, false);
    EXPECT_TRUE (firstLog.contains ("Log started: ")) << firstLog;
    EXPECT_TRUE (firstLog.contains ("Said on standard error before this log began:\r\nWaiting for the other copy to quit...\r\n"
                                    "a line of JUCE's logger\r\n")) << firstLog;
    EXPECT_TRUE (firstLog.contains ("after the log opened\r\nExiting gracefully...")) << firstLog;
    EXPECT_FALSE (secondLog.contains ("before this log began")) << secondLog;
}

// Any thread may log while the message thread opens and closes the run's log:
// each line goes whole to one log or to standard error, never to a logger that
// went (which the sanitizers' builds also see as a race or a use after its end),
// and none is lost or told twice.
TEST_F (PluginLoggerTest, AnyThreadLogsWhileTheLogOpensAndCloses)
{
    testhelpers::StandardErrorCapture standardError;
    // As main sets it before any thread starts.
    juce::Logger::setCurrentLogger (&PluginLogger::logger());
    constexpr int written = 3000;
    std::atomic<bool> done { false };
    std::thread other ([&]
    {
        // Spread over many opens and closes.
        for (int i = 0; i < written; ++i)
        {
            juce::Logger::writeToLog ("line " + juce::String (i) + " from another thread");
            if (i % 10 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
        done = true;
    });

    // Fewer than the logs kept (50), so that no log with lines in it is pruned.
    for (int round = 0; round < 45 && ! done; ++round)
    {
        auto logger = makeLogger();
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    other.join();
    EXPECT_FALSE (PluginLogger::isLogOpen());

    auto text = juce::String (standardError.text());
    for (const auto& log : folder.findChildFiles (juce::File::findFiles, false, "*.log"))
        text << log.loadFileAsString();

    const std::regex wholeLine ("line ([0-9]+) from another thread\r?");
    std::vector<int> seen (written, 0);
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        if (! line.contains ("another thread") && ! line.startsWith ("line "))
            continue;
        std::smatch found;
        const auto s = line.toStdString();
        ASSERT_TRUE (std::regex_match (s, found, wholeLine)) << "not a whole line: " << s;
        const auto i = std::stoi (found[1]);
        ASSERT_LT (i, written);
        ++seen[(size_t) i];
    }
    for (int i = 0; i < written; ++i)
        ASSERT_EQ (seen[(size_t) i], 1) << "line " << i;
}

namespace
{
/** A run's log held by a thread in a write that does not end, as one to a
    disk that hangs: the log's descriptors lead into a pipe filled to the brim,
    and a line written there waits, holding the log's lock, until letGo(). */
class HeldLog
{
public:
    explicit HeldLog (std::unique_ptr<PluginLogger> made) : logger (std::move (made))
    {
        for (const auto fd : descriptorsLeadingTo (logger->getLogFile()))
            ::dup3 (pipe.writeEnd(), fd, O_CLOEXEC);
        pipe.closeWriteEnd();
        holder = std::thread ([] { juce::Logger::writeToLog ("a line held in its write"); });
    }

    ~HeldLog() { letGo(); }

    /** Reads the pipe while the logger goes, and returns the lines written to
        the log after its filling, once every descriptor of the log has closed
        (every line handed over written). */
    juce::StringArray letGo()
    {
        if (logger == nullptr)
            return {};

        std::string text;
        std::thread reader ([this, &text]
        {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (testhelpers::scaledMs (20000));
            char buffer[4096];
            for (pollfd readable { pipe.readEnd(), POLLIN, 0 }; std::chrono::steady_clock::now() < until;)
            {
                if (::poll (&readable, 1, 100) != 1)
                    continue;
                const auto n = ::read (pipe.readEnd(), buffer, sizeof (buffer));
                if (n <= 0)
                    break;
                text.append (buffer, (size_t) n);
            }
        });
        logger.reset();
        reader.join();
        holder.join();

        text.erase (std::remove (text.begin(), text.end(), '\0'), text.end());
        return juce::StringArray::fromLines (juce::String::fromUTF8 (text.data(), (int) text.size()));
    }

private:
    std::unique_ptr<PluginLogger> logger;
    testhelpers::FullPipe pipe;
    std::thread holder;
};

double msToWrite (const juce::String& line)
{
    const auto began = std::chrono::steady_clock::now();
    juce::Logger::writeToLog (line);
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - began).count();
}
} // namespace

// Lines said without waiting while another thread holds the log in a write
// that does not end reach the log, once it lets go, in the order they were
// said; those past the bytes that may wait for it are left out, and a line in
// their place says how many.
TEST_F (PluginLoggerTest, LinesSaidWithoutWaitingReachTheLogInOrder)
{
    struct Case
    {
        const char* name;
        int lines;
        int padding; // characters after each line's number
        bool someLeftOut;
    };
    const Case cases[] {
        { "short lines", 1000, 0, false },
        { "more than may wait", 200, 4000, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HeldLog held (makeLogger());
        {
            const PluginLogger::WithoutWaiting scope;
            for (int i = 0; i < c.lines; ++i)
                juce::Logger::writeToLog ("said " + juce::String (i) + " " + juce::String::repeatedString ("-", c.padding));
        }

        // A line is where it is due when it follows the one said before it, or
        // the mark of the lines left out after that one.
        int due = 0, misplaced = 0, arrived = 0, leftOut = 0;
        for (const auto& line : held.letGo())
        {
            if (line.startsWith ("said "))
            {
                const auto said = line.substring (5).getIntValue();
                misplaced += said != due ? 1 : 0;
                due = said + 1;
                ++arrived;
            }
            else if (line.startsWith ("[") && line.contains (" left out "))
            {
                const auto count = line.substring (1).getIntValue();
                due += count;
                leftOut += count;
            }
        }
        EXPECT_EQ (misplaced, 0) << "lines not where they were due, of " << arrived;
        EXPECT_EQ (arrived + leftOut, c.lines) << "lines lost unmarked";
        EXPECT_EQ (leftOut > 0, c.someLeftOut) << leftOut << " left out";
    }
}

// However many lines are said without waiting while the log is held, they
// take no thread each.
TEST_F (PluginLoggerTest, LinesSaidWithoutWaitingTakeNoThreadEach)
{
    const auto threads = [] { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); };
    HeldLog held (makeLogger());
    {
        const PluginLogger::WithoutWaiting scope;
        juce::Logger::writeToLog ("the first line");
        const auto before = threads();
        for (int i = 0; i < 300; ++i)
            juce::Logger::writeToLog ("line " + juce::String (i));
        EXPECT_LE (threads(), before);
    }
}

// A thread inside the scope waits for its first line, which the held log does
// not take, lineWaitMs and no longer, and from then on waits for no line at
// all, not even briefly: a hundred later lines together take less than half
// of that one wait, though the log takes none of them until it lets go. Not
// waited for is not left out: every one of them reaches the log then, in order.
TEST_F (PluginLoggerTest, OnceALineWasGivenUpTheLaterOnesAreNotWaitedFor)
{
    constexpr int later = 100;
    int said = 0;
    HeldLog held (makeLogger());
    {
        const PluginLogger::WithoutWaiting scope;
        const auto first = msToWrite ("the first line");
        EXPECT_GE (first, PluginLogger::lineWaitMs);
        EXPECT_LT (first, PluginLogger::lineWaitMs + testhelpers::scaledMs (100));

        // A line waited for at all, however briefly (for a bound of its own,
        // or until the first line is written), waits while the log is held:
        // once the lines so far have taken as long as all may, no more is said.
        const auto mayTake = testhelpers::scaledMs (PluginLogger::lineWaitMs / 2);
        double took = 0;
        for (; said < later && took < mayTake; ++said)
            took += msToWrite ("later " + juce::String (said));
        EXPECT_EQ (said, later) << "lines said in " << took << " ms";
        EXPECT_LT (took, mayTake) << "ms for " << said << " lines";
    }

    juce::StringArray reached, due;
    for (const auto& line : held.letGo())
        if (line.startsWith ("later "))
            reached.add (line);
    for (int i = 0; i < said; ++i)
        due.add ("later " + juce::String (i));
    EXPECT_EQ (reached.joinIntoString (", ").toStdString(), due.joinIntoString (", ").toStdString()) << "the lines that reached the log";
}

// A line waiting for a held log counts what it holds, not its text alone: a
// great many empty lines said without waiting keep no more lines, and take no
// more of the heap, than the bound allows (these grew the heap by 1.8 MB when
// only their text was counted), and the lines left out are counted in a line
// in their place.
TEST_F (PluginLoggerTest, EmptyLinesWaitingForTheLogKeepWithinItsBound)
{
    constexpr int said = 20000;
    std::optional<size_t> before, after;
    HeldLog held (makeLogger());
    {
        const PluginLogger::WithoutWaiting scope;
        juce::Logger::writeToLog ("the first line"); // not taken: no later line is waited for
        before = testhelpers::heapInUse();
        for (int i = 0; i < said; ++i)
            juce::Logger::writeToLog ({});
        after = testhelpers::heapInUse();
    }

    // The text ends with its last line's newline, after which fromLines finds an empty line more.
    const auto lines = held.letGo();
    int arrived = 0, leftOut = 0;
    for (int i = 0; i < lines.size() - 1; ++i)
    {
        if (lines[i].isEmpty())
            ++arrived;
        else if (lines[i].startsWith ("[") && lines[i].contains (" left out "))
            leftOut += lines[i].substring (1).getIntValue();
    }
    EXPECT_EQ (arrived + leftOut, said) << "lines lost unmarked";

    // Each line kept held at least its log's function and its text while it waited.
    constexpr auto leastHeld = sizeof (cmn::LogLineWriter::Log) + sizeof (juce::String);
    EXPECT_LE ((size_t) arrived, cmn::LogLineWriter::maxWaitingBytes / leastHeld) << leftOut << " left out";
    if (before && after)
    {
        EXPECT_LE (*after - std::min (*after, *before), cmn::LogLineWriter::maxWaitingBytes) << arrived << " lines kept";
    }
}
