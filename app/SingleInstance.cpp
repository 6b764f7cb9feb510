#include "app/SingleInstance.h"

#include "app/LockFile.h"
#include "processor/FileHelpers.h"

#include <cerrno>
#include <utility>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmn
{
namespace
{
using namespace lockfile;
using cvb::systemReason;
using Connection = InstanceSocket::Connection;
constexpr auto listeningFolders = &InstanceSocket::listeningFolders;
constexpr auto socketNameFor = &InstanceSocket::socketNameFor;

/** How often a waiting start tries the lock and reads its connection, and how
    often it tries to connect again while the other copy has no socket, ms. */
constexpr int sliceMs = 50;
constexpr int reconnectMs = 250;

/** The copy's keeper of the settings folder when it lasts until the process
    ends: made once and never destroyed, so that it outlives every static
    object that may still save as it goes, and held here to the end. */
SettingsFolderKeeper* lastingKeeper = nullptr;
} // namespace

SingleInstance::SingleInstance (const juce::String& name, const juce::File& guarded)
    : applicationName (name), guardedFolder (guarded)
{
}

SingleInstance::~SingleInstance()
{
    stopListening();

    if (keeper != nullptr)
    {
        // The keeper may outlive this object: it no longer hears from it.
        keeper->onProblem = nullptr;
        keeper->onLostSettingsFolder = nullptr;
        keeper->onLockMoved = nullptr;
    }

    ownKeeper.reset();
    closeLock();
}

juce::File SingleInstance::runtimeFolderFor (const juce::String& name)
{
    return InstanceSocket::runtimeFolderFor (name);
}

juce::File SingleInstance::lockFile() const
{
    if (keeper != nullptr)
        return keeper->getLockFile();
    return lock != juce::File() ? lock : folderLockFile();
}

juce::File SingleInstance::folderLockFile() const
{
    return guardedFolder.getChildFile (lockName());
}

juce::String SingleInstance::lockName() const
{
    return applicationName + ".lock";
}

bool SingleInstance::openLock()
{
    if (lockFd >= 0)
        return true;

    // Beside the settings, where every start that would use them meets it,
    // opened through the folder, which is held open from here on. A folder that
    // is not the user's own holds nothing of this copy's: its lock lies in the
    // runtime folder, as that of a folder that cannot be written.
    const auto name = lockName();
    juce::String whyNotThere = "cannot be written";
    if (const auto made = cvb::makeFolders (guardedFolder); made != 0)
    {
        if (! cannotBeWritten (made))
        {
            failure = "the folder " + guardedFolder.getFullPathName() + " could not be made (" + systemReason (made) + ")";
            return false;
        }
    }
    else if (const auto opened = lockFolder.open (guardedFolder); opened != 0)
    {
        if (! cannotBeWritten (opened))
        {
            failure = "the folder " + guardedFolder.getFullPathName() + " could not be opened (" + systemReason (opened) + ")";
            return false;
        }
    }
    else if (const auto why = cvb::whyNotTheUsers (lockFolder); why.isNotEmpty())
    {
        whyNotThere = "is not this user's own (" + why + ")";
    }
    else
    {
        lock = folderLockFile();
        lockFd = openLockFile (lockFolder, name, failure);
        if (lockFd >= 0)
        {
            lockInSettingsFolder = true;
            return true;
        }

        // Only a lock that cannot be made there is looked for elsewhere: one
        // that lies there but cannot be used fails the start with the reason.
        if (! cannotHoldALock (lockFolder, name, errno))
            return false;
    }

    // The lock lies in the runtime folder, named after the folder it guards.
    const auto runtime = runtimeFolderFor (applicationName);
    if (const auto why = InstanceSocket::prepareRuntimeFolder (applicationName, runtime); why.isNotEmpty())
    {
        failure = "the settings folder " + guardedFolder.getFullPathName() + " " + whyNotThere + ", and " + why;
        return false;
    }

    failure.clear();
    const auto key = juce::String::toHexString ((juce::int64) guardedFolder.getFullPathName().hashCode64());
    const auto runtimeName = applicationName + "-" + key + ".lock";
    lock = runtime.getChildFile (runtimeName);
    if (const auto opened = lockFolder.open (runtime); opened != 0)
    {
        failure = "the lock " + lock.getFullPathName() + " cannot be opened: " + systemReason (opened);
        return false;
    }
    lockFd = openLockFile (lockFolder, runtimeName, failure);
    return lockFd >= 0;
}

void SingleInstance::closeLock()
{
    // Closing the file lets the lock go.
    if (lockFd >= 0)
        ::close (lockFd);
    lockFd = -1;
    holding = false;
}

void SingleInstance::publish (const juce::String& stateNow)
{
    if (keeper != nullptr)
    {
        keeper->publish (stateNow);
        return;
    }

    if (! holding)
        return;

    publishedState = stateNow;
    publishState (lockFd, lockFile(), publishedState, lastStateWriteFailure, onProblem);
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

    // True once interrupted, after waiting up to timeoutMs for it; without a
    // descriptor (negative) poll only waits.
    const auto interruptedWithin = [interruptFd] (int timeoutMs)
    {
        pollfd p { interruptFd, POLLIN, 0 };
        return ::poll (&p, 1, timeoutMs) > 0;
    };

    failure.clear();
    holder = 0;

    // A start asked to end before it looked makes nothing, not even the folder.
    if (interruptedWithin (0))
        return Outcome::cancelled;

    if (! openLock())
        return Outcome::failed;

    // Each round after the first follows a try that found the lock held.
    for (auto waited = false;; waited = true)
    {
        // Before the lock is tried again: an interrupted start takes nothing.
        if (interruptedWithin (0))
            return waited ? Outcome::interrupted : Outcome::cancelled;

        // A write lock on the whole file; the system lets it go when this process
        // ends, however it ends.
        if (lockWholeFile (lockFd))
        {
            holding = true;
            holder = 0;
            publish (startingState);
            return Outcome::first;
        }

        if (const auto why = whyLockCannotBeTaken (lockFile(), errno); why.isNotEmpty())
        {
            failure = why;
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
    onAnotherStart = std::move (onStart);
    socket.close();

    struct stat lockInfo {};
    const auto hasLock = keeper != nullptr ? keeper->readLockInfo (lockInfo) : holding && lockFd >= 0 && ::fstat (lockFd, &lockInfo) == 0;
    if (! hasLock)
        return juce::Result::fail ("This copy holds no lock to listen beside.");

    const auto listening = socket.listen (applicationName, lockInfo, onAnotherStart);
    if (listening.wasOk())
    {
        publish (listeningState + socket.getFile().getFullPathName());
        return listening;
    }

    publish (unreachableState + listening.getErrorMessage());
    return juce::Result::fail ("Later starts cannot reach this copy (" + listening.getErrorMessage() + "): they will say so and end.");
}

void SingleInstance::stopListening()
{
    // Marked first: a start that then finds no socket waits for the lock.
    quitting = true;
    publish (quittingState);
    socket.close();
}

void SingleInstance::keepSettingsFolder (bool untilProcessEnds)
{
    if (keeper != nullptr || ! holding)
        return;

    // The claim's lock and folder go to the keeper, which holds them from now on.
    auto* made = new SettingsFolderKeeper (guardedFolder, lockName(),
                                           lockInSettingsFolder ? std::move (lockFolder) : cvb::OpenFolder(),
                                           lockFd, lock, publishedState, lastStateWriteFailure);
    lockFolder.close();
    lockFd = -1;
    holding = false;

    if (untilProcessEnds)
        lastingKeeper = made;
    else
        ownKeeper.reset (made);

    keeper = made;
    keeper->onProblem = [this] (const juce::String& text)
    {
        if (onProblem != nullptr)
            onProblem (text);
    };
    keeper->onLostSettingsFolder = [this] (int other)
    {
        if (onLostSettingsFolder != nullptr)
            onLostSettingsFolder (other);
    };
    keeper->onLockMoved = [this]
    {
        // Later starts read where this copy listens in the lock they find.
        if (quitting || onAnotherStart == nullptr)
            publish (quitting ? quittingState : startingState);
        else if (const auto listening = listen (onAnotherStart); listening.failed() && onProblem != nullptr)
            onProblem (listening.getErrorMessage());
    };
}

bool SingleInstance::hasLostSettingsFolder() const noexcept
{
    return keeper != nullptr && keeper->hasLost();
}

} // namespace cmn
