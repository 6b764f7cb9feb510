#pragma once

#include <condition_variable>
#include <new>
#include <thread>

namespace cmn
{

/**
    A turn that one thread holds at a time, nested on that thread, kept as
    (part of) a state under a cvb::ForkSafe lock: taken and given back under
    that lock, and waited for on givenBack with it, but held between, so that a
    thread with the turn may wait on the disk while a fork waits for nobody.
*/
struct ThreadTurn
{
    std::condition_variable givenBack;
    std::thread::id holder;
    int depth = 0;

    bool isFreeFor (std::thread::id thread) const noexcept { return depth == 0 || holder == thread; }

    void take (std::thread::id thread) noexcept
    {
        holder = thread;
        ++depth;
    }

    void giveBack()
    {
        if (--depth == 0)
        {
            holder = {};
            givenBack.notify_all();
        }
    }

    /** In a forked child: the thread that forked, which lives on there, keeps
        its turn; a turn of any other of the parent's threads goes with it. */
    void afterFork (std::thread::id forkingThread)
    {
        // The parent's threads, which the child lacks, may have waited on it.
        new (&givenBack) std::condition_variable();
        if (holder != forkingThread)
        {
            holder = {};
            depth = 0;
        }
    }
};

} // namespace cmn
