#include "ForkedChild.h"
#include "app/StandardStreams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** What a descriptor is, as the case expects to find it. */
std::string describe (int fd)
{
    static struct stat null {};
    if (null.st_rdev == 0)
        ::stat ("/dev/null", &null);

    struct stat found {};
    const auto flags = ::fcntl (fd, F_GETFL);
    if (flags < 0 || ::fstat (fd, &found) != 0)
        return "closed";

    const auto what = S_ISCHR (found.st_mode) && found.st_rdev == null.st_rdev ? "/dev/null" : "a stream of the test's";
    return std::string (what) + ((flags & O_ACCMODE) == O_RDONLY ? " for reading" : (flags & O_ACCMODE) == O_WRONLY ? " for writing" : " for both");
}
} // namespace

// A program started with some of its standard streams closed (a launcher's
// `>&- 2>&-`) finds /dev/null in their place, open the way each stream is
// used, and the streams it was given untouched; a pipe or a socket pair made
// afterwards, as the quit signals' pipe and JUCE's message queue are, never
// takes 0, 1 or 2.
TEST (StandardStreams, AStreamStartedClosedIsDevNullAndNothingMadeLaterTakesItsPlace)
{
    struct Case
    {
        const char* what;
        std::vector<int> closed;
        const char* found;
    };
    const Case cases[] = {
        { "output and error closed", { 1, 2 }, "0: a stream of the test's for reading, 1: /dev/null for writing, 2: /dev/null for writing" },
        { "all three closed", { 0, 1, 2 }, "0: /dev/null for reading, 1: /dev/null for writing, 2: /dev/null for writing" },
        { "only input closed", { 0 }, "0: /dev/null for reading, 1: a stream of the test's for writing, 2: a stream of the test's for writing" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto [child, found] = testhelpers::runInForkedChildTelling ([&c]
        {
            // The test's own streams, of known kinds, for those left open.
            const auto test = ::open ("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::dup2 (test, 0);
            ::close (test);
            int streams[2];
            if (::pipe (streams) != 0)
                return std::string ("no pipe");
            ::dup2 (streams[1], 1);
            ::dup2 (streams[1], 2);
            ::close (streams[0]);
            ::close (streams[1]);
            for (const auto fd : c.closed)
                ::close (fd);

            cmn::StandardStreams::openClosedOnes();

            std::string told;
            for (const auto fd : { 0, 1, 2 })
                told += (fd > 0 ? ", " : "") + std::to_string (fd) + ": " + describe (fd);

            int pipeEnds[2], pair[2];
            if (::pipe2 (pipeEnds, O_CLOEXEC) != 0 || ::socketpair (AF_UNIX, SOCK_STREAM, 0, pair) != 0)
                return told + "; nothing made";
            for (const auto fd : { pipeEnds[0], pipeEnds[1], pair[0], pair[1] })
                if (fd <= STDERR_FILENO)
                    told += "; made later: " + std::to_string (fd);
            return told;
        });

        ASSERT_TRUE (child.finished);
        EXPECT_EQ (child.exitCode, 0);
        EXPECT_EQ (found, c.found);
    }
}
