#include "processor/SettingsWrites.h"

#include "processor/ForkSafe.h"
#include "processor/ThreadTurn.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace cmn
{
namespace
{
// How many LastSave objects this thread is inside of, and how many turns it holds.
thread_local int lastSaveDepth = 0;
thread_local int turnDepth = 0;

// The renames the last save on this thread made, counted as under way until it ends.
thread_local int lastSavesRenames = 0;

// Whose turn it is: nested on one thread, since a save may start another (the
// last save writes both files, each through its own scope), and the message
// thread may find the display lost in the middle of a save of its own.
using Turn = ThreadTurn;

// Never destroyed: static objects that go at the end of the process still save.
cvb::ForkSafe<Turn>& turn()
{
    static auto* const made = new cvb::ForkSafe<Turn>();
    return *made;
}

std::atomic<bool> stopped { false };
static_assert (std::atomic<bool>::is_always_lock_free);

// How many renames of saves are under way; once renames were refused, which of
// the two that found.
constexpr int refusedNoneUnderWay = -1;
constexpr int refusedOneUnderWay = -2;
std::atomic<int> renames { 0 };
static_assert (std::atomic<int>::is_always_lock_free);

// Raised for a last save whose end's watch has run out.
std::atomic<bool> lastSavesRenamesKept { false };
static_assert (std::atomic<bool>::is_always_lock_free);

/** One rename fewer under way, unless renames were refused meanwhile: then
    what the refusal found stays. */
void countOneRenameLess() noexcept
{
    for (auto now = renames.load(); now > 0 && ! renames.compare_exchange_weak (now, now - 1);)
    {
    }
}
} // namespace

SettingsWrites::Scope::Scope()
{
    const auto me = std::this_thread::get_id();
    auto t = turn().locked();
    t->givenBack.wait (t.held, [&] { return t->isFreeFor (me); });
    t->take (me);
    ++turnDepth;
}

SettingsWrites::Scope::~Scope()
{
    auto t = turn().locked();
    --turnDepth;
    t->giveBack();
}

bool SettingsWrites::Scope::mayWrite() const noexcept
{
    return mayThisThreadWrite();
}

bool SettingsWrites::mayThisThreadWrite() noexcept
{
    return lastSaveDepth > 0 || ! stopped.load();
}

SettingsWrites::LastSave::LastSave (int maxWaitMs)
{
    const auto me = std::this_thread::get_id();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (maxWaitMs);
    auto t = turn().locked();
    held = t->givenBack.wait_until (t.held, until, [&] { return t->isFreeFor (me); });

    if (held)
    {
        t->take (me);
        ++lastSaveDepth;
        ++turnDepth;
    }
}

SettingsWrites::LastSave::~LastSave()
{
    if (held)
    {
        {
            auto t = turn().locked();
            --turnDepth;
            --lastSaveDepth;
            t->giveBack();
        }

        if (lastSaveDepth == 0 && ! lastSavesRenamesKept.load())
            for (; lastSavesRenames > 0; --lastSavesRenames)
                countOneRenameLess();
    }
}

void SettingsWrites::stopForEnd() noexcept
{
    stopped = true;
}

bool SettingsWrites::areStopped() noexcept
{
    return stopped.load();
}

bool SettingsWrites::hasTurn() noexcept
{
    return turnDepth > 0;
}

bool SettingsWrites::beginRename() noexcept
{
    for (auto now = renames.load();;)
        if (now < 0 || renames.compare_exchange_weak (now, now + 1))
            return now >= 0;
}

void SettingsWrites::renameEnded (bool renamed) noexcept
{
    // The file a last save put in place holds part of what it saves: until
    // that save ends and says so, no watch may say that the run ends without it.
    if (renamed && lastSaveDepth > 0)
    {
        ++lastSavesRenames;
        return;
    }

    countOneRenameLess();
}

bool SettingsWrites::refuseRenamesForGood() noexcept
{
    for (auto now = renames.load();;)
    {
        if (now < 0)
            return now == refusedNoneUnderWay;
        if (renames.compare_exchange_weak (now, now == 0 ? refusedNoneUnderWay : refusedOneUnderWay))
            return now == 0;
    }
}

bool SettingsWrites::wereRenamesRefusedWithOneUnderWay() noexcept
{
    return renames.load() == refusedOneUnderWay;
}

void SettingsWrites::keepLastSavesRenames() noexcept
{
    lastSavesRenamesKept = true;
}

} // namespace cmn
