#include "processor/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvb
{

bool writeFileAtomically (const juce::File& target, const void* data, size_t numBytes)
{
    const auto parent = target.getParentDirectory();

    if (! parent.isDirectory() && ! parent.createDirectory().wasOk())
    {
        juce::Logger::writeToLog ("Unable to create the folder " + parent.getFullPathName());
        return false;
    }

    auto pattern = parent.getChildFile ("." + target.getFileName() + ".XXXXXX").getFullPathName().toStdString();
    const int fd = ::mkstemp (pattern.data());

    if (fd < 0)
    {
        juce::Logger::writeToLog ("Unable to create a temporary file beside " + target.getFullPathName()
                                  + ": " + juce::String (std::strerror (errno)));
        return false;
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
    bool ok = true;

    while (left > 0)
    {
        const auto written = ::write (fd, bytes, left);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            ok = false;
            break;
        }

        bytes += written;
        left -= static_cast<size_t> (written);
    }

    ok = ok && ::fsync (fd) == 0;
    ok = (::close (fd) == 0) && ok;

    if (ok)
        ok = ::rename (pattern.c_str(), target.getFullPathName().toRawUTF8()) == 0;

    if (! ok)
    {
        juce::Logger::writeToLog ("Unable to write " + target.getFullPathName() + ": " + juce::String (std::strerror (errno)));
        ::unlink (pattern.c_str());
        return false;
    }

    // Make the rename itself durable.
    const int dirFd = ::open (parent.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0)
    {
        ::fsync (dirFd);
        ::close (dirFd);
    }

    return true;
}

bool writeFileAtomically (const juce::File& target, const juce::String& text)
{
    return writeFileAtomically (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

} // namespace cvb
