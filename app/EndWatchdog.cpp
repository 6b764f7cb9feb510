#include "app/EndWatchdog.h"

#include "processor/SettingsWrites.h"
#include "processor/StandardError.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <utility>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace cmn
{
namespace
{
// The line of the watch that the kernel's alarm keeps, where no thread could be
// had: a line, or where the line is read when the alarm comes.
std::atomic<const char*> alarmLine { nullptr };
std::atomic<std::atomic<const char*>*> alarmLineHeld { nullptr };
static_assert (std::atomic<const char*>::is_always_lock_free);
static_assert (std::atomic<std::atomic<const char*>*>::is_always_lock_free);

// Known by their addresses alone: the line of a watch its owner called off,
// and of one that ran out and ends the process.
const char calledOffMark[] = "";
const char endingMark[] = "ending";

/** Moves line from what it holds to words, unless it holds a mark that
    settles the watch's end: the words it held, or that mark. */
const char* replaceUnlessSettled (std::atomic<const char*>& line, const char* words) noexcept
{
    auto now = line.load();
    while (now != calledOffMark && now != endingMark && ! line.compare_exchange_weak (now, words))
    {
    }
    return now;
}

/** Ends the process with the line held there, unless its owner called the
    watch off: one exchange on the line decides, so that a watch called off
    refuses no save, and one that ends the process can no longer be called
    off. From then on no save puts its file in place, so that what the line
    says of them stays true; where a rename was under way then, whose outcome
    nobody can tell, it says nothing. A last save that ends between the two
    steps keeps its renames counted (lastSaveEnded), so that they are read
    here as under way. */
void runOut (std::atomic<const char*>& line) noexcept
{
    const auto* said = replaceUnlessSettled (line, endingMark);
    if (said == calledOffMark || said == endingMark)
        return;

    if (auto* const held = EndWatchdog::testSeamOnceDecided.load())
        held();

    const auto noneUnderWay = SettingsWrites::refuseRenamesForGood();
    EndWatchdog::endNow (noneUnderWay ? said : nullptr);
}

void watchWithTheAlarm (int limitMs, const char* line, std::atomic<const char*>* heldIn = nullptr) noexcept
{
    const auto seconds = (unsigned) (limitMs + 999) / 1000;

    // One alarm a process: an earlier watch that runs out sooner keeps it.
    if (const auto left = ::alarm (seconds); left != 0 && left < seconds)
    {
        ::alarm (left);
        return;
    }

    alarmLine = line;
    alarmLineHeld = heldIn;
    struct sigaction action {};
    action.sa_handler = [] (int)
    {
        if (auto* const held = alarmLineHeld.load(); held != nullptr)
            runOut (*held);
        else
            EndWatchdog::endNow (alarmLine.load());
    };
    ::sigemptyset (&action.sa_mask);
    ::sigaction (SIGALRM, &action, nullptr);
}

template <typename Watch>
void startWatch (int limitMs, const char* line, Watch&& watch, std::atomic<const char*>* heldIn = nullptr) noexcept
{
    // Anything a thread's start throws (no thread to be had, no memory) leaves the
    // end to the alarm: it must never carry an exception into the caller, which
    // may be Xlib's frame, where it would end the process by terminate.
    try
    {
        std::thread (std::forward<Watch> (watch)).detach();
    }
    catch (...)
    {
        watchWithTheAlarm (limitMs, line, heldIn);
    }
}

/** The processor time the thread of clock has had, ns; -1 where it cannot be read. */
juce::int64 timeOnTheProcessor (clockid_t clock) noexcept
{
    timespec now {};
    return ::clock_gettime (clock, &now) == 0 ? (juce::int64) now.tv_sec * 1000000000 + now.tv_nsec : -1;
}

} // namespace

std::atomic<void (*)() noexcept> EndWatchdog::testSeamOnceDecided { nullptr };

void EndWatchdog::start (int limitMs, std::atomic<const char*>& line) noexcept
{
    startWatch (limitMs, nullptr, [limitMs, &line]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (limitMs));
        runOut (line);
    }, &line);
}

void EndWatchdog::setLine (std::atomic<const char*>& line, const char* words) noexcept
{
    replaceUnlessSettled (line, words);
}

bool EndWatchdog::callOff (std::atomic<const char*>& line) noexcept
{
    return replaceUnlessSettled (line, calledOffMark) != endingMark;
}

void EndWatchdog::lastSaveEnded (std::atomic<const char*>& line) noexcept
{
    if (replaceUnlessSettled (line, nullptr) == endingMark)
        SettingsWrites::keepLastSavesRenames();
}

void EndWatchdog::startWhileStill (int limitMs, const char* line) noexcept
{
    clockid_t clock {};
    if (::pthread_getcpuclockid (::pthread_self(), &clock) != 0 || timeOnTheProcessor (clock) < 0)
    {
        startWatch (limitMs, line, [limitMs, line]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (limitMs));
            endNow (line);
        });
        return;
    }

    startWatch (limitMs, line, [limitMs, line, clock] { watchWhileStill (clock, limitMs, line); });
}

void EndWatchdog::watchWhileStill (clockid_t clock, int limitMs, const char* line) noexcept
{
    // A tenth of a look's span on the processor counts as work; a thread
    // that waits (on a disk, a lock, another thread, a stream) spends next to none.
    constexpr auto lookEvery = std::chrono::milliseconds (100);
    constexpr juce::int64 workNs = 10 * 1000 * 1000;
    auto before = timeOnTheProcessor (clock);
    auto stillSince = std::chrono::steady_clock::now();

    for (;;)
    {
        std::this_thread::sleep_for (lookEvery);
        const auto now = timeOnTheProcessor (clock);
        const auto lookedAt = std::chrono::steady_clock::now();

        if (now < 0 || now - before >= workNs)
            stillSince = lookedAt;
        before = now;

        if (lookedAt - stillSince >= std::chrono::milliseconds (limitMs))
            endNow (line);
    }
}

void EndWatchdog::endNow (const char* line) noexcept
{
    StandardError::writeLastWords (line);
    ::_exit (exitStatus);
}

} // namespace cmn
