#include "ForkedChild.h"
#include "TestHelpers.h"
#include "app/SingleInstance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using cmn::SingleInstance;

namespace
{
/** A name of its own for each test, and a folder of its own for its lock and
    socket, as the login gives each user: no lock of another run, or of the real
    program, is in the way. */
struct ScopedName
{
    ScopedName()
        : name ("MudHowlTests-" + juce::String (::getpid()) + "-" + juce::String (++count)),
          runtime (juce::File::createTempFile ("runtime")),
          runtimeVariable ("XDG_RUNTIME_DIR", runtime.getFullPathName())
    {
        ::mkdir (runtime.getFullPathName().toRawUTF8(), 0700);
    }

    ~ScopedName()
    {
        runtime.deleteRecursively();
        // A test may have sent a copy to the folder of its own in /tmp.
        fallbackFolder (::geteuid()).deleteRecursively();
    }

    /** The folder of a user's own in /tmp, where a copy goes without a login's folder. */
    juce::File fallbackFolder (uid_t uid) const
    {
        return juce::File ("/tmp").getChildFile (name + "-" + juce::String ((int) uid));
    }

    const juce::String name;
    const juce::File runtime;
    const testhelpers::ScopedEnvironmentVariable runtimeVariable;
    static inline int count = 0;
};

/** What a later start of another copy (a forked child) made of claim(). */
struct OtherStart
{
    bool ended = false;
    SingleInstance::Outcome outcome {};
    bool toldWaiting = false;
};

/** Starts another copy in a forked child and runs this copy's message loop
    until it has ended. */
OtherStart startAnotherCopy (const juce::String& name, int limitMs)
{
    const auto pid = ::fork();
    if (pid == 0)
    {
        SingleInstance other (name);
        auto told = false;
        const auto outcome = other.claim (limitMs, [&told] { told = true; });
        ::_exit ((int) outcome + (told ? 10 : 0));
    }

    OtherStart result;
    int status = 0;
    result.ended = pid > 0 && testhelpers::runMessageLoopUntil ([&] { return ::waitpid (pid, &status, WNOHANG) == pid; },
                                                                limitMs + 10000);
    if (! result.ended)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
        return result;
    }

    const auto code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    result.outcome = (SingleInstance::Outcome) (code % 10);
    result.toldWaiting = code >= 10;
    return result;
}
} // namespace

// A later start is handed to the running copy, which brings its window forward
// first; a start while the copy quits waits for it and then runs.
TEST (SingleInstance, ALaterStartIsHandedToTheRunningCopyOrWaitsForOneThatQuits)
{
    {
        SCOPED_TRACE ("running");
        const ScopedName name;
        SingleInstance running (name.name);
        ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
        int shown = 0;
        running.listen ([&shown] { ++shown; });
        // The socket lies beside the lock, in the folder the login gave the user.
        EXPECT_EQ (running.lockFile().getParentDirectory(), name.runtime);
        EXPECT_TRUE (running.lockFile().existsAsFile());
        EXPECT_TRUE (running.socketFile().exists());

        const auto other = startAnotherCopy (name.name, testhelpers::scaledMs (10000));
        ASSERT_TRUE (other.ended);
        EXPECT_EQ (other.outcome, SingleInstance::Outcome::handedOver);
        EXPECT_FALSE (other.toldWaiting);
        EXPECT_EQ (shown, 1);
    }

    {
        SCOPED_TRACE ("quitting");
        const ScopedName name;
        auto quitting = std::make_unique<SingleInstance> (name.name);
        ASSERT_EQ (quitting->claim (0), SingleInstance::Outcome::first);
        int shown = 0;
        quitting->listen ([&shown] { ++shown; });

        // As at the start of the shutdown; the lock goes at its end, a while later.
        quitting->stopListening();
        EXPECT_FALSE (quitting->socketFile().exists());
        juce::Timer::callAfterDelay (testhelpers::scaledMs (500), [&quitting] { quitting.reset(); });

        const auto other = startAnotherCopy (name.name, testhelpers::scaledMs (10000));
        ASSERT_TRUE (other.ended);
        EXPECT_TRUE (quitting == nullptr);
        EXPECT_EQ (other.outcome, SingleInstance::Outcome::first);
        EXPECT_TRUE (other.toldWaiting);
        EXPECT_EQ (shown, 0);
    }
}

