#include "ForkedChild.h"
#include "FullPipe.h"
#include "ScopedLimits.h"
#include "TestHelpers.h"
#include "app/QuitSignals.h"
#include "app/StndlPluginApp.h"
#include "app/StndlProperties.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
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
/** What the message loop runs once the descriptor is readable; the loop
    itself is not run in a forked child, whose message queue is its parent's. */
void runTheLoopsCallback (int fd)
{
    pollfd readable { fd, POLLIN, 0 };
    if (::poll (&readable, 1, 1000) == 1)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

bool hasDisposition (int signal, void (*handler) (int))
{
    struct sigaction action {};
    return ::sigaction (signal, nullptr, &action) == 0 && action.sa_handler == handler;
}

} // namespace

// Each signal that asks the program to end reaches the message thread, also
// when it lands on another thread; a wait that blocks the message thread can
// take it first, and the message thread then never hears of it.
TEST (QuitSignals, EachSignalReachesTheMessageThreadOnce)
{
    const testhelpers::ScopedSignalDisposition defaults[] { { SIGINT, SIG_DFL }, { SIGTERM, SIG_DFL }, { SIGHUP, SIG_DFL } };

    std::vector<int> heard;
    QuitSignals signals ([&] (int signal)
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        heard.push_back (signal);
    });

#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer starts a thread of its own as the process starts
    // its first others; a signal that reaches that thread before it has
    // blocked them is never handed on. It is let start before any signal.
    std::thread ([] {}).join();
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
#endif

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

