#include "processor/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvb
{

juce::Result writeFileAtomicallyWithReason (const juce::File& target, const void* data, size_t numBytes)
{
    const auto parent = target.getParentDirectory();

    if (! parent.isDirectory())
    {
        const auto made = parent.createDirectory();

        if (made.failed())
        {
            juce::Logger::writeToLog ("Unable to create the folder " + parent.getFullPathName() + ": " + made.getErrorMessage());
            return juce::Result::fail ("its folder could not be made: " + made.getErrorMessage());
        }
    }

    auto pattern = parent.getChildFile ("." + target.getFileName() + ".XXXXXX").getFullPathName().toStdString();
    const int fd = ::mkstemp (pattern.data());

    if (fd < 0)
    {
        const juce::String reason (std::strerror (errno));
        juce::Logger::writeToLog ("Unable to create a temporary file beside " + target.getFullPathName() + ": " + reason);
        return juce::Result::fail (reason);
    }

    // mkstemp makes the file private; the files written here are ordinary
    // documents, so each keeps the mode of the file it replaces, or gets the usual one.
    struct stat existing {};
    const auto mode = ::stat (target.getFullPathName().toRawUTF8(), &existing) == 0
                          ? static_cast<mode_t> (existing.st_mode & 0777)
                          : static_cast<mode_t> (0644);
    ::fchmod (fd, mode);

    auto bytes = static_cast<const char*> (data);
    size_t left = numBytes;
    int error = 0;

    while (left > 0)
    {
        const auto written = ::write (fd, bytes, left);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            error = written < 0 ? errno : ENOSPC;
            break;
        }

        bytes += written;
        left -= static_cast<size_t> (written);
    }

    // The first step that failed gives the reason: a full disk may show only
    // when the data is flushed.
    if (error == 0 && ::fsync (fd) != 0)
        error = errno;
    if (::close (fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename (pattern.c_str(), target.getFullPathName().toRawUTF8()) != 0)
        error = errno;

    if (error != 0)
    {
        const juce::String reason (std::strerror (error));
        juce::Logger::writeToLog ("Unable to write " + target.getFullPathName() + ": " + reason);
        ::unlink (pattern.c_str());
        return juce::Result::fail (reason);
    }

    // Make the rename itself durable.
    const int dirFd = ::open (parent.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0)
    {
        ::fsync (dirFd);
        ::close (dirFd);
    }

    return juce::Result::ok();
}

juce::Result writeFileAtomicallyWithReason (const juce::File& target, const juce::String& text)
{
    return writeFileAtomicallyWithReason (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool writeFileAtomically (const juce::File& target, const void* data, size_t numBytes)
{
    return writeFileAtomicallyWithReason (target, data, numBytes).wasOk();
}

bool writeFileAtomically (const juce::File& target, const juce::String& text)
{
    return writeFileAtomicallyWithReason (target, text).wasOk();
}

} // namespace cvb
