#include "processor/CloseOnExec.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// Also runs in a child between fork and exec (the execvp wrapper below), where
// only what is safe in a signal handler may run: plain system calls, no memory
// allocated, no lock taken.
void markAboveTheStandardStreams() noexcept
{
    // One call on Linux 5.11 and later.
    if (::close_range (STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return;

    // Before that, every number below the limit of open files, which no new
    // descriptor reaches; the Linux default cap of that limit where it cannot be read.
    rlim_t end = 1 << 20;
    if (struct rlimit limit {}; ::getrlimit (RLIMIT_NOFILE, &limit) == 0)
        end = std::min (limit.rlim_cur, (rlim_t) INT_MAX);

    for (int fd = STDERR_FILENO + 1; (rlim_t) fd < end; ++fd)
        if (const auto flags = ::fcntl (fd, F_GETFD); flags >= 0 && (flags & FD_CLOEXEC) == 0)
            ::fcntl (fd, F_SETFD, flags | FD_CLOEXEC);
}
} // namespace

namespace cvb
{

void CloseOnExec::markAll() noexcept
{
    markAboveTheStandardStreams();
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
// replaces it.
extern "C" int __real_execvp (const char* file, char* const argv[]);

extern "C" int __wrap_execvp (const char* file, char* const argv[])
{
    markAboveTheStandardStreams();
    return __real_execvp (file, argv);
}
