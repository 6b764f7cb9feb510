/*
 * Puts a delay in front of close() and pwrite() for one file. The constructor fills the
 * process-wide settings below and switches the delay on; both replacements pass through
 * waitIfSlowed and then call the system's function with unchanged arguments. As the settings exist
 * once per process, only one object can be in force at a time.
 */
#include "SlowedFile.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

namespace
{
using Call = testhelpers::SlowedFile::Call;

std::atomic<bool> slowed { false };
std::atomic<int> callsBegun { 0 };
std::string slowedPath;
Call slowedCall = Call::close;
int slowedByMs = 0;
bool onOneThread = false;
std::thread::id slowedThread;

void waitIfSlowed (int fd, Call call)
{
    if (! slowed.load() || call != slowedCall || (onOneThread && std::this_thread::get_id() != slowedThread))
        return;

    char path[4096];
    const auto link = "/proc/self/fd/" + std::to_string (fd);
    const auto n = ::readlink (link.c_str(), path, sizeof (path));
    // readlink writes no terminating zero, hence the length. The kernel names the resolved file,
    // so a path given through a symbolic link does not match.
    if (n <= 0 || std::string (path, (size_t) n) != slowedPath)
        return;

    // Counted before the sleep, so that waitForACall can return while the call is still held up.
    ++callsBegun;
    std::this_thread::sleep_for (std::chrono::milliseconds (slowedByMs));
}

template <typename Function>
Function systemsOwn (const char* name)
{
    // RTLD_NEXT searches the libraries after this one; calling close by its name would come
    // straight back here.
    return reinterpret_cast<Function> (::dlsym (RTLD_NEXT, name));
}
} // namespace

// Found before the system's by every caller in the process, the program's code
// and the libraries it loads alike.
extern "C" int close (int fd)
{
    static const auto systemClose = systemsOwn<int (*) (int)> ("close");
    waitIfSlowed (fd, Call::close);
    return systemClose (fd);
}

extern "C" ssize_t pwrite (int fd, const void* data, size_t size, off_t offset)
{
    static const auto systemPwrite = systemsOwn<ssize_t (*) (int, const void*, size_t, off_t)> ("pwrite");
    waitIfSlowed (fd, Call::pwrite);
    return systemPwrite (fd, data, size, offset);
}

namespace testhelpers
{

SlowedFile::SlowedFile (const juce::File& path, Call call, int delayMs, bool onThisThreadOnly)
{
    slowedPath = path.getFullPathName().toStdString();
    slowedCall = call;
    slowedByMs = delayMs;
    onOneThread = onThisThreadOnly;
    slowedThread = std::this_thread::get_id();
    callsBegun = 0;
    // Set last: a thread that reads true here also sees the settings written above.
    slowed = true;
}

SlowedFile::~SlowedFile()
{
    slowed = false;
}

bool SlowedFile::waitForACall (int maxWaitMs) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (maxWaitMs);
    while (callsBegun.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return callsBegun.load() > 0;
}

int SlowedFile::callsSlowed() const
{
    return callsBegun.load();
}

} // namespace testhelpers
