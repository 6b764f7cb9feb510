// Where the running copy listens for later starts, and whom it hears.

#include "SingleInstanceFixture.h"
#include "ScopedLimits.h"

#include <memory>
#include <vector>

#include <poll.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace singleinstancetests;

// Out of file descriptors, a copy cannot accept a later start's connection:
// it rests instead of trying again at once for as long as the connection
// waits, and answers it once it can.
TEST (InstanceSocket, ACopyOutOfFileDescriptorsRestsAndAnswersLater)
{
    const ScopedName name;
    SingleInstance running (name.name, name.settings);
    ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
    int shown = 0;
    ASSERT_TRUE (running.listen ([&shown] { ++shown; }).wasOk());

    // A start that connects once every descriptor of this process is taken.
    const auto pid = ::fork();
    if (pid == 0)
    {
        SingleInstance other (name.name, name.settings);
        ::_exit ((int) other.claim (testhelpers::scaledMs (20000)));
    }
    bool reaped = false;
    const testhelpers::ScopeExit endStart ([&]
    {
        if (! reaped)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    });

    double cpuSpentMs = 0, wallMs = 0;
    {
        std::vector<int> taken;
        const testhelpers::ScopeExit release ([&taken]
        {
            for (const auto fd : taken)
                ::close (fd);
        });
        const testhelpers::ScopedResourceLimit few (RLIMIT_NOFILE, 64);
        ASSERT_TRUE (few.wasSet());
        for (int fd; (fd = ::dup (0)) >= 0;)
            taken.push_back (fd);

        // The connection waits while the process has no descriptor for it.
        rusage before {}, after {};
        ::getrusage (RUSAGE_SELF, &before);
        const auto began = juce::Time::getMillisecondCounterHiRes();
        testhelpers::runMessageLoopUntil ([] { return false; }, 1000);
        wallMs = juce::Time::getMillisecondCounterHiRes() - began;
        ::getrusage (RUSAGE_SELF, &after);
        const auto cpuMs = [] (const rusage& r)
        {
            return (double) (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (double) (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
        };
        cpuSpentMs = cpuMs (after) - cpuMs (before);
    }
    EXPECT_LT (cpuSpentMs, wallMs / 2) << "the copy spun on the connection it could not accept";

    int status = 0;
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ::waitpid (pid, &status, WNOHANG) == pid; }, 25000));
    reaped = true;
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), (int) SingleInstance::Outcome::handedOver);
    EXPECT_EQ (shown, 1);
}

// Should the folder ever be opened to others, a process of another user is
// still no copy of this program: it can neither raise this copy's window nor,
// listening where a copy would, send a later start away as handed over.
TEST (InstanceSocket, OnlyACopyOfTheSameUserIsHeard)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run a peer as another user";

    {
        SCOPED_TRACE ("another user's start");
        const ScopedName name;
        SingleInstance running (name.name, name.settings);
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
            becomeUser (nobody);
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
        SCOPED_TRACE ("another user listening where the running copy said it would");
        const ScopedName name;
        SingleInstance holder (name.name, name.settings);
        ASSERT_EQ (holder.claim (0), SingleInstance::Outcome::first);
        holder.listen ([] {});
        const auto socketPath = holder.socketFile().getFullPathName().toStdString();
        ::unlink (socketPath.c_str());
        ASSERT_EQ (::chmod (name.runtime.getFullPathName().toRawUTF8(), 0777), 0);

        const auto liar = ::fork();
        if (liar == 0)
        {
            becomeUser (nobody);
            const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::bind (fd, addressOf (socketPath), sizeof (sockaddr_un)) != 0 || ::listen (fd, 8) != 0)
                ::_exit (3);
            ::chmod (socketPath.c_str(), 0777);
            for (;;)
                if (const int c = ::accept (fd, nullptr, nullptr); c >= 0)
                    ::send (c, "S", 1, MSG_NOSIGNAL), ::close (c);
        }

        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return juce::File (socketPath).exists(); }, 5000));
        ASSERT_EQ (::chmod (name.runtime.getFullPathName().toRawUTF8(), 0700), 0);
        const auto result = testhelpers::runInForkedChild ([&name]
        {
            SingleInstance other (name.name, name.settings);
            ::_exit (other.claim (testhelpers::scaledMs (1000)) == SingleInstance::Outcome::stuck ? 0 : 1);
        }, testhelpers::scaledMs (10000));
        ::kill (liar, SIGKILL);
        ::waitpid (liar, nullptr, 0);
        ::unlink (socketPath.c_str());
        ASSERT_TRUE (result.finished);
        EXPECT_EQ (result.exitCode, 0);
    }
}

