#include "processor/RegularFile.h"

#include <cerrno>
#include <cstring>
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

juce::Result systemError (int error)
{
    return juce::Result::fail (std::strerror (error));
}

juce::Result checkKind (const struct stat& info, size_t maxBytes)
{
    if (! S_ISREG (info.st_mode))
        return juce::Result::fail (S_ISDIR (info.st_mode) ? "it is a folder" : "it is not a regular file");

    if (! isRegularWithin (info, maxBytes))
        return juce::Result::fail ("it is larger than " + describeSizeLimit (maxBytes) + ", the most the program reads");

    return juce::Result::ok();
}

/** Reads fd to its end into bytes; fails when it ends past maxBytes or a read fails. */
juce::Result readAll (int fd, size_t expectedBytes, size_t maxBytes, juce::MemoryBlock& bytes)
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
                return juce::Result::fail ("it grew larger than " + describeSizeLimit (maxBytes) + " while it was read");

            bytes.setSize (juce::jmin (total * 2, maxBytes + 1), false);
        }

        const auto n = ::read (fd, static_cast<char*> (bytes.getData()) + total, bytes.getSize() - total);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
            return systemError (errno);

        if (n == 0)
            break;

        total += (size_t) n;
    }

    if (total > maxBytes)
        return juce::Result::fail ("it grew larger than " + describeSizeLimit (maxBytes) + " while it was read");

    bytes.setSize (total, false);
    return juce::Result::ok();
}
/** Reads the file just opened on fd (or fails with errno, when fd is -1), checked
    again now that it is open, and closes it. */
juce::Result readOpened (int fd, size_t maxBytes, juce::MemoryBlock& bytes)
{
    if (fd < 0)
        return systemError (errno);

    struct stat info {};
    auto result = ::fstat (fd, &info) != 0 ? systemError (errno) : checkKind (info, maxBytes);

    if (result.wasOk())
        result = readAll (fd, (size_t) info.st_size, maxBytes, bytes);

    ::close (fd);

    if (result.failed())
        bytes.reset();

    return result;
}
} // namespace

juce::Result readRegularFile (const juce::File& file, size_t maxBytes, juce::MemoryBlock& bytes)
{
    bytes.reset();
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return juce::Result::fail ("no file was named");

    struct stat info {};

    if (::stat (path.toRawUTF8(), &info) != 0)
        return systemError (errno);

    if (auto kind = checkKind (info, maxBytes); kind.failed())
        return kind;

    return readOpened (::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), maxBytes, bytes);
}

juce::Result readRegularFileAt (const OpenFolder& folder, const juce::String& name, size_t maxBytes, juce::MemoryBlock& bytes)
{
    bytes.reset();
    struct stat info {};

    if (const auto error = folder.getChildInfo (name, info); error != 0)
        return systemError (error);

    if (S_ISLNK (info.st_mode))
        return juce::Result::fail (symbolicLinkReason);

    if (auto kind = checkKind (info, maxBytes); kind.failed())
        return kind;

    const auto fd = folder.openChildFile (name, O_RDONLY | O_NONBLOCK);
    // Swapped for a link since the look.
    if (fd < 0 && errno == ELOOP)
        return juce::Result::fail (symbolicLinkReason);

    return readOpened (fd, maxBytes, bytes);
}

juce::String describeSizeLimit (size_t bytes)
{
    constexpr size_t mebibyte = 1024 * 1024;
    return bytes % mebibyte == 0 ? juce::String ((juce::uint64) (bytes / mebibyte)) + " MiB"
                                 : juce::String ((juce::uint64) bytes) + " bytes";
}

} // namespace cvb
