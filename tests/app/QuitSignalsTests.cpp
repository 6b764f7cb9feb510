#include "ForkedChild.h"
#include "ScopedLimits.h"
#include "TestHelpers.h"
#include "app/QuitSignals.h"
#include "app/StndlPluginApp.h"
#include "app/StndlProperties.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using cmn::QuitSignals;

namespace
{
bool hasDisposition (int signal, void (*handler) (int))
{
    struct sigaction action {};
    return ::sigaction (signal, nullptr, &action) == 0 && action.sa_handler == handler;
}

bool isDefault (int signal) { return hasDisposition (signal, SIG_DFL); }
} // namespace

// Each signal that asks the program to end reaches the message thread, also
// when it lands on another thread; a wait that blocks the message thread can
// take it first, and the message thread then never hears of it. Once the object
// goes, the signals are handled as before.
TEST (QuitSignals, EachSignalReachesTheMessageThreadOnce)
{
    const testhelpers::ScopedSignalDisposition defaults[] { { SIGINT, SIG_DFL }, { SIGTERM, SIG_DFL }, { SIGHUP, SIG_DFL } };

    {
        std::vector<int> heard;
        QuitSignals signals ([&] (int signal)
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            heard.push_back (signal);
        });

        for (const auto signal : QuitSignals::handledSignals)
        {
            SCOPED_TRACE (QuitSignals::nameOf (signal).toStdString());
            heard.clear();
            std::thread ([signal] { ::kill (::getpid(), signal); }).join();
            EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! heard.empty(); }, 1000));
            EXPECT_EQ (heard, std::vector<int> { signal });
        }

        heard.clear();
        ::kill (::getpid(), SIGTERM);
        pollfd pending { signals.getPendingFd(), POLLIN, 0 };
        EXPECT_EQ (::poll (&pending, 1, 1000), 1);
        EXPECT_EQ (QuitSignals::nameOf (signals.takePending()), "SIGTERM");
        EXPECT_EQ (signals.takePending(), 0);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_TRUE (heard.empty());
    }

    for (const auto signal : QuitSignals::handledSignals)
        EXPECT_TRUE (isDefault (signal)) << QuitSignals::nameOf (signal);
}

// A program started to outlive a closed terminal (nohup, which ignores SIGHUP)
// keeps running when it closes: a signal ignored before the object is made stays
// ignored and never reaches the pipe; the others are taken as usual.
TEST (QuitSignals, ASignalIgnoredBeforeStaysIgnored)
{
    const testhelpers::ScopedSignalDisposition ignored (SIGHUP, SIG_IGN);
    const testhelpers::ScopedSignalDisposition terminate (SIGTERM, SIG_DFL);

    {
        QuitSignals signals ([] (int) {});
        EXPECT_TRUE (hasDisposition (SIGHUP, SIG_IGN));

        ::kill (::getpid(), SIGHUP);
        ::kill (::getpid(), SIGTERM);
        pollfd pending { signals.getPendingFd(), POLLIN, 0 };
        EXPECT_EQ (::poll (&pending, 1, 1000), 1);
        EXPECT_EQ (QuitSignals::nameOf (signals.takePending()), "SIGTERM");
    }

    EXPECT_TRUE (hasDisposition (SIGHUP, SIG_IGN));
}

