#include "processor/SettingsWrites.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <thread>

#include <unistd.h>

namespace cmn
{
namespace
{
// How many LastSave objects this thread is inside of, and how many turns it holds.
thread_local int lastSaveDepth = 0;
thread_local int turnDepth = 0;

// Recursive: a save may start another (the last save writes both files, each
// through its own scope), and the message thread may find the display lost in
// the middle of a save of its own.
// Never destroyed: static objects that go at the end of the process still save.
std::recursive_mutex& writerLock()
{
    static auto* const lock = new std::recursive_mutex();
    static std::atomic<pid_t> process { ::getpid() };

    // A forked child that saves (rather than run another program) lacks the
    // thread that may have held the turn as it forked: the lock is made anew
    // in its place, unless the child's one thread holds the turn itself.
    if (process.load() != ::getpid() && turnDepth == 0)
    {
        new (lock) std::recursive_mutex();
        process = ::getpid();
    }

    return *lock;
}

// A bounded wait by trying now and then: the last save is rare, and a timed
// lock would go through a call that some tools (ThreadSanitizer) do not follow.
bool lockWithin (int maxWaitMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (maxWaitMs);

    for (;;)
    {
        if (writerLock().try_lock())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
}

std::atomic<bool> stopped { false };
static_assert (std::atomic<bool>::is_always_lock_free);

std::atomic<int> lastSavesWaiting { 0 };
} // namespace

SettingsWrites::Scope::Scope()
{
    writerLock().lock();
    ++turnDepth;
}

SettingsWrites::Scope::~Scope()
{
    // Found while this thread still counts its turn: the lock it took.
    auto& taken = writerLock();
    --turnDepth;
    taken.unlock();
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
    ++lastSavesWaiting;
    held = lockWithin (maxWaitMs);
    --lastSavesWaiting;

    if (held)
    {
        ++lastSaveDepth;
        ++turnDepth;
    }
}

SettingsWrites::LastSave::~LastSave()
{
    if (held)
    {
        auto& taken = writerLock();
        --turnDepth;
        --lastSaveDepth;
        taken.unlock();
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

bool SettingsWrites::isLastSaveWaiting() noexcept
{
    return lastSavesWaiting.load() > 0;
}

} // namespace cmn
