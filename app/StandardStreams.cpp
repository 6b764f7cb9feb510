#include "app/StandardStreams.h"

#include <cerrno>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

namespace cmn
{

void StandardStreams::openClosedOnes() noexcept
{
    // In turn from 0: a descriptor opened takes the lowest number free, which
    // is this one, as those below it are open by now.
    for (const auto fd : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
    {
        if (::fcntl (fd, F_GETFD) >= 0 || errno != EBADF)
            continue;

        // Not close-on-exec: a program started from here gets them as its own
        // streams. Where /dev/null is missing (a bare chroot), the root folder,
        // which can be neither read nor written as a stream, holds the number.
        if (::open ("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0)
            ::open ("/", O_PATH);
    }
}

} // namespace cmn
