#include "processor/CloseOnExec.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <sys/socket.h>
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
