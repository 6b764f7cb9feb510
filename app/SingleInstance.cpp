#include "app/SingleInstance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace cmn
{
namespace
{
/** The one byte a running copy answers with once its window came forward. */
constexpr char shownAnswer = 'S';

/** How often a waiting start tries the lock and reads its connection, and how
    often it tries to connect again while the other copy has no socket, ms. */
constexpr int sliceMs = 50;
constexpr int reconnectMs = 250;

/** How long a listener out of file descriptors rests before it accepts again, ms. */
constexpr int acceptRetryMs = 200;

/** What the copy that holds the lock writes into the lock file: its process
    on the first line, its state on the second. */
constexpr const char* startingState = "starting";
constexpr const char* listeningState = "listening "; // followed by the socket's path
constexpr const char* unreachableState = "unreachable "; // followed by why
constexpr const char* quittingState = "quitting";

/** Only a peer that runs as this user counts, whichever end it is: the folders
    keep others out, unless somebody opens them to them. */
bool peerIsThisUser (int fd)
{
    ucred peer {};
    socklen_t size = sizeof (peer);
    return ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof (peer)
        && peer.uid == ::geteuid();
}

bool toAddress (const juce::String& path, sockaddr_un& address)
{
    const auto bytes = path.toStdString();
    address = {};
    address.sun_family = AF_UNIX;
    if (bytes.empty() || bytes.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, bytes.c_str(), bytes.size() + 1);
    return true;
}

/** A start's connection to the running copy's socket. */
class Connection
{
public:
    enum class Heard
    {
        nothing, // no answer yet
        shown,   // the running copy brought its window forward
        refused  // closed unanswered: the copy quits
    };

    ~Connection() { close(); }

    bool isOpen() const noexcept { return fd >= 0; }

    /** 0 once connected to a copy of this user's; otherwise the system's error,
        or -1 when something else listens there. */
    int open (const juce::String& socketPath)
    {
        close();
        sockaddr_un address;
        if (! toAddress (socketPath, address))
            return ENAMETOOLONG;

        // Non-blocking, so that a copy whose queue is full cannot hold the start.
        fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return errno;

        if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        {
            const auto error = errno;
            close();
            return error;
        }

        if (! peerIsThisUser (fd))
        {
            close();
            return -1;
        }
        return 0;
    }

    Heard hear (int timeoutMs)
    {
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, timeoutMs) <= 0)
            return Heard::nothing;

        char answer = 0;
        const auto n = ::recv (fd, &answer, 1, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return Heard::nothing;

        close();
        return n == 1 && answer == shownAnswer ? Heard::shown : Heard::refused;
    }

    void close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

private:
    int fd = -1;
};

juce::String systemReason (int error)
{
    return juce::String (std::strerror (error));
}

/** Empty when the folder described is the user's own and nobody else may use
    it; otherwise why it may not hold a socket or a lock. */
juce::String whyNotPrivate (const struct stat& info)
{
    if (S_ISLNK (info.st_mode))
        return "it is a symbolic link, which is not followed";
    if (! S_ISDIR (info.st_mode))
        return "it is not a folder";
    if (info.st_uid != ::geteuid())
        return "it belongs to another user (uid " + juce::String ((juce::int64) info.st_uid) + ")";
    if ((info.st_mode & 077) != 0)
    {
        char mode[8];
        std::snprintf (mode, sizeof (mode), "%04o", (unsigned) (info.st_mode & 07777));
        return "other users may use it (mode " + juce::String (mode) + ")";
    }
    return {};
}

/** The folder the login gave the user, when it is one nobody else may use;
    otherwise an empty file, with the reason added when the variable is set. */
juce::File loginRuntimeFolder (juce::StringArray* whyNot)
{
    const auto* runtime = std::getenv ("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == 0)
        return {};

    juce::String why;
    if (runtime[0] != '/')
        why = "it is not an absolute path";
    else if (struct stat info; ::lstat (runtime, &info) != 0)
        why = systemReason (errno);
    else
        why = whyNotPrivate (info);

    if (why.isEmpty())
        return juce::File (runtime);

    // A value taken along into another user's session (su) names a folder that
    // is not this user's, and is passed over, as is a link.
    if (whyNot != nullptr)
        whyNot->add ("XDG_RUNTIME_DIR (" + juce::String (runtime) + ") was passed over: " + why);
    return {};
}

juce::File fallbackRuntimeFolder (const juce::String& name)
{
    return juce::File ("/tmp").getChildFile (name + "-" + juce::String ((juce::int64) ::geteuid()));
}

/** Where a copy listens, in the order it tries: the login's folder, when it
    is one nobody else may use (else why not is added to whyNot), then the
    fallback, which must be checked (preparePrivateFolder) before it is made
    use of. */
juce::Array<juce::File> listeningFolders (const juce::String& name, juce::StringArray* whyNot)
{
    juce::Array<juce::File> folders;
    if (const auto login = loginRuntimeFolder (whyNot); login != juce::File())
        folders.add (login);
    folders.add (fallbackRuntimeFolder (name));
    return folders;
}

/** Makes the fallback folder when missing (mode 0700) and checks it: empty
    when it may be used, else why not. /tmp is shared: anyone may have made the
    folder first, or a link in its place, which lstat does not follow. */
juce::String preparePrivateFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return "the folder " + path + " could not be made (" + systemReason (errno) + ")";

    struct stat info {};
    if (::lstat (path.toRawUTF8(), &info) != 0)
        return "the folder " + path + " could not be read (" + systemReason (errno) + ")";

    if (const auto why = whyNotPrivate (info); why.isNotEmpty())
        return "the folder " + path + " cannot be used: " + why;

    return {};
}

/** A folder that cannot be written cannot be changed by this copy either. */
bool cannotBeWritten (int error)
{
    return error == EROFS || error == EACCES || error == EPERM;
}

/** What the system says of the lock on a file. */
constexpr int notHeld = -1;

/** The process that holds a lock on the file; 0 when it is held but the system
    does not say by whom (or cannot be asked), notHeld when nobody holds it. */
int lockHolder (int fd)
{
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    if (::fcntl (fd, F_GETLK, &probe) != 0)
        return 0;
    if (probe.l_type == F_UNLCK)
        return notHeld;
    return probe.l_pid > 0 ? (int) probe.l_pid : 0;
}

/** The state the holder wrote, when it is believed (SingleInstance::believedState). */
juce::String readState (int fd, int holderPid)
{
    char bytes[4096];
    const auto n = ::pread (fd, bytes, sizeof (bytes), 0);
    return n > 0 ? SingleInstance::believedState (std::string (bytes, (size_t) n), holderPid) : juce::String();
}

/** Where a copy that holds the lock open on fd listens, in each folder it may
    listen in: the socket is named after the lock file. */
juce::String socketNameFor (const juce::String& applicationName, const struct stat& lockInfo)
{
    return applicationName + "-" + juce::String::toHexString ((juce::int64) lockInfo.st_dev) + "-"
         + juce::String::toHexString ((juce::int64) lockInfo.st_ino) + ".socket";
}
} // namespace

