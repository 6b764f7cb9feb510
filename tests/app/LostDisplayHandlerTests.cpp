#include "Fixtures.h"
#include "ForkedChild.h"
#include "TestHelpers.h"
#include "app/LostDisplayHandler.h"
#include "app/StndlProperties.h"
#include "presets/PresetManager.h"
#include "processor/PluginLogger.h"
#include "processor/SettingsFile.h"
#include "processor/SettingsWriter.h"
#include "processor/SettingsWrites.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using cmn::LostDisplayHandler;
using cmn::SettingsWrites;

namespace
{
enum class Finder
{
    messageThread,          // the usual case: reading the X events
    otherThreadLoopRuns,    // OpenGL's render thread, while the message thread runs its loop
    otherThreadMessageHeld  // the same, while the message thread waits for the display's lock
};

// In the child: where what it does is told, in order, through a pipe.
int reportFd = -1;

void say (const std::string& text)
{
    const auto line = text + ";";
    [[maybe_unused]] const auto written = ::write (reportFd, line.data(), line.size());
}

std::string thisThread()
{
    return juce::MessageManager::getInstance()->isThisTheMessageThread() ? "message thread" : "other thread";
}

/** The descriptor that was registered with the message loop since the list given. */
int registeredSince (const std::vector<int>& before)
{
    for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        if (std::find (before.begin(), before.end(), fd) == before.end())
            return fd;
    return -1;
}

/** Runs what the message loop runs for the handler's request, once it comes. */
void answerTheRequest (int requests)
{
    pollfd request { requests, POLLIN, 0 };
    if (::poll (&request, 1, 5000) == 1)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (requests);
}

/** Makes every later read of the connection find the server's end, and has
    Xlib find it now, on the calling thread. */
void loseTheDisplay (Display* display)
{
    ::shutdown (ConnectionNumber (display), SHUT_RD);
    ::XSync (display, False);
}

struct Ended
{
    testhelpers::ChildResult child;
    std::string said, errors;
    std::chrono::milliseconds took {};
};

/** Runs body in a forked child with a connection to the display open, given to
    it; what the child says and writes on standard error comes back. */
Ended inChildWithDisplay (const std::function<void (Display*)>& body, int timeoutMs)
{
    int report[2], errors[2];
    if (::pipe (report) != 0 || ::pipe (errors) != 0)
        return {};

    const auto began = std::chrono::steady_clock::now();
    Ended ended;
    ended.child = testhelpers::runInForkedChild ([&]
    {
        ::close (report[0]);
        ::close (errors[0]);
        reportFd = report[1];
        ::dup2 (errors[1], STDERR_FILENO);

        auto* display = ::XOpenDisplay (nullptr);
        if (display == nullptr)
            ::_exit (3);

        body (display);
        ::_exit (0);
    }, timeoutMs);
    ended.took = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - began);

    ::close (report[1]);
    ::close (errors[1]);
    ended.said = testhelpers::readToEnd (report[0]);
    ended.errors = testhelpers::readToEnd (errors[0]);
    return ended;
}

constexpr auto overran = "did not end in time";

/** A save that never ends: a disk that hangs, a lock never let go. */
[[noreturn]] void hang()
{
    for (;;)
        ::pause();
}
} // namespace

