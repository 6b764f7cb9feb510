#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <thread>
#include <utility>

namespace cvb
{

/**
    The one way the process's shared state comes through a fork whole.

    A child that fork() made has only the thread that called fork: a lock that
    another thread held at that moment stays held in the child for ever, and
    whatever that thread was changing under it stays half changed. So each
    lock registered here is taken just before every fork and let go on both
    sides after it: the child finds every such lock free and the state it
    guards whole. That holds only for locks held for moments, never across a
    wait on the disk, a stream or another thread (a fork waits for each of
    them), and never while another of them is held (they are taken in the
    order of their addresses, which no other code follows).

    What the state keeps for the parent's other threads (a queue that a thread
    of its own works through, a turn that another thread holds, a condition
    variable they wait on) means nothing in the child. The child lets it go on
    its first use of the state (ForkSafe::locked), not in fork's own handler:
    a child that goes on to exec may do next to nothing before it.
*/
struct AfterFork
{
    /** Takes lock just before every fork from now on, and lets it go on both
        sides after it, until letGoOf. For a lock held only for moments, and
        never while another such lock is taken. */
    static void holdAcrossForks (std::mutex& lock);

    /** Stops taking lock around forks: before it goes. */
    static void letGoOf (std::mutex& lock);

    /** How many forks lie between the process that started the program and
        this one: 0 in that process, one more in each child. Async-signal-safe. */
    static unsigned generation() noexcept;

    /** The thread that called the fork that made this process, where that
        same thread also made each process since the given generation (and so
        still holds what it held then); otherwise, and in the process that
        started the program, no thread's id. Noted by fork's own handler in the
        child, since a child's first use of a state may come on any of its
        threads. Async-signal-safe. */
    static std::thread::id forkingThreadSince (unsigned generation) noexcept;

    AfterFork() = delete;
};

/**
    State that threads share under a lock held only for moments, made whole
    again in a forked child (AfterFork). State::afterFork(), where State has
    one, runs under the lock on the child's first use of the state, on
    whichever thread that is, and lets go of what belonged to the parent's
    threads. A State whose afterFork takes a std::thread::id is told the
    thread that forked (AfterFork::forkingThreadSince the state's last use),
    which lives on in the child and keeps what is its own.

    The process-wide ones are made once and never destroyed, so that static
    objects that go at the end can still use them.
*/
template <typename State>
class ForkSafe final
{
public:
    template <typename... Args>
    explicit ForkSafe (Args&&... args) : state (std::forward<Args> (args)...)
    {
        AfterFork::holdAcrossForks (lock);
    }

    ~ForkSafe() { AfterFork::letGoOf (lock); }

    /** The state with its lock held. */
    struct Locked
    {
        std::unique_lock<std::mutex> held;
        State& state;

        State* operator->() const noexcept { return &state; }
        State& operator*() const noexcept { return state; }
    };

    /** Locks the state, first letting go of what belonged to the parent's
        threads where this is a forked child's first use of it. */
    Locked locked()
    {
        std::unique_lock<std::mutex> held (lock);
        if (const auto now = AfterFork::generation(); now != seenGeneration)
        {
            if constexpr (requires (State& s) { s.afterFork (std::thread::id()); })
                state.afterFork (AfterFork::forkingThreadSince (seenGeneration));
            else if constexpr (requires (State& s) { s.afterFork(); })
                state.afterFork();
            seenGeneration = now;
        }
        return { std::move (held), state };
    }

    /** The state without its lock: only for what may be read so (atomics), by
        a signal handler or a watchdog that may not wait. */
    State& unlocked() noexcept { return state; }

    JUCE_DECLARE_NON_COPYABLE (ForkSafe)

private:
    std::mutex lock;
    State state;
    unsigned seenGeneration = AfterFork::generation();
};

} // namespace cvb