SingleInstance::SingleInstance (const juce::String& name, const juce::File& guarded)
    : applicationName (name), guardedFolder (guarded)
{
}

SingleInstance::~SingleInstance()
{
    stopListening();
    stopTimer();

    if (keepingUntilProcessEnds)
    {
        // Static objects destroyed later may still save: the lock is never let
        // go by this process, only by its end.
        SettingsFolderGuard::holdUntilExit (lockFd, folderLockFile());
        lockFd = -1;
        sameFileFds.clear();
    }
    else if (keeping)
    {
        SettingsFolderGuard::setKeeper (nullptr);
    }

    closeLock();
}

juce::File SingleInstance::runtimeFolderFor (const juce::String& name)
{
    if (const auto login = loginRuntimeFolder (nullptr); login != juce::File())
        return login;
    return fallbackRuntimeFolder (name);
}

juce::File SingleInstance::lockFile() const
{
    return lock != juce::File() ? lock : folderLockFile();
}

juce::File SingleInstance::folderLockFile() const
{
    return guardedFolder.getChildFile (applicationName + ".lock");
}

juce::String SingleInstance::believedState (const std::string& text, int holderPid)
{
    // What an earlier copy left, or a copy that has not written yet, counts for
    // nothing: the text must name the process the system names as the holder.
    const auto endOfPid = text.find ('\n');
    const auto endOfState = endOfPid == std::string::npos ? std::string::npos : text.find ('\n', endOfPid + 1);
    if (holderPid <= 0 || endOfState == std::string::npos || text.substr (0, endOfPid) != std::to_string (holderPid))
        return {};

    return juce::String::fromUTF8 (text.data() + endOfPid + 1, (int) (endOfState - endOfPid - 1));
}

