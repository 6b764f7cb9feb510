#include "app/SingleInstance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

/** Only a peer that runs as this user counts, whichever end it is: the folder
    keeps others out, unless somebody opens it to them. */
bool peerIsThisUser (int fd)
{
    ucred peer {};
    socklen_t size = sizeof (peer);
    return ::getsockopt (fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof (peer)
        && peer.uid == ::geteuid();
}

bool toAddress (const juce::File& file, sockaddr_un& address)
{
    const auto path = file.getFullPathName().toStdString();
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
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

    /** False while nothing listens there (no copy, or one that quits). */
    bool open (const juce::File& socketFile)
    {
        close();
        sockaddr_un address;
        if (! toAddress (socketFile, address))
            return false;

        // Non-blocking, so that a copy whose queue is full cannot hold the start.
        fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0 && (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
                        || ! peerIsThisUser (fd)))
            close();
        return isOpen();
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
    it; otherwise why it may not hold the lock. */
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
} // namespace

SingleInstance::SingleInstance (const juce::String& name)
    : applicationName (name), folder (folderFor (name))
{
}

SingleInstance::~SingleInstance()
{
    stopListening();
    closeLock();
}

juce::File SingleInstance::folderFor (const juce::String& name)
{
    // Set by the login for the user's session, a folder that only the user may
    // use. A value taken along into another user's session (su) names a folder
    // that is not this user's, and is passed over, as is a link.
    if (const auto* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        if (struct stat info; ::lstat (runtime, &info) == 0 && whyNotPrivate (info).isEmpty())
            return juce::File (runtime);

    return juce::File ("/tmp").getChildFile (name + "-" + juce::String ((juce::int64) ::geteuid()));
}

juce::File SingleInstance::lockFile() const
{
    return folder.getChildFile (applicationName + ".lock");
}

juce::File SingleInstance::socketFile() const
{
    return folder.getChildFile (applicationName + ".socket");
}

bool SingleInstance::openLock()
{
    if (lockFd >= 0)
        return true;

    // /tmp is shared: anyone may have made the folder first, or a link in its
    // place. lstat does not follow a link, so a link is no folder here.
    const auto folderPath = folder.getFullPathName();
    if (::mkdir (folderPath.toRawUTF8(), 0700) != 0 && errno != EEXIST)
    {
        failure = "the folder " + folderPath + " could not be made (" + systemReason (errno) + ")";
        return false;
    }

    struct stat info {};
    if (::lstat (folderPath.toRawUTF8(), &info) != 0)
    {
        failure = "the folder " + folderPath + " could not be read (" + systemReason (errno) + ")";
        return false;
    }

    if (const auto why = whyNotPrivate (info); why.isNotEmpty())
    {
        failure = "the folder " + folderPath + " cannot hold the lock: " + why;
        return false;
    }

    // Non-blocking, so that a pipe planted there cannot hold the open.
    const auto lockPath = lockFile().getFullPathName();
    lockFd = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (lockFd < 0)
    {
        const auto error = errno;
        failure = "the lock " + lockPath + " cannot be opened: "
                + (error == ELOOP ? juce::String ("it is a symbolic link, which is not followed")
                                  : error == EISDIR ? juce::String ("it is a folder")
                                                    : systemReason (error));
        return false;
    }

    if (::fstat (lockFd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
    {
        failure = "the lock " + lockPath + " cannot be used: it is not a plain file of this user's";
        closeLock();
        return false;
    }

    return true;
}

void SingleInstance::closeLock()
{
    // Closing the file lets the lock go.
    if (lockFd >= 0)
        ::close (lockFd);
    lockFd = -1;
}

SingleInstance::Outcome SingleInstance::claim (int limitMs, const std::function<void()>& onWaiting)
{
    const auto start = juce::Time::getMillisecondCounter();
    auto nextConnect = start;
    auto toldWaiting = false;
    Connection connection;

    const auto waiting = [&]
    {
        if (! std::exchange (toldWaiting, true) && onWaiting != nullptr)
            onWaiting();
    };

    failure.clear();
    if (! openLock())
        return Outcome::failed;

    for (;;)
    {
        // A write lock on the whole file; the system lets it go when this process
        // ends, however it ends.
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl (lockFd, F_SETLK, &whole) == 0)
            return Outcome::first;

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

        if (! connection.isOpen() && now >= nextConnect)
        {
            nextConnect = now + reconnectMs;
            if (! connection.open (socketFile()))
                waiting();
        }

        if (! connection.isOpen())
        {
            juce::Thread::sleep (sliceMs);
            continue;
        }

        switch (connection.hear (sliceMs))
        {
            case Connection::Heard::shown:   return Outcome::handedOver;
            case Connection::Heard::refused: waiting(); break;
            case Connection::Heard::nothing: break;
        }
    }
}

juce::Result SingleInstance::listen (std::function<void()> onStart)
{
    stopListening();
    onAnotherStart = std::move (onStart);

    const auto path = socketFile().getFullPathName();
    const auto fail = [&path] (const juce::String& why)
    {
        return juce::Result::fail ("Later starts cannot reach this copy, as it cannot listen at " + path + " (" + why
                                   + "): they will wait for it to quit.");
    };

    sockaddr_un address;
    if (! toAddress (socketFile(), address))
        return fail ("the path is too long for a socket");

    listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return fail (systemReason (errno));

    // Whatever lies there was left by a copy that no longer holds the lock.
    ::unlink (address.sun_path);
    if (::bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, SOMAXCONN) != 0)
    {
        const auto error = errno;
        ::close (listener);
        listener = -1;
        return fail (systemReason (error));
    }

    juce::LinuxEventLoop::registerFdCallback (listener, [this] (int) { acceptWaiting(); });
    return juce::Result::ok();
}

void SingleInstance::stopListening()
{
    if (listener >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (listener);
        ::close (listener);
        listener = -1;
        // Not File::deleteFile: JUCE 7 takes a socket for a folder (its mode has
        // the S_IFDIR bit) and tries rmdir.
        ::unlink (socketFile().getFullPathName().toRawUTF8());
    }

    cancelPendingUpdate();
    for (const auto fd : unanswered)
        ::close (fd);
    unanswered.clear();
}

void SingleInstance::acceptWaiting()
{
    for (int fd; (fd = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;)
    {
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

void SingleInstance::handleAsyncUpdate()
{
    const auto quitting = juce::MessageManager::getInstance()->hasStopMessageBeenSent();

    if (! quitting && ! unanswered.empty() && onAnotherStart != nullptr)
        onAnotherStart();

    for (const auto fd : unanswered)
    {
        if (! quitting)
            ::send (fd, &shownAnswer, 1, MSG_NOSIGNAL);
        ::close (fd);
    }
    unanswered.clear();
}

} // namespace cmn
