#include "ForkedChild.h"
#include "TestHelpers.h"
#include "app/SingleInstance.h"

#include <gtest/gtest.h>

#include <memory>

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
