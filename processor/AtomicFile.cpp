#include "processor/AtomicFile.h"

#include "processor/FileHelpers.h"
#include "processor/RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cvb
{

namespace
{
// Raised by a write once its file is in place; see ReplacementWatch.
thread_local std::atomic<bool>* replacedOnThisThread = nullptr;

// Asked before the rename; see RenameConfirmation.
thread_local RenameConfirmation::Check confirmationOnThisThread = nullptr;
thread_local RenameConfirmation::Done renameDoneOnThisThread = nullptr;

// What mkstemp would put in place of its six X.
constexpr int randomNameLength = 6;

// How often a name already taken is drawn again before the write gives up.
constexpr int maxNameTries = 100;

std::string temporaryPrefixOf (const juce::String& name)
{
    return ("." + name + ".").toStdString();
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

std::string randomTemporaryName (const std::string& prefix)
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[randomNameLength] {};
    if (::getrandom (bytes, sizeof (bytes), 0) != (ssize_t) sizeof (bytes))
        for (auto& b : bytes)
            b = (unsigned char) juce::Random::getSystemRandom().nextInt (256);

    auto name = prefix;
    for (const auto b : bytes)
        name += letters[b % (sizeof (letters) - 1)];
    return name;
}

int lockWaitingOutSignals (int fd, int operation)
{
    int result;
    do
        result = ::flock (fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

/** Removes the file called name when it is one of our temporary files that no
    write holds; see removeStaleTemporaryFiles. */
bool removeIfStale (const OpenFolder& folder, const juce::String& name)
{
    // Not following a link, and not waiting for a FIFO's writer.
    const int fd = folder.openChildFile (name, O_RDONLY | O_NONBLOCK);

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
    struct stat atName {};
    stale = stale && folder.getChildInfo (name, atName) == 0 && isSameFile (atName, info) && folder.removeChild (name) == 0;

    ::close (fd);
    return stale;
}

/** Fails, saying why, when numBytes are more than the maxBytes that target is read back up to. */
juce::Result checkLimit (const juce::File& target, size_t numBytes, size_t maxBytes)
{
    if (numBytes <= maxBytes)
        return juce::Result::ok();

    juce::Logger::writeToLog ("Unable to write " + target.getFullPathName() + ": its " + juce::String ((juce::uint64) numBytes)
                              + " bytes would be more than the " + juce::String ((juce::uint64) maxBytes) + " that are read back");
    return juce::Result::fail ("it would be larger than " + describeSizeLimit (maxBytes) + ", the most the program reads back");
}

/** The folder of target, made when missing and opened; a failed result says why. */
juce::Result openFolderOf (const juce::File& target, OpenFolder& folder)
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

    if (const auto error = folder.open (parent); error != 0)
    {
        const auto reason = systemReason (error);
        juce::Logger::writeToLog ("Unable to create a temporary file beside " + target.getFullPathName() + ": " + reason);
        return juce::Result::fail (reason);
    }

    return juce::Result::ok();
}
} // namespace

juce::Result writeFileAtomicallyAt (const OpenFolder& folder, const juce::String& name, const void* data, size_t numBytes)
{
    const auto target = folder.getChildFile (name);
    const auto prefix = temporaryPrefixOf (name);

    // Made here, never through a link, under a name nobody could have chosen
    // beforehand. Not handed to a child process started meanwhile, which would
    // hold the lock.
    std::string temporary;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < maxNameTries; ++tries)
    {
        temporary = randomTemporaryName (prefix);
        fd = folder.openChildFile (temporary, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }

    if (fd < 0)
    {
        const auto reason = systemReason (errno);
        juce::Logger::writeToLog ("Unable to create a temporary file beside " + target.getFullPathName() + ": " + reason);
        return juce::Result::fail (reason);
    }

    // Tells another process that cleans up after killed saves that this file
    // is being written. The lock goes with the open file, which the duplicate
    // keeps open past the close below, until the file is renamed or removed.
    lockWaitingOutSignals (fd, LOCK_EX);
    const int lockFd = ::fcntl (fd, F_DUPFD_CLOEXEC, 0);

    // Made private; the files written here are ordinary documents, so each
    // keeps the mode of the file it replaces, or gets the usual one.
    struct stat existing {};
    const auto mode = folder.getChildInfo (name, existing) == 0 && S_ISREG (existing.st_mode)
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

    // As late as can be: a folder moved aside while the file was written and
    // flushed gets nothing.
    auto confirmed = juce::Result::ok();
    if (error == 0 && confirmationOnThisThread != nullptr)
        confirmed = confirmationOnThisThread (folder);

    if (error == 0 && confirmed.wasOk())
    {
        const auto renamed = ::renameat (folder.getDescriptor(), temporary.c_str(), folder.getDescriptor(), name.toRawUTF8()) == 0;
        if (! renamed)
            error = errno;

        // Raised before the rename is told ended: whoever then looks at the
        // flag instead of the rename finds the file in place.
        if (auto* replaced = replacedOnThisThread; renamed && replaced != nullptr)
            replaced->store (true);
        if (confirmationOnThisThread != nullptr && renameDoneOnThisThread != nullptr)
            renameDoneOnThisThread (renamed);
    }

    if (error != 0 || confirmed.failed())
    {
        const auto reason = confirmed.failed() ? confirmed.getErrorMessage() : systemReason (error);
        juce::Logger::writeToLog ("Unable to write " + target.getFullPathName() + ": " + reason);
        folder.removeChild (juce::String (temporary));
        if (lockFd >= 0)
            ::close (lockFd);
        return juce::Result::fail (reason);
    }

    if (lockFd >= 0)
        ::close (lockFd);

    // Make the rename itself durable.
    ::fsync (folder.getDescriptor());
    return juce::Result::ok();
}

juce::Result writeFileAtomicallyAt (const OpenFolder& folder, const juce::String& name, const juce::String& text)
{
    return writeFileAtomicallyAt (folder, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::Result writeFileAtomicallyWithinLimitAt (const OpenFolder& folder, const juce::String& name, const juce::String& text,
                                               size_t maxBytes)
{
    if (auto within = checkLimit (folder.getChildFile (name), text.getNumBytesAsUTF8(), maxBytes); within.failed())
        return within;
    return writeFileAtomicallyAt (folder, name, text);
}

RenameConfirmation::RenameConfirmation (Check check, Done done) noexcept
{
    confirmationOnThisThread = check;
    renameDoneOnThisThread = done;
}

RenameConfirmation::~RenameConfirmation()
{
    confirmationOnThisThread = nullptr;
    renameDoneOnThisThread = nullptr;
}

ReplacementWatch::ReplacementWatch (std::atomic<bool>& replaced) noexcept
{
    replacedOnThisThread = &replaced;
}

ReplacementWatch::~ReplacementWatch()
{
    replacedOnThisThread = nullptr;
}

int removeStaleTemporaryFilesAt (const OpenFolder& folder, const juce::String& name)
{
    const auto prefix = temporaryPrefixOf (name);
    int removed = 0;

    for (const auto& entry : folder.getChildNames())
    {
        if (! isTemporaryName (entry, prefix))
            continue;

        const juce::String temporary (entry);

        if (removeIfStale (folder, temporary))
        {
            juce::Logger::writeToLog ("Removed " + folder.getChildFile (temporary).getFullPathName() + ", left by a save of "
                                      + folder.getChildFile (name).getFullPathName() + " that did not finish");
            ++removed;
        }
    }

    return removed;
}

juce::Result writeFileAtomicallyWithReason (const juce::File& target, const void* data, size_t numBytes)
{
    OpenFolder folder;
    if (auto opened = openFolderOf (target, folder); opened.failed())
        return opened;
    return writeFileAtomicallyAt (folder, target.getFileName(), data, numBytes);
}

juce::Result writeFileAtomicallyWithReason (const juce::File& target, const juce::String& text)
{
    return writeFileAtomicallyWithReason (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::Result writeFileAtomicallyWithinLimit (const juce::File& target, const juce::String& text, size_t maxBytes)
{
    if (auto within = checkLimit (target, text.getNumBytesAsUTF8(), maxBytes); within.failed())
        return within;
    return writeFileAtomicallyWithReason (target, text);
}

int removeStaleTemporaryFiles (const juce::File& target)
{
    OpenFolder folder;
    if (folder.open (target.getParentDirectory()) != 0)
        return 0;
    return removeStaleTemporaryFilesAt (folder, target.getFileName());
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
