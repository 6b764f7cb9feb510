// The bounds of the ends: a quit's ends the process once the quit stands still,
// never while it works, however slowly; what a watch says when it runs out
// stays true.

#include "ForkedChild.h"
#include "FullPipe.h"
#include "TestHelpers.h"
#include "app/EndWatchdog.h"
#include "processor/AtomicFile.h"
#include "processor/SettingsWriter.h"
#include "processor/SettingsWrites.h"
#include "processor/StandardError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

using cmn::EndWatchdog;
using cmn::StandardError;

TEST (EndWatchdog, AQuitThatStandsStillEndsAndOneThatWorksDoesNot)
{
    // A thread that works but gets little of a loaded machine's processor
    // must not pass for one that stands still: the limit grows with the
    // sanitizers' slowness.
    const int limitMs = testhelpers::scaledMs (400);

    struct Case
    {
        const char* what;
        bool works;
        bool standardErrorFull; // its line then cannot be written, and must not hold the end up
    };
    const Case cases[] = {
        { "waits for ever, as on a disk that hangs", false, false },
        { "waits for ever, its standard error a pipe nobody reads", false, true },
        { "works for three times the limit, then ends", true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        int errors[2];
        ASSERT_EQ (::pipe (errors), 0);

        const auto began = std::chrono::steady_clock::now();
        const auto child = testhelpers::runInForkedChild ([&]
        {
            ::close (errors[0]);
            ::dup2 (errors[1], STDERR_FILENO);
            const testhelpers::FullPipe full;
            if (c.standardErrorFull)
                full.becomeStandardError();
            EndWatchdog::startWhileStill (limitMs, "stood still");

            if (! c.works)
                for (;;)
                    ::pause();

            // Busy on the processor, as a quit that writes a large state is.
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (3 * limitMs);
            volatile unsigned long sum = 0;
            while (std::chrono::steady_clock::now() < until)
                sum = sum + 1;
            ::_exit (0);
        }, testhelpers::scaledMs (10000));
        const auto took = std::chrono::steady_clock::now() - began;

        ::close (errors[1]);
        const auto said = testhelpers::readToEnd (errors[0]);

        ASSERT_TRUE (child.finished);
        EXPECT_FALSE (child.signalled);
        EXPECT_EQ (child.exitCode, c.works ? 0 : EndWatchdog::exitStatus);
        EXPECT_GE (took, std::chrono::milliseconds (c.works ? 3 * limitMs : limitMs));

        if (c.standardErrorFull)
        {
            // Its line, which the stream cannot take, holds the end up no longer than its own bound,
            // beside the watch's look every 100 ms.
            EXPECT_LT (took, std::chrono::milliseconds (limitMs + testhelpers::scaledMs (100 + StandardError::lastWordsWaitMs + 400)));
        }
        else
        {
            EXPECT_EQ (said.find ("stood still") != std::string::npos, ! c.works) << said;
        }
    }
}

namespace
{
/** A settings folder under a home of its own, made for a test and removed with it. */
struct SettingsHome
{
    SettingsHome()
    {
        EXPECT_TRUE (folder.createDirectory());
        EXPECT_TRUE (file.replaceWithText ("before"));
    }
    ~SettingsHome() { home.deleteRecursively(); }

    /** In a forked child: the settings folder is this one's from now on. */
    void useInThisProcess() const { ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1); }

    /** Writes the file as a save does, on this thread (which has the writers'
        turn in a last save): its rename confirmed, counted and told. */
    std::optional<juce::Result> save (const juce::String& text) const
    {
        return cmn::SettingsWriter::write ({ file.getFullPathName(), "The test values", file,
                                             [this, text] (std::atomic<bool>&) -> std::optional<juce::Result>
                                             {
                                                 cvb::OpenFolder held;
                                                 held.open (folder);
                                                 return cvb::writeFileAtomicallyAt (held, file.getFileName(), text);
                                             } });
    }

    const juce::File home = juce::File::createTempFile ("watch_ran_out");
    const juce::File folder = home.getChildFile (".config").getChildFile ("Corvane");
    const juce::File file = folder.getChildFile ("test.settings");
};

/** How a forked child ended, and what it said on standard error from the
    moment body made the descriptor it is handed its standard error. */
struct Said
{
    testhelpers::ChildResult child;
    std::string text;
};

Said runSaying (const std::function<void (int error)>& body)
{
    int errors[2];
    if (::pipe (errors) != 0)
        return {};

    Said said;
    said.child = testhelpers::runInForkedChild ([&]
    {
        ::close (errors[0]);
        body (errors[1]);
    }, testhelpers::scaledMs (10000));
    ::close (errors[1]);
    said.text = testhelpers::readToEnd (errors[0]);
    return said;
}
} // namespace