// From the first thing main does to the end of the process, a signal that asks
// the program to end never kills it: one that comes before the message loop
// runs waits for it; SIGINT is taken back from JUCE, which takes it as its
// message manager starts, and a Ctrl-C in between, held until then, reaches
// the program's handler rather than JUCE's; a thread made after that hears the
// signals as the main thread does; one that comes after the quit path ran ends
// nothing. The pipe stays open all along: a handler may write to it at any
// moment.
TEST (QuitSignals, ASignalAtAnyMomentOfTheProcessGoesTheQuitPathsWay)
{
    const auto [child, found] = testhelpers::runInForkedChildTelling ([]
    {
        std::string told;
        const auto note = [&] (const std::string& text) { told += text + ";"; };

        const testhelpers::ScopedSignalDisposition defaults[] { { SIGINT, SIG_DFL }, { SIGTERM, SIG_DFL }, { SIGHUP, SIG_DFL } };
        QuitSignals::hold();
        QuitSignals::prepareProcess();
        ::kill (::getpid(), SIGTERM);

        // What JUCE's message manager does as it starts, a Ctrl-C meanwhile, and main's answer to both.
        static std::atomic<bool> jucesFlag { false };
        testhelpers::ScopedSignalDisposition juces (SIGINT, [] (int) { jucesFlag = true; });
        ::kill (::getpid(), SIGINT);
        QuitSignals::prepareProcess();
        QuitSignals::release();

        int pendingFd = -1;
        {
            std::vector<int> heard;
            QuitSignals signals ([&] (int signal) { heard.push_back (signal); });
            pendingFd = signals.getPendingFd();
            runTheLoopsCallback (pendingFd);
            std::sort (heard.begin(), heard.end());
            std::string names;
            for (const auto signal : heard)
                names += " " + QuitSignals::nameOf (signal).toStdString();
            note ("before the loop:" + (heard.empty() ? std::string (" nothing") : names) + (jucesFlag ? ", JUCE's flag set" : ""));

            std::thread ([&]
            {
                sigset_t blocked;
                ::pthread_sigmask (SIG_BLOCK, nullptr, &blocked);
                for (const auto signal : QuitSignals::handledSignals)
                    if (::sigismember (&blocked, signal) == 1)
                        note ("blocked in a thread: " + QuitSignals::nameOf (signal).toStdString());
            }).join();

            heard.clear();
            ::kill (::getpid(), SIGINT);
            runTheLoopsCallback (pendingFd);
            note ("SIGINT: " + std::string (heard == std::vector<int> { SIGINT } && ! jucesFlag ? "ours" : "not ours"));
        }

        for (const auto signal : QuitSignals::handledSignals)
            ::kill (::getpid(), signal);
        note ("after the object: alive");
        note (::fcntl (pendingFd, F_GETFD) >= 0 ? "pipe open" : "pipe closed");

        // A pipe made before the fork is the parent's too: what waits in it goes with the child.
        for (char bytes[16]; ::read (pendingFd, bytes, sizeof (bytes)) > 0;) {}

        return told;
    }, testhelpers::scaledMs (10000));

    ASSERT_TRUE (child.finished);
    EXPECT_FALSE (child.signalled) << "ended by signal " << child.signal;
    EXPECT_EQ (child.exitCode, 0);
    EXPECT_EQ (found, "before the loop: SIGINT SIGTERM;SIGINT: ours;after the object: alive;pipe open;");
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

// A write past the file-size limit, or into a pipe whose reader is gone (a
// terminal closed under a standard stream), fails in a process set up as main,
// and the process goes on; the programs it starts (a link opened in the
// browser, say) meet both as programs do: neither signal is ignored in them.
TEST (QuitSignals, AWriteThatWouldKillFailsInsteadAndProgramsStartedGetTheSignalsAsUsual)
{
    const testhelpers::ScopedSignalDisposition restore[] { { SIGXFSZ, SIG_DFL }, { SIGPIPE, SIG_DFL } };
    QuitSignals::prepareProcess();

    int noReader[2];
    ASSERT_EQ (::pipe2 (noReader, O_CLOEXEC), 0);
    ::close (noReader[0]);
    errno = 0;
    EXPECT_EQ (::write (noReader[1], "x", 1), -1);
    EXPECT_EQ (errno, EPIPE);
    ::close (noReader[1]);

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

    for (const auto signal : { SIGXFSZ, SIGPIPE })
        EXPECT_EQ (ignored.getHexValue64() & (juce::int64 { 1 } << (signal - 1)), 0) << QuitSignals::nameOf (signal) << " in " << ignored;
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

    const auto [child, found] = testhelpers::runInForkedChildTelling ([&]
    {
        juce::String told;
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
                told << "told: " << (r.failed() ? cmn::StndlPluginApp::describeFailedSave (cmn::StndlPluginApp::propertiesContent, target, r, false)
                                                 : juce::String ("saved"))
                      << "\n";
            juce::MemoryBlock bytes;
            told << "identical: " << (target.loadFileAsData (bytes) && bytes == originalBytes ? "yes" : "no") << "\n";
            told << "files: " << folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size() << "\n";
        }

        results.clear();
        properties.saveIfNeeded();
        told << "later: " << (results.size() == 1 && results[0].wasOk() && target.loadFileAsString().contains (juce::String::repeatedString ("N", 8192))
                                   ? "saved" : "not saved")
              << "\n";

        return told.toStdString();
    }, testhelpers::scaledMs (10000));

    ASSERT_TRUE (child.finished);
    EXPECT_FALSE (child.signalled) << "ended by signal " << child.signal;
    EXPECT_EQ (child.exitCode, 0);
    EXPECT_EQ (found, "told: The audio device set-up and the pedal's state could not be saved to " + target.getFullPathName().toStdString()
                          + " (File too large). The file keeps what it held before, and saving is tried again after the next change.\n"
                          + "identical: yes\nfiles: 1\nlater: saved\n");
    folder.deleteRecursively();
}

