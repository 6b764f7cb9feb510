#include "app/EndWatchdog.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace cmn
{
namespace
{
// The line of the watch that the kernel's alarm keeps, where no thread could be had.
std::atomic<const char*> alarmLine { nullptr };
static_assert (std::atomic<const char*>::is_always_lock_free);

void watchWithTheAlarm (int limitMs, const char* line) noexcept
{
    const auto seconds = (unsigned) (limitMs + 999) / 1000;

    // One alarm a process: an earlier watch that runs out sooner keeps it.
    if (const auto left = ::alarm (seconds); left != 0 && left < seconds)
    {
        ::alarm (left);
        return;
    }

    alarmLine = line;
    struct sigaction action {};
    action.sa_handler = [] (int) { EndWatchdog::endNow (alarmLine.load()); };
    ::sigemptyset (&action.sa_mask);
    ::sigaction (SIGALRM, &action, nullptr);
}
} // namespace

void EndWatchdog::start (int limitMs, const char* line) noexcept
{
    // Anything a thread's start throws (no thread to be had, no memory) leaves the
    // end to the alarm: it must never carry an exception into the caller, which
    // may be Xlib's frame, where it would end the process by terminate.
    try
    {
        std::thread ([limitMs, line]
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (limitMs));
            endNow (line);
        }).detach();
    }
    catch (...)
    {
        watchWithTheAlarm (limitMs, line);
    }
}

void EndWatchdog::endNow (const char* line) noexcept
{
    if (line != nullptr)
    {
        [[maybe_unused]] const auto written = ::write (STDERR_FILENO, line, std::strlen (line));
        [[maybe_unused]] const auto newline = ::write (STDERR_FILENO, "\n", 1);
    }

    ::_exit (exitStatus);
}

} // namespace cmn
