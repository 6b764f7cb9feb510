#include "ForkedChild.h"
#include "TestHelpers.h"
#include "processor/CloseOnExec.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

// A program that JUCE's ChildProcess starts, as JUCE starts gsettings when it
// opens the display, gets its standard streams and no other descriptor of the
// process, also of those made without close-on-exec after the marking was put
// in place (JUCE's message queue makes its socket pair so), and not the
// /dev/null that JUCE opens in the child for a stream the caller does not want.
TEST (CloseOnExec, AProgramJUCEStartsGetsOnlyItsStandardStreams)
{
    cvb::CloseOnExec::markBeforeEveryFork();

    int pair[2] {};
    ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM, 0, pair), 0);

    struct Case
    {
        const char* name;
        int streams;
    };
    const Case cases[] = {
        { "both streams to the caller", juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr },
        { "standard error to /dev/null, as for gsettings", juce::ChildProcess::wantStdOut },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The shell's own test opens nothing; a listing of /proc/self/fd would hold the folder it lists.
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { "/bin/sh", "-c",
                                                      "n=3; while [ $n -lt 1024 ]; do [ -e /proc/self/fd/$n ] && echo $n; n=$((n + 1)); done; true" },
                                  c.streams));
        const auto startedWith = child.readAllProcessOutput();
        EXPECT_TRUE (child.waitForProcessToFinish (10000));
        EXPECT_EQ (child.getExitCode(), 0u);
        EXPECT_EQ (startedWith.trim(), juce::String()) << "descriptors beyond the standard streams";
    }

    ::close (pair[0]);
    ::close (pair[1]);
}

namespace
{
/** Makes close_range fail in this process as on a kernel before Linux 5.11. */
bool refuseCloseRange()
{
    sock_filter filter[] = {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 1),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program { (unsigned short) std::size (filter), filter };
    return ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0
        && ::close_range (3, 3, CLOSE_RANGE_CLOEXEC) != 0 && errno == ENOSYS;
}

/** Covers /proc with an empty folder in a mount namespace of this process's own,
    as where /proc is not mounted; nothing outside the process sees it. */
bool hideProc()
{
    return (::unshare (CLONE_NEWNS) == 0 || ::unshare (CLONE_NEWUSER | CLONE_NEWNS) == 0)
        && ::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount ("none", "/proc", "tmpfs", 0, nullptr) == 0 && ::access ("/proc/self/fd", F_OK) != 0;
}

/** How many descriptors above the standard streams are open up to last. */
int openAboveTheStandardStreams (int last)
{
    auto open = 0;
    for (int fd = STDERR_FILENO + 1; fd <= last; ++fd)
        open += ::fcntl (fd, F_GETFD) >= 0 ? 1 : 0;
    return open;
}
} // namespace

// Without close_range (a kernel before Linux 5.11, or a seccomp profile that
// refuses it), both the marking before a fork and the one in the child before
// exec reach every descriptor the process holds, whatever its number: past
// 4095, at the top of a limit of open files as large as containers set (2^20,
// or the hard limit where that is lower), and above the soft limit where that was lowered after the descriptor was
// opened; with /proc, and without it. With /proc the marking looks at the open
// descriptors only, however large the limit, as it runs before every fork.
TEST (CloseOnExec, WithoutCloseRangeEveryOpenDescriptorIsMarked)
{
    struct rlimit limit {};
    ASSERT_EQ (::getrlimit (RLIMIT_NOFILE, &limit), 0);
    const auto large = std::min (limit.rlim_max, (rlim_t) 1 << 20);
    constexpr int pastTheDefault = 5999;
    if (large <= (rlim_t) pastTheDefault + 1)
        GTEST_SKIP() << "the hard limit of open files is " << limit.rlim_max;

    // The highest number the large limit allows.
    const auto top = (int) large - 1;
    constexpr rlim_t theUsualSoftLimit = 1024;
    constexpr int passedOn = 10, notMarked = 11, noSetUp = 12, notStarted = 13, lookedAtOthers = 14, procShown = 15;

    struct Case
    {
        const char* what;
        bool throughExec;
        bool withoutProc;
        bool softLimitLowered;
    };
    const Case cases[] = {
        { "marked before a fork", false, false, false },
        { "marked before a fork, the soft limit lowered below both", false, false, true },
        { "marked before a fork without /proc", false, true, false },
        { "marked before a fork without /proc, the soft limit lowered below both", false, true, true },
        { "marked in the child before exec, as JUCE's ChildProcess execs", true, false, false },
        { "marked in the child before exec, the soft limit lowered below both", true, false, true },
        { "marked in the child before exec without /proc", true, true, false },
        { "marked in the child before exec without /proc, the soft limit lowered below both", true, true, true },
    };

    std::string notRun;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = testhelpers::runInForkedChild ([&]
        {
            const rlimit raised { large, limit.rlim_max }, lowered { theUsualSoftLimit, limit.rlim_max };
            const auto open = ::open ("/dev/null", O_RDONLY);
            if (::setrlimit (RLIMIT_NOFILE, &raised) != 0 || ::dup2 (open, pastTheDefault) != pastTheDefault
                || ::dup2 (open, top) != top)
                ::_exit (noSetUp);
            // As many open as a busy process holds, more than one read of /proc/self/fd lists.
            for (int fd = 1000; fd < 2000; ++fd)
                if (::dup2 (open, fd) != fd)
                    ::_exit (noSetUp);
            if (c.softLimitLowered && ::setrlimit (RLIMIT_NOFILE, &lowered) != 0)
                ::_exit (noSetUp);
            if (c.withoutProc && ! hideProc())
                ::_exit (procShown);
            if (! refuseCloseRange())
                ::_exit (noSetUp);

            if (! c.throughExec)
            {
                const auto wereOpen = c.withoutProc ? -1 : openAboveTheStandardStreams (top);
                const auto looked = cvb::CloseOnExec::markAll();
                for (const auto fd : { pastTheDefault, top })
                    if ((::fcntl (fd, F_GETFD) & FD_CLOEXEC) == 0)
                        ::_exit (notMarked);
                ::_exit (wereOpen >= 0 && looked != wereOpen ? lookedAtOthers : 0);
            }

            // Bash's own test of a descriptor needs no /proc.
            const auto test = "for fd in " + std::to_string (pastTheDefault) + " " + std::to_string (top)
                            + "; do { : <&$fd; } 2>/dev/null && exit " + std::to_string (passedOn) + "; done; exit 0";
            char* argv[] = { (char*) "bash", (char*) "-c", (char*) test.c_str(), nullptr };
            ::execvp ("/bin/bash", argv);
            ::_exit (notStarted);
        }, testhelpers::scaledMs (30000));

        ASSERT_TRUE (result.finished);
        ASSERT_NE (result.exitCode, noSetUp) << "the descriptors, the limits or the refusal of close_range could not be set up";
        if (result.exitCode == procShown)
        {
            notRun += std::string (" ") + c.what + ";";
            continue;
        }
        EXPECT_EQ (result.exitCode, 0) << passedOn << ": passed on, " << notMarked << ": not marked, " << lookedAtOthers
                                       << ": looked at more or fewer than the open ones, " << notStarted << ": no bash";
    }

    if (! notRun.empty())
        GTEST_SKIP() << "no mount namespace to hide /proc in, not run:" << notRun;
}
