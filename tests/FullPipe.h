#pragma once

#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace testhelpers
{

/** A pipe whose reader stays but reads nothing, filled to the brim: a write
    to it blocks, as one to a stalled pager, a log collector that stopped or a
    terminal paused with Ctrl-S does, until the reader reads. */
class FullPipe
{
public:
    FullPipe()
    {
        if (::pipe2 (ends, O_CLOEXEC) != 0)
            return;

        // Filled while non-blocking, then blocking again, as such a stream is.
        const auto flags = ::fcntl (ends[1], F_GETFL);
        ::fcntl (ends[1], F_SETFL, flags | O_NONBLOCK);
        char chunk[4096] {};
        while (::write (ends[1], chunk, sizeof (chunk)) > 0) {}
        while (::write (ends[1], chunk, 1) > 0) {}
        ::fcntl (ends[1], F_SETFL, flags);
    }

    ~FullPipe()
    {
        for (const auto fd : ends)
            if (fd >= 0)
                ::close (fd);
    }

    /** Puts it in the place of the calling process's standard error. */
    void becomeStandardError() const { ::dup2 (ends[1], STDERR_FILENO); }

    int writeEnd() const noexcept { return ends[1]; }

    int readEnd() const noexcept { return ends[0]; }

    /** Closes this object's own write end, so that the reader meets the end of
        the stream once the copies of it made elsewhere close. */
    void closeWriteEnd()
    {
        if (ends[1] >= 0)
            ::close (std::exchange (ends[1], -1));
    }

private:
    int ends[2] { -1, -1 };
};

} // namespace testhelpers