// Once a quit signal has come, the quit is bounded wherever the main thread
// stands: held before the quit path could begin (in a library's write to a
// standard error nobody reads, in a wait on a disk that hangs), the process
// ends with the watchdog's status once that thread has stood still for the
// limit. A program started with the quit signals blocked (a launcher's thread
// that blocks them passes its mask on) hears them all the same.
TEST (QuitSignals, AQuitSignalEndsTheProcessWhereverTheMainThreadIsHeld)
{
    const int limitMs = testhelpers::scaledMs (500);

    struct Case
    {
        const char* what;
        bool heldInAWrite;
        bool startedWithTheSignalsBlocked;
        std::function<void (int ready)> hold; // tells ready, then holds the main thread
        int status;
        bool afterTheLimit;
    };

    const auto tellReady = [] (int ready) { [[maybe_unused]] const auto written = ::write (ready, "r", 1); };
    const Case cases[] = {
        { "held in a write to a standard error whose reader reads nothing", true, false,
          [&] (int ready)
          {
              const testhelpers::FullPipe full;
              full.becomeStandardError();
              tellReady (ready);
              [[maybe_unused]] const auto written = ::write (STDERR_FILENO, "held\n", 5);
              ::_exit (0);
          },
          cmn::EndWatchdog::exitStatus, true },
        { "held in a wait that never ends, as on a disk that hangs", false, false,
          [&] (int ready)
          {
              tellReady (ready);
              for (;;)
                  ::pause();
          },
          cmn::EndWatchdog::exitStatus, true },
        { "started with the quit signals blocked, waiting in the message loop", false, true,
          [&] (int ready)
          {
              QuitSignals signals ([] (int) {});
              tellReady (ready);
              pollfd pending { signals.getPendingFd(), POLLIN, 0 };
              ::poll (&pending, 1, 5000);
              ::_exit (signals.takePending() == SIGTERM ? 0 : 3);
          },
          0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
#if defined(__SANITIZE_THREAD__)
        // The thread sanitizer runs a handler only once the thread leaves the
        // call that the signal came in, unless that call is one it knows to
        // block: a write never returns here, so the handler never runs.
        if (c.heldInAWrite)
        {
            std::cout << "[ SKIPPED  ] the row \"" << c.what << "\": in the thread sanitizer's build a handler never runs inside a write that never returns" << std::endl;
            continue;
        }
#endif
        int ready[2];
        ASSERT_EQ (::pipe2 (ready, O_CLOEXEC), 0);
        const auto pid = ::fork();
        ASSERT_GE (pid, 0);

        if (pid == 0)
        {
            ::close (ready[0]);
            const testhelpers::ScopedSignalDisposition defaults[] { { SIGINT, SIG_DFL }, { SIGTERM, SIG_DFL }, { SIGHUP, SIG_DFL } };
            if (c.startedWithTheSignalsBlocked)
            {
                sigset_t quitSignals;
                ::sigemptyset (&quitSignals);
                for (const auto signal : QuitSignals::handledSignals)
                    ::sigaddset (&quitSignals, signal);
                ::pthread_sigmask (SIG_BLOCK, &quitSignals, nullptr);
            }

            // As main does.
            QuitSignals::hold();
            QuitSignals::prepareProcess();
            QuitSignals::watchEveryQuit (limitMs);
            QuitSignals::release();
            c.hold (ready[1]);
            ::_exit (4);
        }

        ::close (ready[1]);
        char byte = 0;
        ASSERT_EQ (::read (ready[0], &byte, 1), 1);
        ::close (ready[0]);
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

        const auto sent = std::chrono::steady_clock::now();
        ::kill (pid, SIGTERM);
        int status = 0;
        pid_t reaped = 0;
        const auto until = sent + std::chrono::milliseconds (limitMs + testhelpers::scaledMs (5000));
        while ((reaped = ::waitpid (pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        const auto took = std::chrono::steady_clock::now() - sent;

        if (reaped != pid)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            ADD_FAILURE() << "still running " << std::chrono::duration_cast<std::chrono::milliseconds> (took).count() << " ms after SIGTERM";
            continue;
        }

        EXPECT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
        EXPECT_EQ (WEXITSTATUS (status), c.status);
        if (c.afterTheLimit)
        {
            EXPECT_GE (took, std::chrono::milliseconds (limitMs)) << "ended before the main thread had stood still that long";
        }
    }
}
