/*
 * Opens a lock file, takes or probes a record lock on it, and keeps a short text in it by which
 * the holder tells other processes its state. The holder goes through openLockFile and
 * lockWholeFile, then publishState; another process asks lockHolder for the pid and passes it to
 * readState, which believes the text only if it names that pid. Failures come back as words for
 * the user, with errno or an empty string telling the cases apart.
 */
#include "app/LockFile.h"

#include "processor/FileHelpers.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmn::lockfile
{

int openLockFile (const cvb::OpenFolder& folder, const juce::String& name, juce::String& failure)
{
    // Non-blocking, so that a pipe planted there cannot hold the open.
    const auto lockPath = folder.getChildFile (name).getFullPathName();
    const auto fd = folder.openChildFile (name, O_RDWR | O_CREAT | O_NONBLOCK, 0600);
    if (fd < 0)
    {
        // Kept first, since building the message may change errno, which the caller gets back.
        const auto error = errno;
        failure = "the lock " + lockPath + " cannot be opened: "
                + (error == ELOOP ? juce::String (cvb::symbolicLinkReason)
                                  : error == EISDIR ? juce::String ("it is a folder")
                                                    : cvb::systemReason (error));
        errno = error;
        return -1;
    }

    struct stat info {};
    // Checked on the descriptor, so that the file judged is the one opened, whatever the name
    // leads to by now.
    auto usable = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid();
    if (! usable)
        failure = "the lock " + lockPath + " cannot be used: it is not a plain file of this user's";

    // Whoever else may write it could put words in the holder's mouth.
    if (usable && (info.st_mode & 022) != 0 && ::fchmod (fd, 0600) != 0)
    {
        failure = "the lock " + lockPath + " cannot be used: other users may write it, and it could not be made private ("
                + cvb::systemReason (errno) + ")";
        usable = false;
    }

    if (! usable)
    {
        ::close (fd);
        // 0 tells a file that opened but may not be used from one that the system would not open.
        errno = 0;
        return -1;
    }

    return fd;
}

bool cannotBeWritten (int error)
{
    return error == EROFS || error == EACCES || error == EPERM;
}

bool cannotHoldALock (const cvb::OpenFolder& folder, const juce::String& name, int error)
{
    struct stat info {};
    // A lock that exists but refuses this user gives false: only a missing one shows that the
    // folder cannot take it.
    return error == EROFS || (cannotBeWritten (error) && folder.getChildInfo (name, info) == ENOENT);
}

bool lockWholeFile (int fd)
{
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // With l_start and l_len 0 the lock reaches past any later end of the file. F_SETLK fails at
    // once rather than waits. The lock is the process's: closing any descriptor of this file drops
    // it.
    return ::fcntl (fd, F_SETLK, &whole) == 0;
}

juce::String whyLockCannotBeTaken (const juce::File& lock, int error)
{
    // Only these mean that another process holds it.
    if (error == EACCES || error == EAGAIN)
        return {};
    return "the lock " + lock.getFullPathName() + " cannot be taken (" + cvb::systemReason (error) + ")";
}

int lockHolder (int fd)
{
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl (fd, F_GETLK, &probe) != 0)
        return 0;
    // A process's own lock never conflicts with its probe, so the holder itself gets notHeld here.
    if (probe.l_type == F_UNLCK)
        return notHeld;
    // 0 stands for a holder that cannot be named; believedState then believes nothing.
    return probe.l_pid > 0 ? (int) probe.l_pid : 0;
}

juce::String readState (int fd, int holderPid)
{
    char bytes[4096];
    const auto n = ::pread (fd, bytes, sizeof (bytes), 0);
    return n > 0 ? believedState (std::string (bytes, (size_t) n), holderPid) : juce::String();
}

void publishState (int fd, const juce::File& lock, const juce::String& state, juce::String& lastFailure,
                   const std::function<void (const juce::String&)>& onProblem)
{
    // Written over what was there, then cut: a reader never finds the file empty.
    const auto text = (juce::String ((int) ::getpid()) + "\n" + state + "\n").toStdString();
    const auto written = ::pwrite (fd, text.data(), text.size(), 0);
    // Kept before ftruncate can overwrite it.
    const auto error = errno;
    if (written == (ssize_t) text.size() && ::ftruncate (fd, (off_t) text.size()) == 0)
    {
        lastFailure.clear();
        return;
    }

    const auto why = written < 0 ? cvb::systemReason (error)
                   : written == (ssize_t) text.size() ? cvb::systemReason (errno)
                                                      : "only " + juce::String ((int) written) + " of " + juce::String ((int) text.size()) + " bytes were written";
    // The same reason is told once, until a write that succeeds clears it.
    if (std::exchange (lastFailure, why) != why && onProblem != nullptr)
        onProblem ("This copy could not write its state into its lock " + lock.getFullPathName() + " (" + why
                   + "): later starts look for it where it would listen, and may wait for it to quit instead.");
}

juce::String believedState (const std::string& text, int holderPid)
{
    // What an earlier copy left, or a copy that has not written yet, counts for
    // nothing: the text must name the process the system names as the holder.
    const auto endOfPid = text.find ('\n');
    // For "4321\nab\n" the ends are 4 and 7, which leaves the two bytes "ab". Whatever follows the
    // second newline, such as an older text's tail not yet cut, is ignored, so a state must be one
    // line.
    const auto endOfState = endOfPid == std::string::npos ? std::string::npos : text.find ('\n', endOfPid + 1);
    if (holderPid <= 0 || endOfState == std::string::npos || text.substr (0, endOfPid) != std::to_string (holderPid))
        return {};

    return juce::String::fromUTF8 (text.data() + endOfPid + 1, (int) (endOfState - endOfPid - 1));
}

juce::String printable (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    // Line breaks and tabs become '?' too.
    for (auto c : text)
        result += (c < 0x20 || (c >= 0x7f && c < 0xa0)) ? juce::juce_wchar ('?') : c;
    return result;
}

} // namespace cmn::lockfile