// A copy that holds the lock but never answers (its message thread hangs) does
// not keep a later start waiting for ever, nor does that start run beside it.
TEST (SingleInstance, ACopyThatNeverAnswersEndsTheWaitAtTheLimit)
{
    const ScopedName name;
    SingleInstance hung (name.name);
    ASSERT_EQ (hung.claim (0), SingleInstance::Outcome::first);
    hung.listen ([] {});

    // This copy's message loop does not run while the child waits.
    const auto result = testhelpers::runInForkedChild ([&name]
    {
        SingleInstance other (name.name);
        ::_exit (other.claim (300) == SingleInstance::Outcome::stuck ? 0 : 1);
    }, testhelpers::scaledMs (10000));
    ASSERT_TRUE (result.finished);
    EXPECT_EQ (result.exitCode, 0);
}

namespace
{
constexpr uid_t nobody = 65534;

const sockaddr* addressOf (const std::string& path)
{
    static sockaddr_un address;
    address = {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
    return reinterpret_cast<const sockaddr*> (&address);
}

/** In a forked child: becomes another user, or ends with 2 when it cannot. */
void becomeAnotherUser()
{
    if (::setgid (nobody) != 0 || ::setuid (nobody) != 0)
        ::_exit (2);
}
} // namespace

// Should the folder ever be opened to others, a process of another user is
// still no copy of this program: it can neither raise this copy's window nor,
// listening where a copy would, send a later start away as handed over.
TEST (SingleInstance, OnlyACopyOfTheSameUserIsHeard)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run a peer as another user";

    {
        SCOPED_TRACE ("another user's start");
        const ScopedName name;
        SingleInstance running (name.name);
        ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
        int shown = 0;
        running.listen ([&shown] { ++shown; });
        // As a loose umask and a careless chmod would leave them.
        ASSERT_EQ (::chmod (running.socketFile().getFullPathName().toRawUTF8(), 0777), 0);
        ASSERT_EQ (::chmod (name.runtime.getFullPathName().toRawUTF8(), 0711), 0);

        // Knocks as a later start would, and ends with 1 if it was answered.
        const auto socketPath = running.socketFile().getFullPathName().toStdString();
        const auto pid = ::fork();
        if (pid == 0)
        {
            becomeAnotherUser();
            const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::connect (fd, addressOf (socketPath), sizeof (sockaddr_un)) != 0)
                ::_exit (3);
            pollfd p { fd, POLLIN, 0 };
            char answer = 0;
            ::_exit (::poll (&p, 1, testhelpers::scaledMs (1000)) > 0 && ::recv (fd, &answer, 1, 0) == 1 ? 1 : 0);
        }
        int status = 0;
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ::waitpid (pid, &status, WNOHANG) == pid; }, 15000));
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 0);
        EXPECT_EQ (shown, 0);
    }

    {
        SCOPED_TRACE ("another user listening where the running copy would");
        const ScopedName name;
        SingleInstance holder (name.name);
        ASSERT_EQ (holder.claim (0), SingleInstance::Outcome::first);
        const auto socketPath = holder.socketFile().getFullPathName().toStdString();
        ASSERT_EQ (::chmod (name.runtime.getFullPathName().toRawUTF8(), 0777), 0);

        const auto liar = ::fork();
        if (liar == 0)
        {
            becomeAnotherUser();
            const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::bind (fd, addressOf (socketPath), sizeof (sockaddr_un)) != 0 || ::listen (fd, 8) != 0)
                ::_exit (3);
            ::chmod (socketPath.c_str(), 0777);
            for (;;)
                if (const int c = ::accept (fd, nullptr, nullptr); c >= 0)
                    ::send (c, "S", 1, MSG_NOSIGNAL), ::close (c);
        }

        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return holder.socketFile().exists(); }, 5000));
        // Closed again: a later start would not use the folder otherwise.
        ASSERT_EQ (::chmod (name.runtime.getFullPathName().toRawUTF8(), 0700), 0);
        const auto result = testhelpers::runInForkedChild ([&name]
        {
            SingleInstance other (name.name);
            ::_exit (other.claim (testhelpers::scaledMs (1000)) == SingleInstance::Outcome::stuck ? 0 : 1);
        }, testhelpers::scaledMs (10000));
        ::kill (liar, SIGKILL);
        ::waitpid (liar, nullptr, 0);
        ::unlink (socketPath.c_str());
        ASSERT_TRUE (result.finished);
        EXPECT_EQ (result.exitCode, 0);
    }
}

