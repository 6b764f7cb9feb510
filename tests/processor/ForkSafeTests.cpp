// What threads share comes through a fork whole: a child never finds a lock
// held by a thread it lacks, nor the state half changed, and its first use of
// each shared state lets go of what belonged to the parent's other threads.

#include "ForkedChild.h"
#include "TestHelpers.h"
#include "processor/ForkSafe.h"
#include "processor/SettingsFolderGuard.h"
#include "processor/SettingsWriter.h"
#include "processor/SettingsWrites.h"
#include "processor/StandardError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

namespace
{
/** Holds until let go: a disk that hangs, as another thread meets it. */
struct Hold
{
    void waitHere()
    {
        std::unique_lock<std::mutex> held (lock);
        reached = true;
        changed.notify_all();
        changed.wait (held, [this] { return letGo; });
    }

    bool waitUntilReached()
    {
        std::unique_lock<std::mutex> held (lock);
        return changed.wait_for (held, std::chrono::milliseconds (testhelpers::scaledMs (5000)), [this] { return reached; });
    }

    void release()
    {
        const std::lock_guard<std::mutex> held (lock);
        letGo = true;
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    bool reached = false, letGo = false;
};

/** Two halves that a change sets one after the other, and the children's firsts. */
struct Pair
{
    int first = 0, second = 0, childUses = 0;
    void afterFork() { ++childUses; }
};

/** A keeper whose answers on other threads than the forking one wait at a hold. */
struct SlowKeeper final : cmn::SettingsFolderGuard::Keeper
{
    explicit SlowKeeper (Hold& h) : hold (h) { cmn::SettingsFolderGuard::setKeeper (this); }
    ~SlowKeeper() override { cmn::SettingsFolderGuard::setKeeper (nullptr); }

    juce::File getFolder() const override { return juce::File::getSpecialLocation (juce::File::tempDirectory); }

    juce::Result confirmHold (cvb::OpenFolder& folder, bool) override
    {
        if (std::this_thread::get_id() != answersAtOnce)
            hold.waitHere();
        folder.open (getFolder());
        return juce::Result::ok();
    }

