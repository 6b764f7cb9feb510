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
/** A name of its own for each copy pair, so that no lock of another run, or of
    the real program, is in the way; its lock file goes with the object. */
struct ScopedName
{
    ScopedName() : name ("MudHowlTests-" + juce::String (::getpid()) + "-" + juce::String (++count)) {}
    ~ScopedName() { SingleInstance (name).lockFile().deleteFile(); }

    const juce::String name;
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
        // The socket lies beside the file of the lock JUCE takes, whose folder the tests make private.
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

// The socket lies in a folder every user may write to. A process of another
// user is no copy of this program: it can neither raise this copy's window nor,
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
        // As a loose umask would leave it.
        ASSERT_EQ (::chmod (running.socketFile().getFullPathName().toRawUTF8(), 0777), 0);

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