// The lock and the socket lie where only the user may write: the folder the
// login gives the user, else a folder of the program's own in /tmp, made for
// the user and checked before use. What another user made is never used.
TEST (SingleInstance, TheLockLiesInAFolderOnlyTheUserMayUse)
{
    const ScopedName name;
    const auto fallback = name.fallbackFolder (::geteuid());
    EXPECT_EQ (SingleInstance::folderFor (name.name), name.runtime);

    struct Case
    {
        const char* what;
        int runtimeMode;           // of the login's folder
        std::function<void()> plant; // what lies in /tmp before the start
        bool runs;
        const char* told;
        bool needsRoot = false;
    };

    const auto other = juce::File::createTempFile ("elsewhere");
    const Case cases[] = {
        { "the login's folder is open to others", 0755, [] {}, true, "" },
        { "a link in the folder's place", 0755,
          [&] { ::mkdir (other.getFullPathName().toRawUTF8(), 0700); ::symlink (other.getFullPathName().toRawUTF8(), fallback.getFullPathName().toRawUTF8()); },
          false, "symbolic link" },
        { "a folder others may use", 0755, [&] { ::mkdir (fallback.getFullPathName().toRawUTF8(), 0777); ::chmod (fallback.getFullPathName().toRawUTF8(), 0777); },
          false, "other users may use it (mode 0777)" },
        { "another user's folder", 0755,
          [&] { ::mkdir (fallback.getFullPathName().toRawUTF8(), 0700); (void) ::chown (fallback.getFullPathName().toRawUTF8(), nobody, nobody); },
          false, "belongs to another user (uid 65534)", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        ASSERT_EQ (::chmod (name.runtime.getFullPathName().toRawUTF8(), (mode_t) c.runtimeMode), 0);
        c.plant();

        SingleInstance instance (name.name);
        EXPECT_EQ (instance.lockFile().getParentDirectory(), fallback);
        const auto outcome = instance.claim (0);
        EXPECT_EQ (outcome, c.runs ? SingleInstance::Outcome::first : SingleInstance::Outcome::failed);
        EXPECT_TRUE (c.runs ? instance.getFailure().isEmpty() : instance.getFailure().contains (c.told)) << instance.getFailure();
        if (c.runs)
        {
            struct stat info {};
            ASSERT_EQ (::lstat (fallback.getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_TRUE (S_ISDIR (info.st_mode));
            EXPECT_EQ (info.st_mode & 0777, 0700u);
        }
        EXPECT_FALSE (other.getChildFile (instance.lockFile().getFileName()).exists());

        ::unlink (fallback.getFullPathName().toRawUTF8());
        fallback.deleteRecursively();
    }
    other.deleteRecursively();
}

// A lock that cannot be opened is never taken for one that is held, nor for
// one this start holds: whatever lies at its path, every start fails, says
// why, and creates nothing through it.
TEST (SingleInstance, WhatLiesAtTheLockPathIsNeverTakenForALock)
{
    const ScopedName name;
    const auto lockPath = SingleInstance (name.name).lockFile();
    const auto target = name.runtime.getSiblingFile (name.name + "-target");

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
                SingleInstance instance (name.name);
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

// The fault this guards against: a lock file left by another user's run, which
// this user could not open, made every later start of this user come out first.
TEST (SingleInstance, AnotherUsersRunDoesNotLetAUsersSecondCopyRunBesideItsFirst)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run copies as two other users";

    const ScopedName name;
    constexpr uid_t user = 65533;

    // Both without a login's folder, as on a machine without a login manager.
    const auto startAs = [&name] (uid_t uid, const std::function<void (SingleInstance&)>& then)
    {
        return testhelpers::runInForkedChild ([&]
        {
            ::unsetenv ("XDG_RUNTIME_DIR");
            if (::setgid (uid) != 0 || ::setuid (uid) != 0)
                ::_exit (2);
            SingleInstance instance (name.name);
            then (instance);
        }, testhelpers::scaledMs (20000));
    };

    const auto another = startAs (nobody, [] (SingleInstance& instance)
    {
        ::_exit (instance.claim (0) == SingleInstance::Outcome::first ? 0 : 1);
    });
    ASSERT_TRUE (another.finished);
    ASSERT_EQ (another.exitCode, 0);

    // The user's first copy holds its lock while its second one starts.
    const auto users = startAs (user, [&] (SingleInstance& first)
    {
        if (first.claim (0) != SingleInstance::Outcome::first)
            ::_exit (3);
        const auto second = testhelpers::runInForkedChild ([&]
        {
            SingleInstance instance (name.name);
            ::_exit ((int) instance.claim (testhelpers::scaledMs (300)));
        }, testhelpers::scaledMs (10000));
        ::_exit (second.finished ? 10 + second.exitCode : 4);
    });

    for (const auto uid : { nobody, user })
        name.fallbackFolder (uid).deleteRecursively();

    ASSERT_TRUE (users.finished);
    EXPECT_EQ (users.exitCode, 10 + (int) SingleInstance::Outcome::stuck);
}
