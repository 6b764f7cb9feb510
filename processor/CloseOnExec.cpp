#include "processor/CloseOnExec.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

// Everything in this namespace also runs in a child between fork and exec (the
// execvp wrapper below), where only what is safe in a signal handler may run:
// plain system calls, no memory allocated, no lock taken, no stdio.
namespace
{
void mark (int fd) noexcept
{
    if (const auto flags = ::fcntl (fd, F_GETFD); flags >= 0 && (flags & FD_CLOEXEC) == 0)
        ::fcntl (fd, F_SETFD, flags | FD_CLOEXEC);
}

/** The descriptor an entry of /proc/self/fd names, or -1 for "." and "..". */
int descriptorNamed (const char* name) noexcept
{
    if (*name == '\0')
        return -1;

    long fd = 0;
    for (; *name != '\0'; ++name)
    {
        if (*name < '0' || *name > '9' || fd > (INT_MAX - 9) / 10)
            return -1;
        fd = fd * 10 + (*name - '0');
    }
    return (int) fd;
}

/** Marks each descriptor above the standard streams that /proc/self/fd lists,
    whatever its number, and returns how many it looked at; -1 where the folder
    cannot be read (no /proc mounted, no descriptor left to open it with).
    Reads the folder with the raw system call into a buffer on the stack, as
    opendir would allocate; marking changes no entry, so it marks as it reads. */
int markListed() noexcept
{
    const auto folder = ::open ("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;

    // The kernel lays out each entry as glibc's dirent64, 8-byte aligned.
    alignas (8) char entries[4096];
    auto looked = 0;

    for (;;)
    {
        const auto filled = ::syscall (SYS_getdents64, folder, entries, sizeof (entries));
        if (filled <= 0)
        {
            ::close (folder);
            return filled == 0 ? looked : -1;
        }

        for (long at = 0; at < filled;)
        {
            unsigned short length = 0;
            std::memcpy (&length, entries + at + offsetof (dirent64, d_reclen), sizeof (length));
            const auto fd = descriptorNamed (entries + at + offsetof (dirent64, d_name));
            at += length;

            // The folder's own descriptor is listed too, and is close-on-exec already.
            if (fd > STDERR_FILENO && fd != folder)
            {
                mark (fd);
                ++looked;
            }
        }
    }
}

int markAboveTheStandardStreams() noexcept
{
    // One call on Linux 5.11 and later.
    if (::close_range (STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0)
        return 0;

    // Before that (or where a seccomp profile refuses close_range), the
    // descriptors that are open, so that the cost follows them and not the
    // limit of open files, which containers often set to 2^20.
    if (const auto looked = markListed(); looked >= 0)
        return looked;

    // Without /proc nothing tells which numbers are open, so every number that
    // may be: below the larger of the two limits, since a descriptor opened
    // before the soft limit was lowered stays open above it, and below 2^20,
    // the kernel's default cap on every descriptor (fs.nr_open, which cannot be
    // read without /proc either), so that a limit raised past it costs no more
    // than 2^20 calls (about 1.4 s at 1.3 µs each). Slow, but only where /proc
    // is missing, as in a few sandboxes.
    rlim_t end = 1 << 20;
    if (struct rlimit limit {}; ::getrlimit (RLIMIT_NOFILE, &limit) == 0)
        end = std::min (std::max (limit.rlim_cur, limit.rlim_max), end);

    auto looked = 0;
    for (int fd = STDERR_FILENO + 1; (rlim_t) fd < end; ++fd, ++looked)
        mark (fd);
    return looked;
}
} // namespace

namespace cvb
{

int CloseOnExec::markAll() noexcept
{
    return markAboveTheStandardStreams();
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