juce::String SingleInstance::printable (const juce::String& text)
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto c : text)
        result += (c < 0x20 || (c >= 0x7f && c < 0xa0)) ? juce::juce_wchar ('?') : c;
    return result;
}

bool SingleInstance::openLock()
{
    if (lockFd >= 0)
        return true;

    // Beside the settings, where every start that would use them meets it.
    const auto inFolder = folderLockFile();
    if (const auto made = SettingsFolderGuard::makeFolders (guardedFolder); made != 0)
    {
        if (! cannotBeWritten (made))
        {
            failure = "the folder " + guardedFolder.getFullPathName() + " could not be made (" + systemReason (made) + ")";
            return false;
        }
    }
    else
    {
        if (openLockFile (inFolder))
            return true;

        // Only a lock that cannot be made there is looked for elsewhere: one
        // that lies there but cannot be used fails the start with the reason.
        struct stat info {};
        const auto error = errno;
        if (! (error == EROFS || (cannotBeWritten (error) && ::lstat (inFolder.getFullPathName().toRawUTF8(), &info) != 0 && errno == ENOENT)))
            return false;
    }

    // The folder cannot be written: the lock lies in the runtime folder, named
    // after the folder it guards.
    const auto runtime = runtimeFolderFor (applicationName);
    if (runtime == fallbackRuntimeFolder (applicationName))
        if (const auto why = preparePrivateFolder (runtime); why.isNotEmpty())
        {
            failure = "the settings folder " + guardedFolder.getFullPathName() + " cannot be written, and " + why;
            return false;
        }

    const auto key = juce::String::toHexString ((juce::int64) guardedFolder.getFullPathName().hashCode64());
    failure.clear();
    return openLockFile (runtime.getChildFile (applicationName + "-" + key + ".lock"));
}

bool SingleInstance::openLockFile (const juce::File& file)
{
    lock = file;
    lockFd = openLockAt (file);
    return lockFd >= 0;
}

int SingleInstance::openLockAt (const juce::File& file)
{
    // Non-blocking, so that a pipe planted there cannot hold the open.
    const auto lockPath = file.getFullPathName();
    const auto fd = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        const auto error = errno;
        failure = "the lock " + lockPath + " cannot be opened: "
                + (error == ELOOP ? juce::String ("it is a symbolic link, which is not followed")
                                  : error == EISDIR ? juce::String ("it is a folder")
                                                    : systemReason (error));
        errno = error;
        return -1;
    }

    struct stat info {};
    auto usable = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == ::geteuid();
    if (! usable)
        failure = "the lock " + lockPath + " cannot be used: it is not a plain file of this user's";

    // Whoever else may write it could put words in the holder's mouth.
    if (usable && (info.st_mode & 022) != 0 && ::fchmod (fd, 0600) != 0)
    {
        failure = "the lock " + lockPath + " cannot be used: other users may write it, and it could not be made private ("
                + systemReason (errno) + ")";
        usable = false;
    }

    if (! usable)
    {
        ::close (fd);
        errno = 0;
        return -1;
    }

    return fd;
}

void SingleInstance::closeLock()
{
    // Closing the file lets the lock go.
    if (lockFd >= 0)
        ::close (lockFd);
    lockFd = -1;
    for (const auto fd : sameFileFds)
        ::close (fd);
    sameFileFds.clear();
    holding = false;
}

