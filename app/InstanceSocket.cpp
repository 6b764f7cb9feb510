#include "app/InstanceSocket.h"

#include "processor/FileHelpers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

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

/** How long a listener out of file descriptors rests before it accepts again, ms. */
constexpr int acceptRetryMs = 200;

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

/** Empty when the folder described is the user's own and nobody else may use
    it; otherwise why it may not hold a socket or a lock. */
juce::String whyNotPrivate (const struct stat& info)
{
    if (S_ISLNK (info.st_mode))
        return cvb::symbolicLinkReason;
    if (! S_ISDIR (info.st_mode))
        return "it is not a folder";
    if (info.st_uid != ::geteuid())
        return cvb::anotherUsersReason (info.st_uid);
    if ((info.st_mode & 077) != 0)
        return "other users may use it (" + cvb::describeMode (info) + ")";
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
        why = cvb::systemReason (errno);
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
} // namespace

int InstanceSocket::Connection::open (const juce::String& socketPath)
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

InstanceSocket::Connection::Heard InstanceSocket::Connection::hear (int timeoutMs)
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

void InstanceSocket::Connection::close()
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

InstanceSocket::~InstanceSocket()
{
    close();
}

juce::File InstanceSocket::runtimeFolderFor (const juce::String& name)
{
    if (const auto login = loginRuntimeFolder (nullptr); login != juce::File())
        return login;
    return fallbackRuntimeFolder (name);
}

juce::Array<juce::File> InstanceSocket::listeningFolders (const juce::String& name, juce::StringArray* whyNot)
{
    juce::Array<juce::File> folders;
    if (const auto login = loginRuntimeFolder (whyNot); login != juce::File())
        folders.add (login);
    folders.add (fallbackRuntimeFolder (name));
    return folders;
}

juce::String InstanceSocket::prepareRuntimeFolder (const juce::String& name, const juce::File& folder)
{
    // Only the fallback is made here. /tmp is shared: anyone may have made the
    // folder first, or a link in its place, which lstat does not follow.
    if (folder != fallbackRuntimeFolder (name))
        return {};

    const auto path = folder.getFullPathName();
    if (::mkdir (path.toRawUTF8(), 0700) != 0 && errno != EEXIST)
        return "the folder " + path + " could not be made (" + cvb::systemReason (errno) + ")";

    struct stat info {};
    if (::lstat (path.toRawUTF8(), &info) != 0)
        return "the folder " + path + " could not be read (" + cvb::systemReason (errno) + ")";

    if (const auto why = whyNotPrivate (info); why.isNotEmpty())
        return "the folder " + path + " cannot be used: " + why;

    return {};
}

juce::String InstanceSocket::socketNameFor (const juce::String& applicationName, const struct stat& lockInfo)
{
    return applicationName + "-" + juce::String::toHexString ((juce::int64) lockInfo.st_dev) + "-"
         + juce::String::toHexString ((juce::int64) lockInfo.st_ino) + ".socket";
}

juce::Result InstanceSocket::listen (const juce::String& applicationName, const struct stat& lockInfo, std::function<void()> onStart)
{
    close();
    onAnotherStart = std::move (onStart);

    // Named after the lock file, so that copies that guard other folders never
    // meet here, and the next copy of this one replaces what a crash left.
    const auto name = socketNameFor (applicationName, lockInfo);

    juce::StringArray whyNot;
    for (const auto& folder : listeningFolders (applicationName, &whyNot))
    {
        if (const auto why = prepareRuntimeFolder (applicationName, folder); why.isNotEmpty())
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
            whyNot.add ("no socket could be made (" + cvb::systemReason (errno) + ")");
            break;
        }

        // Whatever lies there was left by a copy that held this lock before.
        ::unlink (address.sun_path);
        if (::bind (listener, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0
            || ::listen (listener, SOMAXCONN) != 0)
        {
            whyNot.add ("it could not listen at " + path + " (" + cvb::systemReason (errno) + ")");
            ::close (listener);
            listener = -1;
            continue;
        }

        socket = juce::File (path);
        juce::LinuxEventLoop::registerFdCallback (listener, [this] (int) { acceptWaiting(); });
        return juce::Result::ok();
    }

    return juce::Result::fail (whyNot.joinIntoString ("; "));
}

void InstanceSocket::close()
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

void InstanceSocket::acceptWaiting()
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

void InstanceSocket::timerCallback()
{
    stopTimer();
    if (listener < 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (listener, [this] (int) { acceptWaiting(); });
    acceptWaiting();
}

void InstanceSocket::handleAsyncUpdate()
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