// Whichever thread finds the connection to the X server lost, what is pending is
// saved once, on the message thread unless that thread does not answer in time,
// before the process ends with status 1 (Xlib would end it with exit(1) and
// nothing saved).
TEST (LostDisplayHandler, WhatIsPendingIsSavedOnceBeforeTheProcessEnds)
{
    MUDHOWL_REQUIRE_DISPLAY();

    struct Case
    {
        const char* name;
        Finder finder;
        const char* saved;
    };
    const Case cases[] = {
        { "found on the message thread", Finder::messageThread, "all on message thread;" },
        { "found on another thread while the loop runs", Finder::otherThreadLoopRuns, "all on message thread;" },
        { "found on another thread while the message thread is held", Finder::otherThreadMessageHeld, "stored on other thread;" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        const auto ended = inChildWithDisplay ([&] (Display* display)
        {
            const auto before = juce::LinuxEventLoopInternal::getRegisteredFds();
            LostDisplayHandler handler ([] { say ("all on " + thisThread()); }, [] { say ("stored on " + thisThread()); });
            const auto requests = registeredSince (before);

            switch (c.finder)
            {
                case Finder::messageThread:
                    loseTheDisplay (display);
                    break;

                case Finder::otherThreadLoopRuns:
                    std::thread (loseTheDisplay, display).detach();
                    answerTheRequest (requests);
                    break;

                case Finder::otherThreadMessageHeld:
                    std::thread (loseTheDisplay, display).join();
                    break;
            }
        }, testhelpers::scaledMs (10000));

        ASSERT_TRUE (ended.child.finished);
        EXPECT_FALSE (ended.child.signalled) << "ended by signal " << ended.child.signal;
        EXPECT_EQ (ended.child.exitCode, LostDisplayHandler::exitStatus);
        EXPECT_EQ (ended.said, c.saved);
        EXPECT_EQ (ended.errors.find (overran), std::string::npos) << ended.errors;
    }
}

// A save that cannot finish never keeps the process, and with it the one-copy
// lock that a later start waits for: the process ends with status 1 once the
// limit has passed, and says why. A second loss found inside the save ends it
// at once, since the save cannot go on.
TEST (LostDisplayHandler, TheProcessEndsInTimeWhateverTheSaveDoes)
{
    MUDHOWL_REQUIRE_DISPLAY();

    struct Case
    {
        const char* name;
        Finder finder;
        bool secondLoss;
    };
    const Case cases[] = {
        { "a save that never ends, on the message thread", Finder::messageThread, false },
        { "a save that never ends, on another thread", Finder::otherThreadMessageHeld, false },
        { "a second loss found inside the save", Finder::messageThread, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        const auto ended = inChildWithDisplay ([&] (Display* display)
        {
            const auto save = [&]
            {
                say ("save begins");
                if (! c.secondLoss)
                    hang();

                // What Xlib does when a call of the save finds the connection's end again.
                const auto handler = ::XSetIOErrorHandler (nullptr);
                ::XSetIOErrorHandler (handler);
                handler (display);
                say ("save went on");
            };
            LostDisplayHandler handler (save, save);

            if (c.finder == Finder::messageThread)
                loseTheDisplay (display);
            else
                std::thread (loseTheDisplay, display).join();
        }, testhelpers::scaledMs (LostDisplayHandler::endLimitMs + 10000));

        ASSERT_TRUE (ended.child.finished) << "the process outlived its save";
        EXPECT_FALSE (ended.child.signalled) << "ended by signal " << ended.child.signal;
        EXPECT_EQ (ended.child.exitCode, LostDisplayHandler::exitStatus);
        EXPECT_EQ (ended.said, "save begins;");

        if (c.secondLoss)
        {
            EXPECT_EQ (ended.errors.find (overran), std::string::npos) << ended.errors;
        }
        else
        {
            EXPECT_NE (ended.errors.find (overran), std::string::npos) << ended.errors;
            // The save had its whole time before it was given up.
            EXPECT_GE (ended.took.count(), LostDisplayHandler::endLimitMs);
        }
    }
}

// The last save is the only writer: when another thread finds the loss while
// the message thread is busy in a save of its own (not waiting for the
// display), or hears the server hang up then, the last save waits for that
// save to end and never runs beside it.
TEST (LostDisplayHandler, TheLastSaveNeverRunsBesideASaveOfTheMessageThreads)
{
    MUDHOWL_REQUIRE_DISPLAY();

    for (const bool hungUp : { false, true })
    {
        SCOPED_TRACE (hungUp ? "the server's hang-up heard" : "found by an Xlib call on another thread");

        const auto ended = inChildWithDisplay ([hungUp] (Display* display)
        {
            int server[2];
            if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, server) != 0)
                ::_exit (3);

            const auto before = juce::LinuxEventLoopInternal::getRegisteredFds();
            LostDisplayHandler handler ([] { say ("all"); }, []
            {
                say ("last save begins on " + thisThread());
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
                say ("last save ends");
            }, hungUp ? server[0] : -1);
            const auto requests = registeredSince (before);

            std::atomic<bool> saving { false };
            std::thread finder;
            if (! hungUp)
                finder = std::thread ([&]
                {
                    while (! saving)
                        std::this_thread::yield();
                    loseTheDisplay (display);
                });

            {
                const SettingsWrites::Scope writing;
                say ("save begins");
                saving = true;
                if (hungUp)
                    ::close (server[1]);
                // Busy, away from the display, until the finder found the loss
                // and stopped the other saves, then until it waits for this
                // save's turn: halfway through that wait, which counts real time
                // in every build and follows the wait for an answer from the
                // message thread where an Xlib call found the loss.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (testhelpers::scaledMs (10000));
                while (writing.mayWrite() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for (std::chrono::milliseconds (5));
                say (writing.mayWrite() ? "finder never found the loss" : "finder found the loss");
                std::this_thread::sleep_for (std::chrono::milliseconds ((hungUp ? 0 : LostDisplayHandler::messageThreadWaitMs)
                                                                        + LostDisplayHandler::writerWaitMs / 2));
                say (writing.mayWrite() ? "save ends" : "save ends, stopped");
            }

            // Back in the loop, the message thread finds the job taken.
            answerTheRequest (requests);
            if (finder.joinable())
                finder.join();
        }, testhelpers::scaledMs (LostDisplayHandler::endLimitMs + 10000));

        ASSERT_TRUE (ended.child.finished);
        EXPECT_FALSE (ended.child.signalled) << "ended by signal " << ended.child.signal;
        EXPECT_EQ (ended.child.exitCode, LostDisplayHandler::exitStatus) << ended.errors;
        // The section's own check comes after the loss: such a save stops writing.
        EXPECT_EQ (ended.said, "save begins;finder found the loss;save ends, stopped;last save begins on other thread;last save ends;");
        EXPECT_EQ (ended.errors.find (overran), std::string::npos) << ended.errors;
    }
}

// Once the display is lost, the saves that run on their own (the properties
// file's and the settings store's, which the periodic save calls too, and those
// handed to the settings writer) write nothing, nor does any other writer in
// the settings folder (the preset folder's link, the log of starts); inside the
// last save they write, and another thread's last save takes its turn only
// once a save under way ends, within its bound.
TEST (LostDisplayHandler, OnceTheDisplayIsLostOnlyTheLastSaveWrites)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Corvane");
    folder.deleteRecursively();

    const auto child = testhelpers::runInForkedChild ([&]
    {
        testhelpers::LogCapture quiet;
        const auto options = cmn::StndlProperties::makeOptions ("Corvane-MudHowl");
        const auto propertiesFile = cmn::StndlProperties::userFileFor (options);
        cmn::StndlProperties properties;
        properties.open (options, folder.getChildFile ("no_common"));
        auto store = cmn::SettingsFile::getInstance();
        const auto inFiles = [&] (const char* value)
        {
            return propertiesFile.loadFileAsString().contains (value) && store->getFile().loadFileAsString().contains (value);
        };
        const auto expect = [] (bool condition) { if (! condition) ::_exit (2); };

        properties.getUserSettings()->setValue ("filterState", "BEFORE");
        store->getSettingsTree().setProperty ("marker", "BEFORE", nullptr);
        expect (properties.saveIfNeeded());
        store->saveSettings();
        expect (inFiles ("BEFORE"));

        SettingsWrites::stopForEnd();
        properties.getUserSettings()->setValue ("filterState", "AFTER");
        store->getSettingsTree().setProperty ("marker", "AFTER", nullptr);
        expect (! properties.saveIfNeeded());
        store->saveSettings();
        properties.saveInBackground();
        store->saveInBackground();
        expect (cmn::SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
        expect (! propertiesFile.loadFileAsString().contains ("AFTER") && ! store->getFile().loadFileAsString().contains ("AFTER"));

        // Nor does any other writer in the settings folder.
        const auto presets = folder.getSiblingFile ("presets");
        expect (presets.createDirectory());
        testhelpers::StandInProcessor processor { testhelpers::presetTestLayout() };
        cvb::PresetManager manager { processor.parameters, processor };
        manager.folderLinkName = "Corvane-MudHowl_preset_folder.link";
        manager.setUserPresetFolder (presets);
        expect (! folder.getChildFile (manager.folderLinkName).exists());
        expect (! cmn::PluginLogger::appendToStartsLog ("a start after the end"));
        expect (! cmn::PluginLogger::getStartsLogFile().exists());

        // Another thread's last save waits for this thread's save to end, up to its bound.
        {
            const SettingsWrites::Scope underWay;
            bool heldBeside = true;
            std::thread ([&] { heldBeside = SettingsWrites::LastSave (50).isHeld(); }).join();
            expect (! heldBeside);
        }

        {
            const SettingsWrites::LastSave last (0);
            expect (last.isHeld());
            expect (properties.saveStoredValues().wasOk());
            store->saveSettings();
        }
        expect (inFiles ("AFTER"));
        ::_exit (0);
    }, testhelpers::scaledMs (10000));

    ASSERT_TRUE (child.finished);
    EXPECT_FALSE (child.signalled) << "ended by signal " << child.signal;
    EXPECT_EQ (child.exitCode, 0) << "2: a save wrote, or failed to write, against the rule";
    folder.deleteRecursively();
}

namespace
{
/** The voluntary sleeps the thread of that name has taken so far; -1 where no thread has the name. */
long sleepsOfThread (const std::string& name)
{
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trim() != juce::String (name))
            continue;

        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
            if (line.startsWith ("voluntary_ctxt_switches:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return -1;
}

enum class MessageThread
{
    inItsLoop, // answers the handler's request
    held,      // in a library's write to a stream nobody reads, a write to a disk that hangs
    quits      // ends the run as a quit does, the handler going with it
};
} // namespace

// The X server's end is heard also where no Xlib call finds it: the message
// thread held elsewhere makes none. A thread sleeps on the connection's socket
// until the server hangs up, and then does as another thread that found the
// loss does: the message thread saves all when it answers in time, else what
// is stored is saved from that thread, and the process ends with status 1
// within the bound. A quit that ends the run meanwhile ends it as a quit,
// with nothing saved by the handler and in its own time, and the watch's
// unanswered request is no later handler's to answer.
TEST (LostDisplayHandler, TheServersHangUpIsHeardWhereverTheMessageThreadStands)
{
    struct Case
    {
        const char* name;
        MessageThread messageThread;
        const char* saved;
        int status;
    };
    const Case cases[] = {
        { "the message thread in its loop", MessageThread::inItsLoop, "all on message thread;", LostDisplayHandler::exitStatus },
        { "the message thread held", MessageThread::held, "stored on other thread;", LostDisplayHandler::exitStatus },
        { "a quit that ends the run meanwhile", MessageThread::quits, "quit ended the run;outlived the watch;", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int report[2];
        ASSERT_EQ (::pipe (report), 0);

        const auto began = std::chrono::steady_clock::now();
        const auto child = testhelpers::runInForkedChild ([&]
        {
            ::close (report[0]);
            reportFd = report[1];

            int server[2];
            if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, server) != 0)
                ::_exit (3);

            const auto before = juce::LinuxEventLoopInternal::getRegisteredFds();
            auto handler = std::make_unique<LostDisplayHandler> ([] { say ("all on " + thisThread()); },
                                                                 [] { say ("stored on " + thisThread()); }, server[0]);
            const auto requests = registeredSince (before);

            // The server hangs up.
            ::close (server[1]);

            switch (c.messageThread)
            {
                case MessageThread::inItsLoop:
                    answerTheRequest (requests);
                    break;

                case MessageThread::held:
                    hang();

                case MessageThread::quits:
                {
                    // Once the watch waits for an answer.
                    std::this_thread::sleep_for (std::chrono::milliseconds (200));
                    handler.reset();

                    const auto beforeNext = juce::LinuxEventLoopInternal::getRegisteredFds();
                    const LostDisplayHandler next ([] { say ("all, for the next"); }, [] { say ("stored, for the next"); });
                    pollfd asked { registeredSince (beforeNext), POLLIN, 0 };
                    say (::poll (&asked, 1, 0) == 0 ? "quit ended the run" : "the next handler has a request to answer");

                    // The quit's tail may outlast the lost display's bound: its
                    // end has a bound of its own, and the watch the hang-up
                    // started ends nothing.
                    std::this_thread::sleep_for (std::chrono::milliseconds (LostDisplayHandler::endLimitMs + 1000));
                    say ("outlived the watch");
                    ::_exit (0);
                }
            }
        }, testhelpers::scaledMs (LostDisplayHandler::endLimitMs + 10000));
        const auto took = std::chrono::steady_clock::now() - began;

        ::close (report[1]);
        const auto said = testhelpers::readToEnd (report[0]);

        ASSERT_TRUE (child.finished) << "the server's end was not heard";
        EXPECT_FALSE (child.signalled) << "ended by signal " << child.signal;
        EXPECT_EQ (child.exitCode, c.status);
        EXPECT_EQ (said, c.saved);
        if (c.messageThread != MessageThread::quits)
        {
            EXPECT_LT (took, std::chrono::milliseconds (testhelpers::scaledMs (LostDisplayHandler::endLimitMs)));
        }
    }
}

// While the server runs, the watch sleeps: what the server sends wakes it not,
// and stays unread for Xlib; when the message thread finds the loss in an Xlib
// call at the moment the server hangs up, the last save runs once.
TEST (LostDisplayHandler, TheWatchWakesForTheHangUpAloneAndTheLastSaveRunsOnce)
{
    MUDHOWL_REQUIRE_DISPLAY();

    const auto [child, found] = testhelpers::runInForkedChildTelling ([]
    {
        int server[2];
        if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, server) != 0)
            return std::string ("no socket pair");

        std::string told;
        {
            LostDisplayHandler handler ([] {}, [] {}, server[0]);
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            const auto before = sleepsOfThread ("XHangUpWatch");

            const char events[32] {};
            [[maybe_unused]] const auto sent = ::write (server[1], events, sizeof (events));
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            const auto after = sleepsOfThread ("XHangUpWatch");

            char peeked[64];
            told += before < 0 ? "no watch;" : (after == before ? "slept;" : "woke " + std::to_string (after - before) + " times;");
            told += ::recv (server[0], peeked, sizeof (peeked), MSG_PEEK | MSG_DONTWAIT) == (ssize_t) sizeof (events) ? "unread;" : "read;";
        }
        told += sleepsOfThread ("XHangUpWatch") < 0 ? "gone with the handler" : "outlived the handler";
        return told;
    }, testhelpers::scaledMs (10000));

    ASSERT_TRUE (child.finished);
    EXPECT_EQ (child.exitCode, 0);
    EXPECT_EQ (found, "slept;unread;gone with the handler");

    // The hang-up, found at once by the watch and by Xlib on the message thread.
    const auto ended = inChildWithDisplay ([] (Display* display)
    {
        LostDisplayHandler handler ([] { say ("all on " + thisThread()); }, [] { say ("stored on " + thisThread()); },
                                    LostDisplayHandler::connectionOf (display));
        loseTheDisplay (display);
    }, testhelpers::scaledMs (LostDisplayHandler::endLimitMs + 10000));

    ASSERT_TRUE (ended.child.finished);
    EXPECT_FALSE (ended.child.signalled) << "ended by signal " << ended.child.signal;
    EXPECT_EQ (ended.child.exitCode, LostDisplayHandler::exitStatus);
    EXPECT_EQ (ended.said, "all on message thread;");
    EXPECT_EQ (ended.errors.find (overran), std::string::npos) << ended.errors;
}

