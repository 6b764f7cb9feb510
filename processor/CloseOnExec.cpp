#include "processor/CloseOnExec.h"

#include <cstdlib>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace cvb
{

void CloseOnExec::markAll() noexcept
{
    // One call on Linux 5.11 and later; before that, each descriptor the process has.
    if (::close_range (STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;

    auto* listing = ::opendir ("/proc/self/fd");
    if (listing == nullptr)
        return;

    const auto own = ::dirfd (listing);
    while (const auto* entry = ::readdir (listing))
    {
        char* end = nullptr;
        const auto fd = (int) std::strtol (entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd <= STDERR_FILENO || fd == own)
            continue;
        if (const auto flags = ::fcntl (fd, F_GETFD); flags >= 0 && (flags & FD_CLOEXEC) == 0)
            ::fcntl (fd, F_SETFD, flags | FD_CLOEXEC);
    }
    ::closedir (listing);
}

void CloseOnExec::markBeforeEveryFork()
{
    static std::once_flag registered;
    std::call_once (registered, [] { ::pthread_atfork ([] { markAll(); }, nullptr, nullptr); });
    markAll();
}

} // namespace cvb

// JUCE's ChildProcess opens /dev/null in the child, after the fork, for a
// stream its caller does not want, and execs with it open. Every executable
// that links this code is linked with --wrap=execvp, so that the descriptors
// above the standard streams are marked in the child just before the program
// replaces it. Only what is safe between fork and exec: plain system calls.
extern "C" int __real_execvp (const char* file, char* const argv[]);

extern "C" int __wrap_execvp (const char* file, char* const argv[])
{
    if (::close_range (STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = STDERR_FILENO + 1; fd < 4096; ++fd)
            if (const auto flags = ::fcntl (fd, F_GETFD); flags >= 0)
                ::fcntl (fd, F_SETFD, flags | FD_CLOEXEC);

    return __real_execvp (file, argv);
}
