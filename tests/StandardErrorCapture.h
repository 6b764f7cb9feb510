#pragma once

#include "TestHelpers.h"
#include "processor/StandardError.h"

#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace testhelpers
{

/** What the program writes to standard error (descriptor 2, where
    cmn::StandardError writes its lines) while the object lives: descriptor 2
    leads into a file in memory, which takes everything at once however much
    is written, until text() or the end of the object. */
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        file = ::memfd_create ("standard error", MFD_CLOEXEC);
        if (file >= 0)
        {
            saved = ::fcntl (STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
            ::dup2 (file, STDERR_FILENO);
        }
    }

    ~StandardErrorCapture()
    {
        restore();
        if (file >= 0)
            ::close (file);
    }

    /** Everything written so far, once the lines handed over are out; standard
        error leads where it led before from then on. */
    std::string text()
    {
        cmn::StandardError::flushWithin (scaledMs (5000));
        restore();

        std::string taken;
        char buffer[4096];
        for (ssize_t n; file >= 0 && (n = ::pread (file, buffer, sizeof (buffer), (off_t) taken.size())) > 0;)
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

    int file = -1;
    int saved = -1;
};

} // namespace testhelpers