// Once the handler went with a run that ended as a quit, a loss found as the
// process ends (its displays closed after their server went in the quit's last
// second) ends the process at once with the run's status: not in Xlib's own
// exit (1), whose static destructors would run beside the threads still at work.
TEST (LostDisplayHandler, ALossFoundOnceTheRunEndedEndsTheProcessAsTheRunEnded)
{
    MUDHOWL_REQUIRE_DISPLAY();

    struct Case
    {
        const char* name;
        int status;
    };
    const Case cases[] = {
        { "a quit that saved all", 0 },
        { "a quit that gave a save up", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        const auto ended = inChildWithDisplay ([&] (Display* display)
        {
            std::atexit ([] { say ("static destructors ran"); });
            {
                LostDisplayHandler handler ([] { say ("saved all"); }, [] { say ("saved what was stored"); });
                handler.setStatusAfterwards (c.status);
            }

            ::shutdown (ConnectionNumber (display), SHUT_RD);
            ::XCloseDisplay (display);
            say ("closed");
        }, testhelpers::scaledMs (10000));

        ASSERT_TRUE (ended.child.finished);
        EXPECT_FALSE (ended.child.signalled) << "ended by signal " << ended.child.signal;
        EXPECT_EQ (ended.child.exitCode, c.status) << ended.errors;
        EXPECT_EQ (ended.said, "");
    }
}