void SingleInstance::publish (const juce::String& state)
{
    if (! holding)
        return;

    // Written over what was there, then cut: a reader never finds the file empty.
    const auto text = (juce::String ((int) ::getpid()) + "\n" + state + "\n").toStdString();
    const auto written = ::pwrite (lockFd, text.data(), text.size(), 0);
    const auto error = errno;
    if (written == (ssize_t) text.size() && ::ftruncate (lockFd, (off_t) text.size()) == 0)
    {
        lastStateWriteFailure.clear();
        return;
    }

    // Later starts still find this copy where its socket is named after the
    // lock; the user must know why they may have to wait.
    const auto why = written < 0 ? systemReason (error)
                   : written == (ssize_t) text.size() ? systemReason (errno)
                                                      : "only " + juce::String ((int) written) + " of " + juce::String ((int) text.size()) + " bytes were written";
    if (std::exchange (lastStateWriteFailure, why) != why && onProblem != nullptr)
        onProblem ("This copy could not write its state into its lock " + lockFile().getFullPathName() + " (" + why
                   + "): later starts look for it where it would listen, and may wait for it to quit instead.");
}

SingleInstance::Outcome SingleInstance::claim (int limitMs, const std::function<void (Waiting)>& onWaiting, int interruptFd)
{
    const auto start = juce::Time::getMillisecondCounter();
    auto nextConnect = start;
    bool told[2] {};
    Connection connection;

    const auto waiting = [&] (Waiting why)
    {
        if (! std::exchange (told[(int) why], true) && onWaiting != nullptr)
            onWaiting (why);
    };

    // True once interrupted, after waiting up to timeoutMs for it.
    const auto interruptedWithin = [interruptFd] (int timeoutMs)
    {
        pollfd p { interruptFd, POLLIN, 0 };
        if (interruptFd >= 0)
            return ::poll (&p, 1, timeoutMs) > 0;

        if (timeoutMs > 0)
            juce::Thread::sleep (timeoutMs);
        return false;
    };

    failure.clear();
    holder = 0;
    if (! openLock())
        return Outcome::failed;

    for (;;)
    {
        // Before the lock is tried again: an interrupted start takes nothing.
        if (interruptedWithin (0))
            return Outcome::interrupted;

        // A write lock on the whole file; the system lets it go when this process
        // ends, however it ends.
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl (lockFd, F_SETLK, &whole) == 0)
        {
            holding = true;
            holder = 0;
            publish (startingState);
            return Outcome::first;
        }

        // Only these mean that another copy holds it.
        if (errno != EACCES && errno != EAGAIN)
        {
            failure = "the lock " + lockFile().getFullPathName() + " cannot be taken (" + systemReason (errno) + ")";
            closeLock();
            return Outcome::failed;
        }

        const auto now = juce::Time::getMillisecondCounter();
        if (now - start > (juce::uint32) limitMs)
            return Outcome::stuck;

        // Its holder ended between the attempt and this look: what it wrote is
        // not acted on, the lock is tried again.
        const auto probe = lockHolder (lockFd);
        if (probe == notHeld)
            continue;

        holder = probe;
        const auto state = readState (lockFd, holder);
        const auto saysAgain = [&] { return lockHolder (lockFd) == holder && readState (lockFd, holder) == state; };

        // Read twice, so that a copy that has just listened after all is not given up.
        if (state.startsWith (unreachableState) && saysAgain())
        {
            failure = printable (state.fromFirstOccurrenceOf (unreachableState, false, false));
            return Outcome::unreachable;
        }

        if (state == quittingState)
        {
            connection.close();
            waiting (Waiting::quitting);
        }
        else if (! connection.isOpen() && now >= nextConnect)
        {
            nextConnect = now + reconnectMs;
            if (state.startsWith (listeningState))
            {
                const auto path = state.fromFirstOccurrenceOf (listeningState, false, false);
                // A copy marks itself quitting before its socket goes: one that
                // still says it listens where nothing does lost its socket (a
                // cleaned /tmp, say) and can no longer be reached.
                if (const auto error = connection.open (path); (error == ENOENT || error == ECONNREFUSED) && saysAgain())
                {
                    failure = "nothing listens at " + printable (path) + " any more (" + systemReason (error) + ")";
                    return Outcome::unreachable;
                }
            }
            else if (! state.startsWith (unreachableState))
            {
                // Still starting, or it could not write where it listens (a full
                // disk): its socket is named after the lock file.
                // Only a peer of this user's is heard there.
                struct stat lockInfo {};
                if (::fstat (lockFd, &lockInfo) == 0)
                    for (const auto& folder : listeningFolders (applicationName, nullptr))
                        if (connection.open (folder.getChildFile (socketNameFor (applicationName, lockInfo)).getFullPathName()) == 0)
                            break;
            }
        }

        if (! told[(int) Waiting::quitting] && now - start >= (juce::uint32) noAnswerNoticeMs)
            waiting (Waiting::notAnswering);

        if (! connection.isOpen())
        {
            interruptedWithin (sliceMs);
            continue;
        }

        switch (connection.hear (sliceMs))
        {
            case Connection::Heard::shown:   return Outcome::handedOver;
            case Connection::Heard::refused: waiting (Waiting::quitting); break;
            case Connection::Heard::nothing: break;
        }
    }
}

