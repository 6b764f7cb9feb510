// The claim of the one-copy lock and the hand-over of a later start to the
// copy that holds it.

#include "SingleInstanceFixture.h"
#include "ScopedLimits.h"
#include "app/LockFile.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <poll.h>
#include <sys/resource.h>
#include <sys/timerfd.h>

#include <gtest/gtest.h>

using namespace singleinstancetests;

// A later start is handed to the running copy, which brings its window forward
// first; a start while the copy quits waits for it and then runs.
TEST (SingleInstance, ALaterStartIsHandedToTheRunningCopyOrWaitsForOneThatQuits)
{
    {
        SCOPED_TRACE ("running");
        const ScopedName name;
        SingleInstance running (name.name, name.settings);
        ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
        int shown = 0;
        ASSERT_TRUE (running.listen ([&shown] { ++shown; }).wasOk());
        // The lock lies with the settings it guards, the socket in the folder
        // the login gave the user.
        EXPECT_EQ (running.lockFile().getParentDirectory(), name.settings);
        EXPECT_TRUE (running.lockFile().existsAsFile());
        EXPECT_EQ (running.socketFile().getParentDirectory(), name.runtime);
        EXPECT_TRUE (running.socketFile().exists());

        const auto other = startAnotherCopy (name, testhelpers::scaledMs (10000));
        ASSERT_TRUE (other.ended);
        EXPECT_EQ (other.outcome, SingleInstance::Outcome::handedOver);
        EXPECT_FALSE (other.toldWaiting);
        EXPECT_EQ (shown, 1);
    }

    {
        SCOPED_TRACE ("quitting");
        const ScopedName name;
        auto quitting = std::make_unique<SingleInstance> (name.name, name.settings);
        ASSERT_EQ (quitting->claim (0), SingleInstance::Outcome::first);
        int shown = 0;
        quitting->listen ([&shown] { ++shown; });
        const auto socket = quitting->socketFile();

        // As at the start of the shutdown; the lock goes at its end, a while later.
        quitting->stopListening();
        EXPECT_FALSE (socket.exists());
        juce::Timer::callAfterDelay (testhelpers::scaledMs (500), [&quitting] { quitting.reset(); });

        const auto other = startAnotherCopy (name, testhelpers::scaledMs (10000));
        ASSERT_TRUE (other.ended);
        EXPECT_TRUE (quitting == nullptr);
        EXPECT_EQ (other.outcome, SingleInstance::Outcome::first);
        EXPECT_TRUE (other.toldWaiting);
        EXPECT_EQ (shown, 0);
    }
}

// Two starts that use one settings folder never run side by side, whatever
// runtime folder each was given: the later one finds where the running copy
// listens in the lock file, and is handed to it.
TEST (SingleInstance, StartsWithAnyRuntimeFolderMeetTheCopyThatUsesTheSettingsFolder)
{
    // Longer than a socket's path may be, yet a folder of the user's own.
    const auto tooLong = [] (const ScopedName& name) { return name.privateFolder (juce::String::repeatedString ("r", 120)).getFullPathName(); };

    struct Case
    {
        const char* what;
        std::function<Environment (const ScopedName&)> runtime;
    };
    const Case laterStarts[] = {
        { "the same folder", [] (const ScopedName& name) { return Environment (name.runtime.getFullPathName()); } },
        { "unset", [] (const ScopedName&) { return unset(); } },
        { "empty", [] (const ScopedName&) { return Environment (""); } },
        { "another folder of the user's", [] (const ScopedName& name) { return Environment (name.privateFolder ("other").getFullPathName()); } },
        { "a folder open to others", [] (const ScopedName& name) { return Environment (name.privateFolder ("open", 0755).getFullPathName()); } },
        { "a folder the user may not write", [] (const ScopedName& name) { return Environment (name.privateFolder ("unwritable", 0500).getFullPathName()); } },
        { "a link to another folder", [] (const ScopedName& name)
          {
              const auto link = name.root.getChildFile ("link");
              ::symlink (name.privateFolder ("linked").getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8());
              return Environment (link.getFullPathName());
          } },
        { "a folder too long for a socket", [&] (const ScopedName& name) { return Environment (tooLong (name)); } },
    };

    for (const bool runningInTooLong : { false, true })
    {
        SCOPED_TRACE (runningInTooLong ? "the running copy's runtime folder is too long for a socket" : "the running copy has a login's folder");
        const ScopedName name;
        const testhelpers::ScopedEnvironmentVariable runtime ("XDG_RUNTIME_DIR", runningInTooLong ? tooLong (name) : name.runtime.getFullPathName());

        SingleInstance running (name.name, name.settings);
        ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
        int shown = 0;
        ASSERT_TRUE (running.listen ([&shown] { ++shown; }).wasOk());
        // A folder too long for the socket's path is known before anything is
        // made there: the socket goes to one that fits.
        EXPECT_EQ (running.socketFile().getParentDirectory(),
                   runningInTooLong ? name.fallbackFolder (::geteuid()) : name.runtime);

        int handedOver = 0;
        for (const auto& c : laterStarts)
        {
            SCOPED_TRACE (c.what);
            const auto other = startAnotherCopy (name, testhelpers::scaledMs (10000), c.runtime (name));
            ASSERT_TRUE (other.ended);
            EXPECT_EQ (other.outcome, SingleInstance::Outcome::handedOver);
            handedOver += other.outcome == SingleInstance::Outcome::handedOver ? 1 : 0;
        }
        EXPECT_EQ (shown, handedOver);
    }
}