// Where no login's folder serves, the socket lies in a folder of the program's
// own in /tmp, made for the user and checked before use. What another user
// made there is never used: the copy runs, but later starts are told it cannot
// be reached, and nothing is made through a link.
TEST (InstanceSocket, TheSocketLiesInAFolderOnlyTheUserMayUse)
{
    const ScopedName name;
    const auto fallback = name.fallbackFolder (::geteuid());
    EXPECT_EQ (SingleInstance::runtimeFolderFor (name.name), name.runtime);

    struct Case
    {
        const char* what;
        std::function<void()> plant; // what lies in /tmp before the start
        const char* told;            // empty when the copy can be reached
        bool needsRoot = false;
    };

    const auto other = name.privateFolder ("elsewhere");
    const Case cases[] = {
        { "nothing", [] {}, "" },
        { "a link in the folder's place",
          [&] { ::symlink (other.getFullPathName().toRawUTF8(), fallback.getFullPathName().toRawUTF8()); }, "symbolic link" },
        { "a folder others may use", [&] { ::mkdir (fallback.getFullPathName().toRawUTF8(), 0777); ::chmod (fallback.getFullPathName().toRawUTF8(), 0777); },
          "other users may use it (mode 0777)" },
        { "another user's folder",
          [&] { ::mkdir (fallback.getFullPathName().toRawUTF8(), 0700); (void) ::chown (fallback.getFullPathName().toRawUTF8(), nobody, nobody); },
          "belongs to another user (uid 65534)", true },
    };

    // The login's folder open to others is passed over, and says why when nothing else serves.
    ASSERT_EQ (::chmod (name.runtime.getFullPathName().toRawUTF8(), 0755), 0);
    EXPECT_EQ (SingleInstance::runtimeFolderFor (name.name), fallback);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        c.plant();

        auto running = std::make_unique<SingleInstance> (name.name, name.settings);
        ASSERT_EQ (running->claim (0), SingleInstance::Outcome::first);
        const auto listening = running->listen ([] {});
        const auto reachable = juce::String (c.told).isEmpty();
        EXPECT_EQ (listening.wasOk(), reachable) << listening.getErrorMessage();
        if (reachable)
        {
            EXPECT_EQ (running->socketFile().getParentDirectory(), fallback);
            struct stat info {};
            ASSERT_EQ (::lstat (fallback.getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_TRUE (S_ISDIR (info.st_mode));
            EXPECT_EQ (info.st_mode & 0777, 0700u);
        }
        else
        {
            EXPECT_TRUE (listening.getErrorMessage().contains (c.told)) << listening.getErrorMessage();
            EXPECT_TRUE (listening.getErrorMessage().contains ("XDG_RUNTIME_DIR (" + name.runtime.getFullPathName() + ") was passed over"));
        }

        const auto later = startAnotherCopy (name, testhelpers::scaledMs (10000));
        ASSERT_TRUE (later.ended);
        EXPECT_EQ (later.outcome, reachable ? SingleInstance::Outcome::handedOver : SingleInstance::Outcome::unreachable);
        EXPECT_EQ (other.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

        running.reset();
        ::unlink (fallback.getFullPathName().toRawUTF8());
        fallback.deleteRecursively();
    }
}