juce::Result SingleInstance::listen (std::function<void()> onStart)
{
    closeListener();
    onAnotherStart = std::move (onStart);

    struct stat lockInfo {};
    if (! holding || ::fstat (lockFd, &lockInfo) != 0)
        return juce::Result::fail ("This copy holds no lock to listen beside.");

    // Named after the lock file, so that copies that guard other folders never
    // meet here, and the next copy of this one replaces what a crash left.
    const auto name = socketNameFor (applicationName, lockInfo);

    juce::StringArray whyNot;
    for (const auto& folder : listeningFolders (applicationName, &whyNot))
    {
        if (folder == fallbackRuntimeFolder (applicationName))
            if (const auto why = preparePrivateFolder (folder); why.isNotEmpty())
            {
                whyNot.add (why);
                continue;
            }

        const auto path = folder.getChildFile (name).getFullPathName();
        sockaddr_un address;
        if (! toAddress (path, address))
        {
            // Known before anything is made: the next folder may fit.
            whyNot.add (path + " is too long for a socket");
            continue;
        }

        listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (listener < 0)
        {
            whyNot.add ("no socket could be made (" + systemReason (errno) + ")");
            break;
        }

        // Whatever lies there was left by a copy that held this lock before.
        ::unlink (address.sun_path);
        if (::bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (listener, SOMAXCONN) != 0)
        {
            whyNot.add ("it could not listen at " + path + " (" + systemReason (errno) + ")");
            ::close (listener);
            listener = -1;
            continue;
        }

        socket = juce::File (path);
        juce::LinuxEventLoop::registerFdCallback (listener, [this] (int) { acceptWaiting(); });
        publish (listeningState + path);
        return juce::Result::ok();
    }

    const auto why = whyNot.joinIntoString ("; ");
    publish (unreachableState + why);
    return juce::Result::fail ("Later starts cannot reach this copy (" + why + "): they will say so and end.");
}

void SingleInstance::closeListener()
{
    stopTimer();
    if (listener >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (listener);
        ::close (listener);
        listener = -1;
        // Not File::deleteFile: JUCE 7 takes a socket for a folder (its mode has
        // the S_IFDIR bit) and tries rmdir.
        ::unlink (socket.getFullPathName().toRawUTF8());
        socket = juce::File();
    }

    cancelPendingUpdate();
    for (const auto fd : unanswered)
        ::close (fd);
    unanswered.clear();
}

void SingleInstance::stopListening()
{
    // Marked first: a start that then finds no socket waits for the lock.
    quitting = true;
    publish (quittingState);
    closeListener();
}

void SingleInstance::keepSettingsFolder (bool untilProcessEnds)
{
    keeping = true;
    keepingUntilProcessEnds = untilProcessEnds;
    SettingsFolderGuard::setKeeper (this);
}