// A running copy that cannot be reached is told at once, with the reason,
// rather than waited for as if it were quitting.
TEST (SingleInstance, ACopyThatCannotBeReachedIsToldAtOnce)
{
    struct Case
    {
        const char* what;
        std::function<void (const ScopedName&)> plant; // before the running copy listens
        std::function<void (SingleInstance&)> after;   // once it listens
        const char* told;
    };
    const Case cases[] = {
        { "no folder where it could listen",
          [] (const ScopedName& name)
          {
              ::unsetenv ("XDG_RUNTIME_DIR");
              ::mkdir (name.fallbackFolder (::geteuid()).getFullPathName().toRawUTF8(), 0777);
              ::chmod (name.fallbackFolder (::geteuid()).getFullPathName().toRawUTF8(), 0777);
          },
          [] (SingleInstance&) {}, "other users may use it (mode 0777)" },
        { "its socket removed", [] (const ScopedName&) {},
          [] (SingleInstance& running) { ::unlink (running.socketFile().getFullPathName().toRawUTF8()); }, "nothing listens at" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ScopedName name;
        c.plant (name);

        SingleInstance running (name.name, name.settings);
        ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
        const auto listening = running.listen ([] {});
        c.after (running);

        const auto result = testhelpers::runInForkedChild ([&]
        {
            SingleInstance other (name.name, name.settings);
            const auto outcome = other.claim (testhelpers::scaledMs (20000));
            ::_exit (outcome == SingleInstance::Outcome::unreachable && other.getFailure().contains (c.told)
                             && other.getHolder() == ::getppid()
                         ? 0
                         : 10 + (int) outcome);
        }, testhelpers::scaledMs (30000));
        ASSERT_TRUE (result.finished);
        EXPECT_EQ (result.exitCode, 0);
        if (listening.failed())
        {
            EXPECT_TRUE (listening.getErrorMessage().contains (c.told)) << listening.getErrorMessage();
        }
    }
}

// A copy that holds the lock but never answers (its message thread hangs) does
// not keep a later start waiting for ever, nor does that start run beside it;
// the start says that the copy does not answer, not that it quits.
TEST (SingleInstance, ACopyThatNeverAnswersEndsTheWaitAtTheLimit)
{
    const ScopedName name;
    SingleInstance hung (name.name, name.settings);
    ASSERT_EQ (hung.claim (0), SingleInstance::Outcome::first);
    hung.listen ([] {});

    // This copy's message loop does not run while the child waits.
    const auto result = testhelpers::runInForkedChild ([&name]
    {
        SingleInstance other (name.name, name.settings);
        int toldQuitting = 0, toldNotAnswering = 0;
        const auto outcome = other.claim (SingleInstance::noAnswerNoticeMs + 500, [&] (SingleInstance::Waiting why)
        {
            ++(why == SingleInstance::Waiting::quitting ? toldQuitting : toldNotAnswering);
        });
        ::_exit (outcome == SingleInstance::Outcome::stuck && other.getHolder() == ::getppid() && toldQuitting == 0
                         && toldNotAnswering == 1
                     ? 0
                     : 1);
    }, testhelpers::scaledMs (10000));
    ASSERT_TRUE (result.finished);
    EXPECT_EQ (result.exitCode, 0);
}

// A claim asked to end (its descriptor readable) ends at once. Before it found
// the lock held it is cancelled: it never waited for anyone, and asked before
// it looked it has not even made the settings folder. After it waited for a
// copy that does not answer it is interrupted, and names that copy.
TEST (SingleInstance, AClaimAskedToEndIsCancelledUntilItWaitedAndInterruptedAfter)
{
    struct Case
    {
        const char* what;
        bool anotherCopy;
        int askedAfterMs; // 0: before the claim
        SingleInstance::Outcome outcome;
    };
    const Case cases[] = {
        { "no other copy, asked before the claim", false, 0, SingleInstance::Outcome::cancelled },
        { "another copy, asked before the claim", true, 0, SingleInstance::Outcome::cancelled },
        { "another copy, asked while the claim waits for it", true, 300, SingleInstance::Outcome::interrupted },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ScopedName name;
        std::unique_ptr<SingleInstance> running;
        if (c.anotherCopy)
        {
            running = std::make_unique<SingleInstance> (name.name, name.settings);
            ASSERT_EQ (running->claim (0), SingleInstance::Outcome::first);
            ASSERT_TRUE (running->listen ([] {}).wasOk());
        }

        // This copy's message loop does not run while the child waits: it never answers.
        const auto [child, found] = testhelpers::runInForkedChildTelling ([&]
        {
            // Readable once the time has passed, as the quit signals' pipe once a signal came.
            const auto asked = ::timerfd_create (CLOCK_MONOTONIC, TFD_CLOEXEC);
            const itimerspec after { {}, { c.askedAfterMs / 1000, std::max (1, c.askedAfterMs % 1000 * 1000000) } };
            ::timerfd_settime (asked, 0, &after, nullptr);
            if (c.askedAfterMs == 0)
            {
                pollfd readable { asked, POLLIN, 0 };
                ::poll (&readable, 1, 1000);
            }

            SingleInstance other (name.name, name.settings);
            const auto began = juce::Time::getMillisecondCounter();
            const auto outcome = other.claim (testhelpers::scaledMs (10000), {}, asked);
            const auto tookMs = juce::Time::getMillisecondCounter() - began;
            return std::to_string ((int) outcome) + (other.getHolder() == ::getppid() ? " naming the other copy" : "")
                 + (tookMs < (juce::uint32) testhelpers::scaledMs (c.askedAfterMs + 2000) ? "" : " late");
        }, testhelpers::scaledMs (20000));

        ASSERT_TRUE (child.finished);
        EXPECT_EQ (found, std::to_string ((int) c.outcome) + (c.outcome == SingleInstance::Outcome::interrupted ? " naming the other copy" : ""));
        if (! c.anotherCopy)
        {
            EXPECT_FALSE (name.settings.exists());
        }
    }
}

// What a lock file says is believed only while the system names the process
// that wrote it as the lock's holder: a previous run's text, a text not yet
// whole, or a lock nobody holds any more is never acted on.
TEST (SingleInstance, TheLockTextIsBelievedOnlyFromItsHolder)
{
    constexpr int unknown = 0, notHeld = -1;
    struct Case
    {
        const char* what;
        std::string text;
        int holder;
        const char* believed;
    };
    const Case cases[] = {
        { "written by the holder", "4242\nlistening /run/x.socket\n", 4242, "listening /run/x.socket" },
        { "written by an earlier holder", "4242\nlistening /run/x.socket\n", 4343, "" },
        { "a holder the system does not name", "4242\nquitting\n", unknown, "" },
        { "nobody holds it any more", "4242\nquitting\n", notHeld, "" },
        { "its state not yet whole", "4242\nlisten", 4242, "" },
        { "only a process", "4242\n", 4242, "" },
        { "empty", "", 4242, "" },
        { "a process that only starts alike", "42421\nquitting\n", 4242, "" },
        { "more after the state", "4242\nunreachable why\nleft over\n", 4242, "unreachable why" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (cmn::lockfile::believedState (c.text, c.holder), juce::String (c.believed));
    }

    // Printed without acting on a terminal: C0, DEL and C1 controls go.
    EXPECT_EQ (cmn::lockfile::printable (juce::String::fromUTF8 ("no \x1b[2Jroom\x7f\xc2\x9b left\n")), "no ?[2Jroom?? left?");
    EXPECT_EQ (cmn::lockfile::printable (juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e")), juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e"));
}

// A copy that cannot write its state into the lock file (a full disk, a
// quota) says so, with the reason, and later starts still find it and are
// handed to it rather than told it neither answered nor quit.
TEST (SingleInstance, ACopyThatCannotWriteItsStateSaysSoAndIsStillFound)
{
    const ScopedName name;
    SingleInstance running (name.name, name.settings);
    juce::StringArray problems;
    running.onProblem = [&problems] (const juce::String& text) { problems.add (text); };
    auto claimed = SingleInstance::Outcome::failed;
    juce::Result listening = juce::Result::fail ("not tried");
    int shown = 0;

    {
        // The lock file is made, but not a byte may be written to it.
        const testhelpers::ScopedSignalDisposition ignored (SIGXFSZ, SIG_IGN);
        const testhelpers::ScopedResourceLimit none (RLIMIT_FSIZE, 0);
        ASSERT_TRUE (none.wasSet());
        claimed = running.claim (0);
        listening = running.listen ([&shown] { ++shown; });
    }

    ASSERT_EQ (claimed, SingleInstance::Outcome::first);
    ASSERT_TRUE (listening.wasOk());
    EXPECT_EQ (running.lockFile().getSize(), 0);
    // Told once for the one cause, however often it writes.
    ASSERT_EQ (problems.size(), 1) << problems.joinIntoString ("\n");
    EXPECT_TRUE (problems[0].contains (running.lockFile().getFullPathName())) << problems[0];
    EXPECT_TRUE (problems[0].contains (std::strerror (EFBIG))) << problems[0];

    const auto other = startAnotherCopy (name, testhelpers::scaledMs (10000));
    ASSERT_TRUE (other.ended);
    EXPECT_EQ (other.outcome, SingleInstance::Outcome::handedOver);
    EXPECT_EQ (shown, 1);
}

// A lock file that others may write could have words put in the holder's
// mouth: it is made private before its text is written or trusted.
TEST (SingleInstance, ALockFileOthersMayWriteIsMadePrivate)
{
    const ScopedName name;
    const auto lock = SingleInstance (name.name, name.settings).lockFile();
    ASSERT_TRUE (name.settings.createDirectory());
    ASSERT_TRUE (lock.create());
    ASSERT_EQ (::chmod (lock.getFullPathName().toRawUTF8(), 0666), 0);

    SingleInstance running (name.name, name.settings);
    ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
    struct stat info {};
    ASSERT_EQ (::stat (lock.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
}

// A lock that cannot be opened is never taken for one that is held, nor for
// one this start holds: whatever lies at its path, every start fails, says
// why, and creates nothing through it.
TEST (SingleInstance, WhatLiesAtTheLockPathIsNeverTakenForALock)
{
    const ScopedName name;
    const auto lockPath = SingleInstance (name.name, name.settings).lockFile();
    const auto target = name.root.getChildFile ("target");
    ASSERT_EQ (lockPath.getParentDirectory(), name.settings);
    ASSERT_TRUE (name.settings.createDirectory());

    struct Case
    {
        const char* what;
        std::function<void()> plant;
        const char* told;
    };
    const Case cases[] = {
        { "a folder", [&] { lockPath.createDirectory(); }, "it is a folder" },
        { "a link to a file yet to be made", [&] { ::symlink (target.getFullPathName().toRawUTF8(), lockPath.getFullPathName().toRawUTF8()); },
          "symbolic link" },
        { "a pipe", [&] { ::mkfifo (lockPath.getFullPathName().toRawUTF8(), 0600); }, "not a plain file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.plant();

        for (int start = 0; start < 2; ++start)
        {
            const auto result = testhelpers::runInForkedChild ([&]
            {
                SingleInstance instance (name.name, name.settings);
                const auto outcome = instance.claim (testhelpers::scaledMs (300));
                ::_exit (outcome == SingleInstance::Outcome::failed && instance.getFailure().contains (c.told)
                                 && instance.getFailure().contains (lockPath.getFullPathName())
                             ? 0
                             : 10 + (int) outcome);
            }, testhelpers::scaledMs (10000));
            ASSERT_TRUE (result.finished);
            EXPECT_EQ (result.exitCode, 0) << "start " << start;
        }
        EXPECT_FALSE (target.exists());

        ::unlink (lockPath.getFullPathName().toRawUTF8());
        lockPath.deleteRecursively();
    }
}

// A settings folder that cannot be written still starts one copy at a time: it
// keeps using the lock file an earlier run left there, and when there is none,
// its lock lies in the runtime folder, where starts with that folder meet it.
TEST (SingleInstance, ASettingsFolderThatCannotBeWrittenStillLetsOneCopyRun)
{
    const ScopedName name;
    // Root writes into a read-only folder: the starts run as another user then.
    const auto user = ::geteuid() == 0 ? nobody : ::geteuid();
    const auto ownedByUser = [user] (const juce::File& folder)
    {
        (void) ::chown (folder.getFullPathName().toRawUTF8(), user, user);
    };

    for (const bool earlierRunLeftALock : { true, false })
    {
        SCOPED_TRACE (earlierRunLeftALock ? "with the lock an earlier run left" : "before any run");
        name.settings.deleteRecursively();
        ASSERT_TRUE (name.settings.createDirectory());
        const auto inFolder = name.settings.getChildFile (name.name + ".lock");
        if (earlierRunLeftALock)
        {
            ASSERT_TRUE (inFolder.create());
        }
        for (const auto& f : { name.root, name.settings.getParentDirectory(), name.settings, name.runtime, inFolder })
            ownedByUser (f);
        ::chmod (name.settings.getFullPathName().toRawUTF8(), 0555);
        const auto before = name.settings.getNumberOfChildFiles (juce::File::findFilesAndDirectories);

        // A second start with the same runtime folder meets the first, which
        // answers nobody here: it ends stuck at its limit.
        const auto result = testhelpers::runInForkedChild ([&]
        {
            if (::geteuid() != user)
                becomeUser (user);
            SingleInstance first (name.name, name.settings);
            if (first.claim (0) != SingleInstance::Outcome::first)
                ::_exit (3);
            if ((first.lockFile() == inFolder) != earlierRunLeftALock
                || (! earlierRunLeftALock && first.lockFile().getParentDirectory() != name.runtime))
                ::_exit (4);
            const auto second = testhelpers::runInForkedChild ([&]
            {
                SingleInstance instance (name.name, name.settings);
                ::_exit ((int) instance.claim (testhelpers::scaledMs (300)));
            }, testhelpers::scaledMs (10000));
            ::_exit (second.finished ? 10 + second.exitCode : 5);
        }, testhelpers::scaledMs (20000));

        ASSERT_TRUE (result.finished);
        EXPECT_EQ (result.exitCode, 10 + (int) SingleInstance::Outcome::stuck);
        EXPECT_EQ (name.settings.getNumberOfChildFiles (juce::File::findFilesAndDirectories), before);
        ::chmod (name.settings.getFullPathName().toRawUTF8(), 0700);
    }
}

// The fault this guards against: a lock file left by another user's run, which
// this user could not open, made every later start of this user come out first.
TEST (SingleInstance, AnotherUsersRunDoesNotLetAUsersSecondCopyRunBesideItsFirst)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run copies as two other users";

    const ScopedName name;
    constexpr uid_t user = 65533;

    // Both without a login's folder, as on a machine without a login manager,
    // each with a settings folder of its own.
    const auto startAs = [&name] (uid_t uid, const std::function<void (const juce::File&)>& then)
    {
        const auto settings = name.privateFolder ("settings-" + juce::String ((int) uid));
        (void) ::chown (settings.getFullPathName().toRawUTF8(), uid, uid);
        return testhelpers::runInForkedChild ([&]
        {
            ::unsetenv ("XDG_RUNTIME_DIR");
            becomeUser (uid);
            then (settings);
        }, testhelpers::scaledMs (20000));
    };

    const auto another = startAs (nobody, [&name] (const juce::File& settings)
    {
        SingleInstance instance (name.name, settings);
        ::_exit (instance.claim (0) == SingleInstance::Outcome::first && instance.listen ([] {}).wasOk() ? 0 : 1);
    });
    ASSERT_TRUE (another.finished);
    ASSERT_EQ (another.exitCode, 0);

    // The user's first copy holds its lock while its second one starts.
    const auto users = startAs (user, [&name] (const juce::File& settings)
    {
        SingleInstance first (name.name, settings);
        if (first.claim (0) != SingleInstance::Outcome::first || first.listen ([] {}).failed())
            ::_exit (3);
        const auto second = testhelpers::runInForkedChild ([&]
        {
            SingleInstance instance (name.name, settings);
            ::_exit ((int) instance.claim (testhelpers::scaledMs (300)));
        }, testhelpers::scaledMs (10000));
        ::_exit (second.finished ? 10 + second.exitCode : 4);
    });

    name.fallbackFolder (user).deleteRecursively();

    ASSERT_TRUE (users.finished);
    EXPECT_EQ (users.exitCode, 10 + (int) SingleInstance::Outcome::stuck);
}
