#include "processor/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvb
{

namespace
{
bool isRegularWithin (const struct stat& info, size_t maxBytes) noexcept
{
    return S_ISREG (info.st_mode) && info.st_size >= 0 && (juce::uint64) info.st_size <= (juce::uint64) maxBytes;
}

/** Reads fd to its end into bytes; false when it ends past maxBytes or a read fails. */
bool readAll (int fd, size_t expectedBytes, size_t maxBytes, juce::MemoryBlock& bytes)
{
    // One byte more than expected, so that the end is seen without growing; a
    // file that grows meanwhile is read up to one byte past the cap at most.
    bytes.setSize (expectedBytes + 1, false);
    size_t total = 0;

    for (;;)
    {
        if (total == bytes.getSize())
        {
            if (total > maxBytes)
                return false;

            bytes.setSize (juce::jmin (total * 2, maxBytes + 1), false);
        }

        const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + total, bytes.getSize() - total);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return false;

        if (n == 0)
            break;

        total += (size_t) n;
    }

    if (total > maxBytes)
        return false;

    bytes.setSize (total, false);
    return true;
}
} // namespace

bool readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes)
{
    bytes.reset();
    const auto path = file.getFullPathName();

    struct stat info {};

    if (path.isEmpty() || ::stat (path.toRawUTF8(), &info) != 0 || ! isRegularWithin (info, maxBytes))
        return false;

    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return false;

    const auto ok = ::fstat (fd, &info) == 0 && isRegularWithin (info, maxBytes)
                 && readAll (fd, (size_t) info.st_size, maxBytes, bytes);
    ::close (fd);

    if (! ok)
        bytes.reset();

    return ok;
}

} // namespace cvb
