#pragma once

#include "TestHelpers.h"
#include "processor/StandardError.h"

#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace testhelpers
{

/** What the program writes to standard error (descriptor 2, where
    cmn::StandardError writes its lines) while the object lives: descriptor 2
    leads into a pipe until text() or the end of the object. */
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        if (::pipe2 (ends, O_CLOEXEC) == 0)
        {
            saved = ::fcntl (STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
            ::dup2 (ends[1], STDERR_FILENO);
            ::fcntl (ends[0], F_SETFL, O_NONBLOCK);
        }
    }

    ~StandardErrorCapture()
    {
        restore();
        for (const auto fd : ends)
            if (fd >= 0)
                ::close (fd);
    }

    /** Everything written so far, once the lines handed over are out; standard
        error leads where it led before from then on. */
    std::string text()
    {
        cmn::StandardError::flushWithin (scaledMs (5000));
        restore();

        std::string taken;
        char buffer[4096];
        for (ssize_t n; ends[0] >= 0 && (n = ::read (ends[0], buffer, sizeof (buffer))) > 0;)
            taken.append (buffer, (size_t) n);
        return taken;
    }

private:
    void restore()
    {
        if (saved >= 0)
        {
            ::dup2 (saved, STDERR_FILENO);
            ::close (saved);
            saved = -1;
        }
    }

    int ends[2] { -1, -1 };
    int saved = -1;
};

} // namespace testhelpers
