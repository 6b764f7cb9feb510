#include "processor/PluginLogger.h"

#include "ForkedChild.h"
#include "StandardErrorCapture.h"
#include "TestHelpers.h"
#include "processor/StandardError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <fcntl.h>
#include <unistd.h>
#include <limits>
#include <regex>
#include <vector>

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
    const auto descriptorsLeadingTo = [] (const juce::File& file)
    {
        int count = 0;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFilesAndDirectories))
            if (juce::File::isAbsolutePath (entry.getFile().getNativeLinkedTarget())
                && juce::File (entry.getFile().getNativeLinkedTarget()) == file)
                ++count;
        return count;
    };

    auto first = makeLogger();
    auto second = makeLogger();
    const juce::File logs[] { first->getLogFile(), second->getLogFile() };
    ASSERT_NE (logs[0], logs[1]);

    first.reset();
    second.reset();
    for (const auto& log : logs)
        EXPECT_EQ (descriptorsLeadingTo (log), 0) << log.getFullPathName();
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
