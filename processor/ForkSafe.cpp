#include "processor/ForkSafe.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>

#include <pthread.h>

namespace cvb
{
namespace
{
// A handful of process-wide states use it; a fixed table keeps fork's
// handlers free of anything that allocates.
constexpr size_t maxLocks = 32;

struct Registry
{
    // Taken first before a fork, so that a lock registered meanwhile waits for it.
    std::mutex lock;
    std::array<std::mutex*, maxLocks> locks {};
    size_t count = 0;
    size_t taken = 0; // how many the handler before the fork took
};

Registry& registry()
{
    static auto* const made = new Registry();
    return *made;
}

std::atomic<unsigned> forkGeneration { 0 };
static_assert (std::atomic<unsigned>::is_always_lock_free);

// Written only by fork's handler in the child, while the child has one thread;
// its threads, all started after, read them.
std::thread::id forkingThread;
unsigned sameForkerSince = 0; // the oldest generation that thread forked from each time since

void beforeFork()
{
    auto& r = registry();
    r.lock.lock();
    r.taken = r.count;
    for (size_t i = 0; i < r.taken; ++i)
        r.locks[i]->lock();
}

void letGo()
{
    auto& r = registry();
    for (auto i = r.taken; i > 0; --i)
        r.locks[i - 1]->unlock();
    r.lock.unlock();
}

void inChild()
{
    letGo();
    // The thread that forked lives on in the child with its id. The one that
    // forked the parent, where its id is this one, is this thread too: a
    // thread that ended could hand its id on, but a thread that holds what a
    // state keeps for it lets go of it, through the state, before it ends.
    const auto me = std::this_thread::get_id();
    const auto parent = forkGeneration.load();
    if (me != forkingThread)
        sameForkerSince = parent;
    forkingThread = me;
    forkGeneration.fetch_add (1);
}
} // namespace

void AfterFork::holdAcrossForks (std::mutex& lock)
{
    static std::once_flag once;
    std::call_once (once, [] { ::pthread_atfork (beforeFork, letGo, inChild); });

    auto& r = registry();
    const std::lock_guard<std::mutex> held (r.lock);
    // Past the table's end a lock goes unguarded: a fault of ours, seen in a debug build.
    if (r.count >= maxLocks)
    {
        jassertfalse;
        return;
    }

    // Kept in the order of their addresses, which the handler takes them in:
    // none of them is held while another is taken, so any order would do, but
    // one order for every pair at every fork, whatever came and went between
    // (a lock made anew at a freed one's address among them), is what the
    // thread sanitizer checks a program's lock order by.
    auto at = r.count;
    for (; at > 0 && std::less<std::mutex*>() (&lock, r.locks[at - 1]); --at)
        r.locks[at] = r.locks[at - 1];
    r.locks[at] = &lock;
    ++r.count;
}

void AfterFork::letGoOf (std::mutex& lock)
{
    auto& r = registry();
    const std::lock_guard<std::mutex> held (r.lock);
    for (size_t i = 0; i < r.count; ++i)
        if (r.locks[i] == &lock)
        {
            for (--r.count; i < r.count; ++i)
                r.locks[i] = r.locks[i + 1];
            break;
        }
}

unsigned AfterFork::generation() noexcept
{
    return forkGeneration.load();
}

std::thread::id AfterFork::forkingThreadSince (unsigned generation) noexcept
{
    return forkGeneration.load() > 0 && sameForkerSince <= generation ? forkingThread : std::thread::id();
}

} // namespace cvb