    Hold& hold;
    const std::thread::id answersAtOnce = std::this_thread::get_id();
};

cmn::SettingsWriter::Save saveThatHolds (const juce::String& key, Hold* hold, std::atomic<int>& written)
{
    return { key, "The " + key + " values", juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (key),
             [hold, &written] (std::atomic<bool>&) -> std::optional<juce::Result>
             {
                 if (hold != nullptr)
                     hold->waitHere();
                 ++written;
                 return juce::Result::ok();
             } };
}
} // namespace

// A fork waits for a change under way, so the child finds both halves set;
// the child's first use lets go of the parent's part once, and the parent's
// state is as it was.
TEST (ForkSafe, AChildFindsTheStateWholeAndItsLockFree)
{
    cvb::ForkSafe<Pair> pair;
    Hold midway;
    // Both threads outlive the fork: the thread sanitizer takes a thread that
    // ended unjoined before it for one the child leaked.
    std::atomic<bool> forked { false };
    const auto untilForked = [&forked]
    {
        while (! forked)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };
    std::thread changer ([&]
    {
        {
            auto p = pair.locked();
            p->first = 1;
            midway.waitHere();
            p->second = 1;
        }
        untilForked();
    });
    ASSERT_TRUE (midway.waitUntilReached());

    std::thread letGo ([&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        midway.release();
        untilForked();
    });
    const auto child = testhelpers::runInForkedChild ([&]
    {
        for (int use = 0; use < 2; ++use)
        {
            auto p = pair.locked();
            if (p->first != p->second || p->childUses != 1)
                ::_exit (2);
        }
    }, testhelpers::scaledMs (5000));
    forked = true;
    letGo.join();
    changer.join();

    ASSERT_TRUE (child.finished) << "the child found the lock held for ever";
    EXPECT_EQ (child.exitCode, 0) << "2: half a change, or the parent's part let go of more than once";
    EXPECT_EQ (pair.locked()->childUses, 0);
}

// Each of the process's shared states that saving uses: held by another
// thread, in the middle of its work, when the process forks, the child still
// writes, waits and asks as if alone.
TEST (ForkSafe, WhatAnotherThreadWasDoingHoldsUpNothingInAChild)
{
    struct Case
    {
        const char* what;
        std::function<void (Hold&)> inAnotherThread; // reaches the hold, and waits there
        std::function<bool()> inTheChild;           // true when the child went on as if alone
        bool childStartsAThread = false;
    };

    std::atomic<int> written { 0 };
    const Case cases[] = {
        { "the writers' turn, held through a save",
          [] (Hold& hold) { const cmn::SettingsWrites::Scope turn; hold.waitHere(); },
          [] { const cmn::SettingsWrites::Scope turn; return turn.mayWrite(); } },
        { "the settings writer, in the middle of a save",
          [&] (Hold& hold) { cmn::SettingsWriter::post (saveThatHolds ("parent", &hold, written), nullptr); hold.waitUntilReached(); },
          [&] {
              const auto result = cmn::SettingsWriter::write (saveThatHolds ("child", nullptr, written), testhelpers::scaledMs (2000));
              return result.has_value() && result->wasOk() && written.load() == 1;
          },
          true },
        { "the keeper of the settings folder, in the middle of an answer",
          [] (Hold&) { cmn::SettingsFolderGuard::open(); },
          [] { return cmn::SettingsFolderGuard::open().result.wasOk(); } },
        { "standard error's lines, a line being handed over",
          [] (Hold& hold) { cmn::StandardError::write ("from the parent"); hold.waitHere(); },
          [] {
              cmn::StandardError::write ("from the child");
              return cmn::StandardError::flushWithin (testhelpers::scaledMs (2000));
          },
          true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
        // The thread sanitizer starts no thread in a child forked from a
        // process with several; the address sanitizer's allocator, whose lock
        // another thread may hold at the fork, stays locked in the child, and
        // the child's first thread waits on it for ever.
        if (c.childStartsAThread)
        {
            std::cout << c.what << ": not tried in a sanitizer's build\n";
            continue;
        }
#endif
        written = 0;
        Hold hold;
        std::optional<SlowKeeper> keeper;
        if (juce::String (c.what).contains ("keeper"))
            keeper.emplace (hold);

        std::thread other ([&] { c.inAnotherThread (hold); });
        ASSERT_TRUE (hold.waitUntilReached());

        const auto child = testhelpers::runInForkedChild ([&] { ::_exit (c.inTheChild() ? 0 : 2); }, testhelpers::scaledMs (5000));
        hold.release();
        other.join();
        if (keeper.has_value())
            keeper.reset();
        ASSERT_TRUE (cmn::SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));

        ASSERT_TRUE (child.finished) << "the child waited for a thread it does not have";
        EXPECT_EQ (child.exitCode, 0);
    }
}

// The thread that forked while it held the writers' turn keeps it in the
// child, whichever of the child's threads looks at the turn first: another
// thread waits for it to be given back, and after that anybody takes it. Its
// turn lives on through every fork that it makes, and through no other.
TEST (ForkSafe, TheForkingThreadKeepsItsTurnWhicheverChildThreadLooksFirst)
{
    // In the last child: the order in which the turn went round.
    static std::optional<cmn::SettingsWrites::Scope> held;
    const auto roundOfTheTurn = []
    {
        std::string order;
        std::mutex lock;
        const auto note = [&] (const char* what)
        {
            const std::lock_guard<std::mutex> l (lock);
            order += what;
        };
        // The child's first use of the turn, on a thread that did not fork.
        std::thread other ([&] { const cmn::SettingsWrites::Scope turn; note ("other takes it;"); });
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        note ("the forker gives it back;");
        held.reset();
        other.join();
        const cmn::SettingsWrites::LastSave last (testhelpers::scaledMs (1000));
        return order + (last.isHeld() ? "taken again" : "nobody can take it");
    };
    const auto inAGrandchild = [] (const std::function<std::string()>& body, bool forkedByAnotherThread)
    {
        std::string told;
        const auto fork = [&] { told = testhelpers::runInForkedChildTelling (body, testhelpers::scaledMs (10000)).told; };
        if (forkedByAnotherThread)
            std::thread (fork).join();
        else
            fork();
        return told;
    };

    struct Case
    {
        const char* what;
        std::function<std::string()> inTheChild;
        const char* found;
    };
    const Case cases[] = {
        { "forked once", roundOfTheTurn, "the forker gives it back;other takes it;taken again" },
        { "forked again by the same thread, the turn unused between",
          [&] { return inAGrandchild (roundOfTheTurn, false); },
          "the forker gives it back;other takes it;taken again" },
        { "forked again by another thread, the turn unused between",
          [&]
          {
              return inAGrandchild ([]
              {
                  const cmn::SettingsWrites::LastSave last (0);
                  return std::string (last.isHeld() ? "free" : "held by a thread the process lacks");
              }, true);
          },
          "free" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        held.emplace();
        const auto [child, found] = testhelpers::runInForkedChildTelling (c.inTheChild, testhelpers::scaledMs (20000));
        held.reset();

        ASSERT_TRUE (child.finished) << "a thread of the child waited for ever";
        EXPECT_EQ (found, c.found);
    }
}
