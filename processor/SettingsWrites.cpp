#include "processor/SettingsWrites.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace cmn
{
namespace
{
// Recursive: a save may start another (the last save writes both files, each
// through its own scope), and the message thread may find the display lost in
// the middle of a save of its own.
// Never destroyed: static objects that go at the end of the process still save.
std::recursive_mutex& writerLock()
{
    static auto* const lock = new std::recursive_mutex();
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

// How many LastSave objects this thread is inside of.
thread_local int lastSaveDepth = 0;
} // namespace

SettingsWrites::Scope::Scope()
{
    writerLock().lock();
}

SettingsWrites::Scope::~Scope()
{
    writerLock().unlock();
}

bool SettingsWrites::Scope::mayWrite() const noexcept
{
    return lastSaveDepth > 0 || ! stopped.load();
}

SettingsWrites::LastSave::LastSave (int maxWaitMs)
    : held (lockWithin (maxWaitMs))
{
    if (held)
        ++lastSaveDepth;
}

SettingsWrites::LastSave::~LastSave()
{
    if (held)
    {
        --lastSaveDepth;
        writerLock().unlock();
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

} // namespace cmn
