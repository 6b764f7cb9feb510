#include "processor/SettingsWrites.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace cmn
{
namespace
{
// Recursive: a save may start another (the last save writes both files, each
// through its own scope), and the message thread may find the display lost in
// the middle of a save of its own.
// Never destroyed: static objects that go at the end of the process still save.
std::recursive_timed_mutex& writerLock()
{
    static auto* const lock = new std::recursive_timed_mutex();
    return *lock;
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
    : held (writerLock().try_lock_for (std::chrono::milliseconds (maxWaitMs)))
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