// The watch of an end whose line says that a save did not end: from the moment
// it runs out no save puts its file in place, so that the line stays true until
// the process ends; where a save's rename was under way then, or the last save
// put a file in place and has not ended, it says nothing, since the files may
// hold what the line would say was lost. A rename that failed put nothing in
// place.
TEST (EndWatchdog, WhatAWatchThatRanOutSaysOfTheSavesStaysTrue)
{
    enum class Renames { none, underWay, oneOfTheLastSaveMade, oneOfTheLastSaveFailed };
    struct Case
    {
        const char* what;
        Renames renames;
        const char* said;
    };
    const Case cases[] = {
        { "no save putting its file in place", Renames::none, "the save did not end\n" },
        { "a save's rename under way", Renames::underWay, "" },
        { "the last save's first file put in place, its second not yet", Renames::oneOfTheLastSaveMade, "" },
        { "the last save's rename failed, a folder at its file's name", Renames::oneOfTheLastSaveFailed, "the save did not end\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const SettingsHome settings;
        if (c.renames == Renames::oneOfTheLastSaveFailed)
        {
            ASSERT_TRUE (settings.file.deleteFile());
            ASSERT_TRUE (settings.file.getChildFile ("inside").create().wasOk());
        }

        const auto said = runSaying ([&] (int error)
        {
            settings.useInThisProcess();
            static std::atomic<const char*> line { "the save did not end" };
            std::optional<cmn::SettingsWrites::LastSave> lastSave;
            if (c.renames == Renames::underWay && ! cmn::SettingsWrites::beginRename())
                ::_exit (2);
            if (c.renames == Renames::oneOfTheLastSaveMade || c.renames == Renames::oneOfTheLastSaveFailed)
            {
                lastSave.emplace (1000);
                const auto saved = settings.save ("after");
                if (! saved.has_value() || saved->wasOk() != (c.renames == Renames::oneOfTheLastSaveMade))
                    ::_exit (2);
            }

            // Only what the watch says: the failed write's own line is the log's.
            ::dup2 (error, STDERR_FILENO);
            EndWatchdog::start (testhelpers::scaledMs (50), line);
            for (;;)
                ::pause();
        });

        ASSERT_TRUE (said.child.finished);
        EXPECT_EQ (said.child.exitCode, EndWatchdog::exitStatus);
        EXPECT_EQ (said.text, c.said);
    }

    // A save that reaches its rename once the watch ran out puts nothing in place.
    const SettingsHome settings;
    const auto saved = testhelpers::runInForkedChildTelling ([&]
    {
        settings.useInThisProcess();
        cmn::SettingsWrites::refuseRenamesForGood();
        const cmn::SettingsWrites::LastSave turn (1000);
        const auto result = settings.save ("after");
        return result.has_value() ? result->getErrorMessage().toStdString() : std::string ("nothing written");
    }, testhelpers::scaledMs (10000));

    ASSERT_TRUE (saved.child.finished);
    EXPECT_EQ (saved.told, "the program was ending, and its time to save had run out");
    EXPECT_EQ (settings.file.loadFileAsString().toStdString(), "before");
}

// The last save may end in the moment between the watch's decision to end the
// process and its look at the renames: the files it put in place then still
// count, and the watch does not say that the run ends without the save. Where
// the save put nothing in place, the watch's line stays true, and is said.
TEST (EndWatchdog, ALastSaveThatEndsAsTheWatchRunsOutIsNotSaidToBeLost)
{
    for (const bool putInPlace : { true, false })
    {
        SCOPED_TRACE (putInPlace ? "its file put in place" : "nothing put in place");
        const SettingsHome settings;
        const auto said = runSaying ([&] (int error)
        {
            ::dup2 (error, STDERR_FILENO);
            settings.useInThisProcess();
            static std::atomic<const char*> line { "the save did not end" };
            static std::atomic<bool> decided { false }, released { false };
            EndWatchdog::testSeamOnceDecided = [] () noexcept
            {
                decided = true;
                while (! released.load())
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            };

            std::optional<cmn::SettingsWrites::LastSave> lastSave;
            lastSave.emplace (1000);
            if (putInPlace && ! settings.save ("after").value_or (juce::Result::fail ("none")).wasOk())
                ::_exit (2);

            EndWatchdog::start (testhelpers::scaledMs (50), line);
            while (! decided.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            EndWatchdog::lastSaveEnded (line);
            lastSave.reset();
            released = true;
            for (;;)
                ::pause();
        });

        ASSERT_TRUE (said.child.finished);
        EXPECT_EQ (said.child.exitCode, EndWatchdog::exitStatus);
        EXPECT_EQ (said.text, putInPlace ? "" : "the save did not end\n");
        EXPECT_EQ (settings.file.loadFileAsString().toStdString(), putInPlace ? "after" : "before");
    }
}

// A watch that runs out and an owner who calls it off at that moment meet in
// one decision: either the watch ends the process, or it was called off and
// every later save may still put its file in place. A watch held between its
// decision and its end shows which.
TEST (EndWatchdog, AWatchCalledOffAsItRunsOutEndsTheProcessOrRefusesNoSave)
{
    for (const bool heldOnceDecided : { true, false })
    {
        SCOPED_TRACE (heldOnceDecided ? "called off while the watch that ran out is held" : "called off before it runs out");
        const auto said = runSaying ([&] (int error)
        {
            ::dup2 (error, STDERR_FILENO);
            static std::atomic<const char*> line { "ran out" };
            static std::atomic<bool> decided { false }, released { false };
            if (heldOnceDecided)
                EndWatchdog::testSeamOnceDecided = [] () noexcept
                {
                    decided = true;
                    while (! released.load())
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                };

            EndWatchdog::start (testhelpers::scaledMs (50), line);
            while (heldOnceDecided && ! decided.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

            const auto calledOff = EndWatchdog::callOff (line);
            if (calledOff == heldOnceDecided)
                ::_exit (4);
            released = true;
            if (! calledOff)
                for (;;)
                    ::pause();

            // Past the time the watch would have taken to end the process.
            std::this_thread::sleep_for (std::chrono::milliseconds (testhelpers::scaledMs (300)));
            ::_exit (cmn::SettingsWrites::beginRename() ? 0 : 3);
        });

        ASSERT_TRUE (said.child.finished);
        EXPECT_NE (said.child.exitCode, 3) << "called off, yet every later save is refused";
        EXPECT_NE (said.child.exitCode, 4) << "callOff answered " << (heldOnceDecided ? "that it called off a watch that ends the process"
                                                                                  : "that the watch ran out before it did");
        EXPECT_EQ (said.child.exitCode, heldOnceDecided ? EndWatchdog::exitStatus : 0);
        EXPECT_EQ (said.text, heldOnceDecided ? "ran out\n" : "");
    }
}