// The programs started from a process set up as main (a link opened in the
// browser, say) meet the file-size limit as programs do: SIGXFSZ is not
// ignored in them.
TEST (QuitSignals, AProgramStartedFromThePreparedProcessHasTheFileSizeSignalAsUsual)
{
    const testhelpers::ScopedSignalDisposition restore (SIGXFSZ, SIG_DFL);
    QuitSignals::prepareProcess();

    // Started as the program starts others (posix_spawn); it prints what it ignores.
    int out[2];
    ASSERT_EQ (::pipe2 (out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t toPipe;
    posix_spawn_file_actions_init (&toPipe);
    posix_spawn_file_actions_adddup2 (&toPipe, out[1], STDOUT_FILENO);
    char* argv[] = { (char*) "cat", (char*) "/proc/self/status", nullptr };
    pid_t pid = 0;
    const auto started = ::posix_spawnp (&pid, argv[0], &toPipe, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy (&toPipe);
    ::close (out[1]);
    const juce::String status (testhelpers::readToEnd (out[0]));
    if (started)
        ::waitpid (pid, nullptr, 0);

    ASSERT_TRUE (started);
    const auto ignored = status.fromFirstOccurrenceOf ("SigIgn:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    ASSERT_TRUE (ignored.isNotEmpty()) << status;
    EXPECT_EQ (ignored.getHexValue64() & (juce::int64 { 1 } << (SIGXFSZ - 1)), 0) << ignored;
}

// A save past the file-size limit (RLIMIT_FSIZE) in a process set up as main
// sets it up: the process is not killed; the save fails with the system's
// reason, told as a full disk is; the file keeps its bytes and nothing is left
// beside it; the change stays in memory and is saved once the limit allows it.
TEST (QuitSignals, ASavePastTheFileSizeLimitFailsAndIsTold)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Corvane");
    const auto options = cmn::StndlProperties::makeOptions ("Corvane-MudHowl");
    const auto target = cmn::StndlProperties::userFileFor (options);
    ASSERT_EQ (target.getParentDirectory(), folder);
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    const juce::String original ("<PROPERTIES><VALUE name=\"filterState\" val=\"OLD\"/></PROPERTIES>\n");
    ASSERT_TRUE (target.replaceWithText (original));
    juce::MemoryBlock originalBytes;
    ASSERT_TRUE (target.loadFileAsData (originalBytes));

    // What the child found, handed back through a pipe (which the limit does not touch).
    int report[2];
    ASSERT_EQ (::pipe (report), 0);

    const auto child = testhelpers::runInForkedChild ([&]
    {
        ::close (report[0]);
        juce::String found;
        testhelpers::LogCapture quiet;

        QuitSignals::prepareProcess();

        cmn::StndlProperties properties;
        std::vector<juce::Result> results;

        {
            const testhelpers::ScopedResourceLimit limit (RLIMIT_FSIZE, 4096);

            properties.open (options, folder.getChildFile ("no_common"));
            properties.onWritten = [&] (const juce::Result& r) { results.push_back (r); };
            properties.getUserSettings()->setValue ("filterState", juce::String::repeatedString ("N", 8192));
            properties.saveIfNeeded();

            for (const auto& r : results)
                found << "told: " << (r.failed() ? cmn::StndlPluginApp::describeFailedSave (cmn::StndlPluginApp::propertiesContent, target, r, false)
                                                 : juce::String ("saved"))
                      << "\n";
            juce::MemoryBlock bytes;
            found << "identical: " << (target.loadFileAsData (bytes) && bytes == originalBytes ? "yes" : "no") << "\n";
            found << "files: " << folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size() << "\n";
        }

        results.clear();
        properties.saveIfNeeded();
        found << "later: " << (results.size() == 1 && results[0].wasOk() && target.loadFileAsString().contains (juce::String::repeatedString ("N", 8192))
                                   ? "saved" : "not saved")
              << "\n";

        const auto text = found.toStdString();
        [[maybe_unused]] const auto written = ::write (report[1], text.data(), text.size());
        ::close (report[1]);
    }, testhelpers::scaledMs (10000));

    ::close (report[1]);
    const auto found = testhelpers::readToEnd (report[0]);

    ASSERT_TRUE (child.finished);
    EXPECT_FALSE (child.signalled) << "ended by signal " << child.signal;
    EXPECT_EQ (child.exitCode, 0);
    EXPECT_EQ (found, "told: The audio device set-up and the pedal's state could not be saved to " + target.getFullPathName().toStdString()
                          + " (File too large). The file keeps what it held before, and saving is tried again after the next change.\n"
                          + "identical: yes\nfiles: 1\nlater: saved\n");
    folder.deleteRecursively();
}
