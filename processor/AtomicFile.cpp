#include "processor/AtomicFile.h"

#include "processor/RegularFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvb
{

namespace
{
// What mkstemp puts in place of its six X.
constexpr int randomNameLength = 6;

std::string temporaryPrefixOf (const juce::File& target)
{
    return ("." + target.getFileName() + ".").toStdString();
}

bool isTemporaryName (const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + randomNameLength || name.compare (0, prefix.size(), prefix) != 0)
        return false;

    for (auto i = prefix.size(); i < name.size(); ++i)
        if (! ((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= '0' && name[i] <= '9')))
            return false;

    return true;
}

int lockWaitingOutSignals (int fd, int operation)
{
    int result;
    do
        result = ::flock (fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

/** Removes the file at path when it is one of our temporary files that no write
    holds; see removeStaleTemporaryFiles. */
bool removeIfStale (const std::string& path)
{
    // Not following a link, and not waiting for a FIFO's writer.
    const int fd = ::open (path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);

    if (fd < 0)
        return false;

    struct stat info {};
    bool stale = lockWaitingOutSignals (fd, LOCK_EX | LOCK_NB) == 0
              && ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid();

    if (stale && info.st_size == 0)
    {
        timespec now {};
        ::clock_gettime (CLOCK_REALTIME, &now);
        const auto ageMs = (juce::int64) (now.tv_sec - info.st_mtim.tv_sec) * 1000
                         + (now.tv_nsec - info.st_mtim.tv_nsec) / 1000000;
        stale = ageMs >= freshTemporaryFileMs;
    }

    // Still the file looked at, and not one of the same name made since.
    struct stat atPath {};
    stale = stale && ::lstat (path.c_str(), &atPath) == 0 && atPath.st_dev == info.st_dev && atPath.st_ino == info.st_ino
         && ::unlink (path.c_str()) == 0;

    ::close (fd);
    return stale;
}
} // namespace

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

    auto pattern = parent.getFullPathName().toStdString() + "/" + temporaryPrefixOf (target)
                 + std::string (randomNameLength, 'X');
    // Not handed to a child process started meanwhile, which would hold the lock.
    const int fd = ::mkostemp (pattern.data(), O_CLOEXEC);

    if (fd < 0)
    {
        const juce::String reason (std::strerror (errno));
        juce::Logger::writeToLog ("Unable to create a temporary file beside " + target.getFullPathName() + ": " + reason);
        return juce::Result::fail (reason);
    }

    // Tells another process that cleans up after killed saves that this file
    // is being written. The lock goes with the open file, which the duplicate
    // keeps open past the close below, until the file is renamed or removed.
    lockWaitingOutSignals (fd, LOCK_EX);
    const int lockFd = ::fcntl (fd, F_DUPFD_CLOEXEC, 0);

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
        if (lockFd >= 0)
            ::close (lockFd);
        return juce::Result::fail (reason);
    }

    if (lockFd >= 0)
        ::close (lockFd);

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

juce::Result writeFileAtomicallyWithinLimit (const juce::File& target, const juce::String& text, size_t maxBytes)
{
    const auto numBytes = text.getNumBytesAsUTF8();

    if (numBytes > maxBytes)
    {
        juce::Logger::writeToLog ("Unable to write " + target.getFullPathName() + ": its " + juce::String ((juce::uint64) numBytes)
                                  + " bytes would be more than the " + juce::String ((juce::uint64) maxBytes) + " that are read back");
        return juce::Result::fail ("it would be larger than " + describeSizeLimit (maxBytes) + ", the most the program reads back");
    }

    return writeFileAtomicallyWithReason (target, text.toRawUTF8(), numBytes);
}

int removeStaleTemporaryFiles (const juce::File& target)
{
    const auto folder = target.getParentDirectory().getFullPathName().toStdString();
    const auto prefix = temporaryPrefixOf (target);
    std::vector<std::string> names;

    if (auto* dir = ::opendir (folder.c_str()))
    {
        while (const auto* entry = ::readdir (dir))
            if (isTemporaryName (entry->d_name, prefix))
                names.emplace_back (entry->d_name);

        ::closedir (dir);
    }

    int removed = 0;

    for (const auto& name : names)
    {
        const auto path = folder + "/" + name;

        if (removeIfStale (path))
        {
            juce::Logger::writeToLog ("Removed " + juce::String::fromUTF8 (path.c_str())
                                      + ", left by a save of " + target.getFullPathName() + " that did not finish");
            ++removed;
        }
    }

    return removed;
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