juce::Result SingleInstance::confirmHold()
{
    if (lostTo.has_value())
        return juce::Result::fail ("another copy of the program" + (*lostTo > 0 ? " (process " + juce::String (*lostTo) + ")" : juce::String())
                                   + " uses the settings folder " + guardedFolder.getFullPathName());

    const auto inFolder = folderLockFile();
    if (holding && lock == inFolder && SettingsFolderGuard::isFileOpenOn (lockFd, inFolder))
        return juce::Result::ok();

    // The lock this copy holds is not the file at the folder's path any more
    // (that file or the folder was removed or replaced), or never was (the
    // folder could not be written at the start): the folder's lock is taken as
    // a first start takes it, unless another copy took it first.
    const auto made = SettingsFolderGuard::makeFolders (guardedFolder);
    const auto fd = made == 0 ? openLockAt (inFolder) : -1;
    if (fd < 0)
    {
        // Nothing can be made in a folder that cannot be written: no copy can
        // hold a lock there, and the write fails on its own, with its reason.
        struct stat info {};
        const auto error = made != 0 ? made : errno;
        if (error == EROFS || (cannotBeWritten (error) && ::lstat (inFolder.getFullPathName().toRawUTF8(), &info) != 0 && errno == ENOENT))
            return juce::Result::ok();

        return juce::Result::fail (made != 0 ? "the folder " + guardedFolder.getFullPathName() + " could not be made (" + systemReason (made) + ")"
                                             : failure);
    }

    // The same file reached again (it came back between the look and the open):
    // closing this descriptor would let the lock go, so it stays open with it.
    if (struct stat opened {}, held {}; ::fstat (fd, &opened) == 0 && lockFd >= 0 && ::fstat (lockFd, &held) == 0
                                        && opened.st_dev == held.st_dev && opened.st_ino == held.st_ino)
    {
        sameFileFds.push_back (fd);
        return juce::Result::ok();
    }

    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl (fd, F_SETLK, &whole) == 0)
    {
        takeOver (fd, inFolder);
        return juce::Result::ok();
    }

    const auto error = errno;
    const auto other = lockHolder (fd);
    ::close (fd);

    if (error != EACCES && error != EAGAIN)
        return juce::Result::fail ("the lock " + inFolder.getFullPathName() + " cannot be taken (" + systemReason (error) + ")");

    // For the rest of the run: the other copy's files are left to it.
    lostTo = juce::jmax (0, other);
    if (onLostSettingsFolder != nullptr)
        onLostSettingsFolder (*lostTo);
    return confirmHold();
}

void SingleInstance::takeOver (int fd, const juce::File& file)
{
    // The lock held until now lies on another file: it goes.
    if (lockFd >= 0)
        ::close (lockFd);
    for (const auto spare : sameFileFds)
        ::close (spare);
    sameFileFds.clear();

    lockFd = fd;
    lock = file;
    holding = true;
    lastStateWriteFailure.clear();

    // Later starts read where this copy listens in the lock they find.
    if (quitting || onAnotherStart == nullptr)
    {
        publish (quitting ? quittingState : startingState);
        return;
    }

    if (const auto listening = listen (onAnotherStart); listening.failed() && onProblem != nullptr)
        onProblem (listening.getErrorMessage());
}

void SingleInstance::acceptWaiting()
{
    for (;;)
    {
        const auto fd = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
        {
            // Out of descriptors, the connection stays queued and the socket
            // readable: it is looked at again a while later rather than at once.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            {
                juce::LinuxEventLoop::unregisterFdCallback (listener);
                startTimer (acceptRetryMs);
            }
            break;
        }

        if (peerIsThisUser (fd))
            unanswered.push_back (fd);
        else
            ::close (fd);
    }

    // Answered after whatever else waits for the message thread: a close of the
    // window that came first makes this copy quit, and it then answers nobody.
    if (! unanswered.empty())
        triggerAsyncUpdate();
}

void SingleInstance::timerCallback()
{
    stopTimer();
    if (listener < 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (listener, [this] (int) { acceptWaiting(); });
    acceptWaiting();
}

void SingleInstance::handleAsyncUpdate()
{
    const auto quittingNow = juce::MessageManager::getInstance()->hasStopMessageBeenSent();

    if (! quittingNow && ! unanswered.empty() && onAnotherStart != nullptr)
        onAnotherStart();

    for (const auto fd : unanswered)
    {
        if (! quittingNow)
            ::send (fd, &shownAnswer, 1, MSG_NOSIGNAL);
        ::close (fd);
    }
    unanswered.clear();
}

} // namespace cmn
