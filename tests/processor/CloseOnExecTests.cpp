#include "ForkedChild.h"
#include "TestHelpers.h"
#include "processor/CloseOnExec.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstddef>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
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
} // namespace

// Without close_range (a kernel before Linux 5.11), both the marking before a
// fork and the one in the child before exec reach every descriptor the process
// may hold, up to the last number its limit of open files allows, also past
// 4095.
TEST (CloseOnExec, WithoutCloseRangeEveryDescriptorUpToTheLimitIsMarked)
{
    struct rlimit limit {};
    ASSERT_EQ (::getrlimit (RLIMIT_NOFILE, &limit), 0);
    constexpr rlim_t wanted = 6000;
    if (limit.rlim_max < wanted)
        GTEST_SKIP() << "the hard limit of open files is " << limit.rlim_max;

    // The highest number a process with this limit can hold.
    constexpr int highest = (int) wanted - 1;
    constexpr int passedOn = 10, notMarked = 11, noFallback = 12, notStarted = 13;

    struct Case
    {
        const char* what;
        bool throughExec;
    };
    const Case cases[] = {
        { "marked before a fork", false },
        { "marked in the child before exec, as JUCE's ChildProcess execs", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = testhelpers::runInForkedChild ([&c]
        {
            const rlimit lower { wanted, wanted };
            const auto open = ::open ("/dev/null", O_RDONLY);
            if (::setrlimit (RLIMIT_NOFILE, &lower) != 0 || ::dup2 (open, highest) != highest || ! refuseCloseRange())
                ::_exit (noFallback);

            if (! c.throughExec)
            {
                cvb::CloseOnExec::markAll();
                ::_exit ((::fcntl (highest, F_GETFD) & FD_CLOEXEC) != 0 ? 0 : notMarked);
            }

            const auto test = "[ ! -e /proc/self/fd/" + std::to_string (highest) + " ] || exit " + std::to_string (passedOn);
            char* argv[] = { (char*) "sh", (char*) "-c", (char*) test.c_str(), nullptr };
            ::execvp ("/bin/sh", argv);
            ::_exit (notStarted);
        }, testhelpers::scaledMs (10000));

        ASSERT_TRUE (result.finished);
        ASSERT_NE (result.exitCode, noFallback) << "close_range could not be refused";
        EXPECT_EQ (result.exitCode, 0);
    }
}
