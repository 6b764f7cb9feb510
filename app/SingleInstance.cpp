#include "app/SingleInstance.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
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

/** The socket lies in a folder every user may write to: only a peer that runs
    as this user counts, whichever end it is. */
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

juce::File lockFolder()
{
    // Where JUCE 7's InterProcessLock keeps its files on Linux.
    const juce::File varTmp ("/var/tmp");
    return varTmp.isDirectory() ? varTmp : juce::File ("/tmp");
}
} // namespace

SingleInstance::SingleInstance (const juce::String& applicationName)
    : lockName ("juceAppLock_" + applicationName), lock (lockName)
{
}

SingleInstance::~SingleInstance()
{
    stopListening();
}

juce::File SingleInstance::lockFile() const
{
    return lockFolder().getChildFile (lockName);
}

juce::File SingleInstance::socketFile() const
{
    return lockFolder().getChildFile (lockName + ".socket");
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

    for (;;)
    {
        if (lock.enter (0))
            return Outcome::first;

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

void SingleInstance::listen (std::function<void()> onStart)
{
    stopListening();
    onAnotherStart = std::move (onStart);

    sockaddr_un address;
    if (! toAddress (socketFile(), address))
        return;

    listener = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0)
        return;

    // Whatever lies there was left by a copy that no longer holds the lock.
    ::unlink (address.sun_path);
    if (::bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listener, SOMAXCONN) != 0)
    {
        ::close (listener);
        listener = -1;
        return;
    }

    juce::LinuxEventLoop::registerFdCallback (listener, [this] (int) { acceptWaiting(); });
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
