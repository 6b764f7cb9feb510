/*
 * Stands in for fstat and fstat64 so that a test can make them fail for one file. The system's
 * function runs first, and its result is then compared with globals that a FailingLook sets. These
 * are shared, so only one object may live at a time.
 */
#include "FailingLook.h"

#include <atomic>
#include <cerrno>

#include <dlfcn.h>

namespace
{
std::atomic<bool> failing { false };
dev_t failingDevice = 0;
ino_t failingInode = 0;
int failingError = 0;

template <typename Function>
int lookedAt (const char* name, int fd, struct stat* info)
{
    static const auto systemsOwn = reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
    const auto result = systemsOwn (fd, info);
    // Inode numbers repeat across devices, so both must match. A genuine failure keeps its own
    // errno.
    if (result == 0 && failing.load() && info->st_dev == failingDevice && info->st_ino == failingInode)
    {
        errno = failingError;
        return -1;
    }
    return result;
}
} // namespace

// Found before the system's by every caller in the process, under either name
// that a build's file offsets give it.
extern "C" int fstat (int fd, struct stat* info) noexcept
{
    return lookedAt<int (*) (int, struct stat*)> ("fstat", fd, info);
}

extern "C" int fstat64 (int fd, struct stat64* info) noexcept
{
    return lookedAt<int (*) (int, struct stat*)> ("fstat64", fd, reinterpret_cast<struct stat*> (info));
}

namespace testhelpers
{

FailingLook::FailingLook (const struct stat& file, int error)
{
    failingDevice = file.st_dev;
    failingInode = file.st_ino;
    failingError = error;
    // Set last, so a thread that sees the flag also sees the values above.
    failing = true;
}

FailingLook::~FailingLook()
{
    failing = false;
}

} // namespace testhelpers
