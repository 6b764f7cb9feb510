#include "app/SettingsFolderKeeper.h"

#include "app/LockFile.h"
#include "processor/FileHelpers.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <utility>

#include <unistd.h>

namespace cmn
{

class SettingsFolderKeeper::Turn final
{
public:
    explicit Turn (const SettingsFolderKeeper& k) : keeper (k)
    {
        const auto me = std::this_thread::get_id();
        auto s = keeper.shared.locked();
        s->turn.givenBack.wait (s.held, [&] { return s->turn.isFreeFor (me); });
        s->turn.take (me);
    }

    ~Turn()
    {
        keeper.shared.locked()->turn.giveBack();
    }

private:
    const SettingsFolderKeeper& keeper;

    JUCE_DECLARE_NON_COPYABLE (Turn)
};

SettingsFolderKeeper::SettingsFolderKeeper (const juce::File& folder, const juce::String& name, cvb::OpenFolder held, int fd,
                                            const juce::File& file, const juce::String& stateNow, const juce::String& stateWriteFailure)
    : settingsFolder (folder), lockName (name), lockFd (fd), lockFile (file), state (stateNow), lastStateWriteFailure (stateWriteFailure)
{
    // Read before the shared lock is taken: an fstat may wait on the disk.
    struct stat lock {};
    const auto known = lockFd >= 0 && ::fstat (lockFd, &lock) == 0;
    {
        auto s = shared.locked();
        s->held.folder = std::move (held);
        if (known)
        {
            s->held.lockInfo = lock;
            s->held.hasLock = true;
        }
    }

    SettingsFolderGuard::setKeeper (this);
}

SettingsFolderKeeper::~SettingsFolderKeeper()
{
    // Once no other thread is still asking it.
    SettingsFolderGuard::setKeeper (nullptr);

    // Closing the file lets the lock go.
    if (lockFd >= 0)
        ::close (lockFd);
    for (const auto fd : sameFileFds)
        ::close (fd);
}

bool SettingsFolderKeeper::readLockInfo (struct stat& info) const
{
    const auto s = shared.locked();
    if (! s->held.hasLock)
        return false;
    info = s->held.lockInfo;
    return true;
}

juce::File SettingsFolderKeeper::getLockFile() const
{
    const auto s = shared.locked();
    return lockFile;
}

bool SettingsFolderKeeper::hasLost() const
{
    return shared.locked()->lostTo.has_value();
}

SettingsFolderKeeper::Held SettingsFolderKeeper::copyHeld (int& error) const
{
    // A copy of the descriptor, not of the lock's: closing any descriptor of
    // the lock file would let the lock go, so the lock is known by its identity.
    const auto s = shared.locked();
    const auto& held = s->held;
    Held copy { held.folder.duplicate(), held.lockInfo, held.hasLock, held.generation };
    error = held.folder.isOpen() && ! copy.folder.isOpen() ? (errno != 0 ? errno : EBADF) : 0;
    return copy;
}

int SettingsFolderKeeper::lookAtThePath (const Held& held) const
{
    if (! held.folder.isOpen() || ! held.hasLock)
        return notHeld;

    // What cannot be looked at is told as such: only what is not there is gone.
    struct stat atPath {}, folder {}, lockAtName {};
    if (::stat (settingsFolder.getFullPathName().toRawUTF8(), &atPath) != 0)
        return SettingsFolderGuard::meansGone (errno) ? notHeld : errno;
    if (const auto error = held.folder.getInfo (folder); error != 0)
        return SettingsFolderGuard::meansGone (error) ? notHeld : error;
    if (! cvb::isSameFile (atPath, folder))
        return notHeld;
    if (const auto error = held.folder.getChildInfo (lockName, lockAtName); error != 0)
        return SettingsFolderGuard::meansGone (error) ? notHeld : error;
    return cvb::isSameFile (lockAtName, held.lockInfo) && cvb::whyNotTheUsers (folder).isEmpty() ? 0 : notHeld;
}

juce::Result SettingsFolderKeeper::lostResult (int other) const
{
    return juce::Result::fail ("another copy of the program" + (other > 0 ? " (process " + juce::String (other) + ")" : juce::String())
                               + " uses the settings folder " + settingsFolder.getFullPathName());
}

juce::Result SettingsFolderKeeper::confirmHold (cvb::OpenFolder& folder, bool mayTakeLock)
{
    folder.close();

    // A look alone changes nothing, and waits for nobody.
    std::optional<Turn> turn;
    if (mayTakeLock)
        turn.emplace (*this);

    for (;;)
    {
        if (const auto lost = shared.locked()->lostTo)
            return lostResult (*lost);

        // The look waits on the disk as long as the disk takes: without the lock.
        auto copyError = 0;
        auto held = copyHeld (copyError);
        const auto look = copyError != 0 ? copyError : lookAtThePath (held);

        // Only the message thread changes what is held, so nothing changed under its own look.
        if (look != 0 && mayTakeLock)
            return takeTheFolderAgain (folder);

        // Another thread's look counts only for the folder still held: the
        // message thread may have taken another one meanwhile.
        if (shared.locked()->held.generation != held.generation)
            continue;

        if (look == notHeld)
            return SettingsFolderGuard::refuseOffTheMessageThread();
        if (look != 0)
            return SettingsFolderGuard::lookFailed (look);

        folder = std::move (held.folder);
        return juce::Result::ok();
    }
}

juce::Result SettingsFolderKeeper::takeTheFolderAgain (cvb::OpenFolder& folder)
{
    // The lock this copy holds is not the file at the folder's path any more
    // (that file or the folder was removed or replaced, or the path leads
    // elsewhere now), or never was (the folder could not hold it at the start),
    // or the folder is no longer the user's: the folder's lock is taken as a
    // first start takes it, once the folder at the path is found to be the
    // user's, unless another copy took it first.
    auto access = SettingsFolderGuard::openChecked (settingsFolder);
    if (access.result.failed())
        return access.result;

    juce::String failure;
    const auto fd = lockfile::openLockFile (access.folder, lockName, failure);
    if (fd < 0)
    {
        // Nothing can be made in a folder that cannot be written: no copy can
        // hold a lock there, and a write would fail there for the same reason.
        const auto error = errno;
        return juce::Result::fail (lockfile::cannotHoldALock (access.folder, lockName, error) ? cvb::systemReason (error) : failure);
    }

    struct stat opened {};
    const auto known = ::fstat (fd, &opened) == 0;

    // The same file reached again (it came back between the look and the open,
    // or the path leads to the held folder again): closing this descriptor
    // would let the lock go, so it stays open with it.
    if (auto s = shared.locked(); known && s->held.hasLock && cvb::isSameFile (opened, s->held.lockInfo))
    {
        sameFileFds.push_back (fd);
        std::swap (s->held.folder, access.folder);
        ++s->held.generation;
        folder = s->held.folder.duplicate();
        s.held.unlock();

        // The folder held until now is closed by access as it goes, outside the lock.
        return juce::Result::ok();
    }

    if (known && lockfile::lockWholeFile (fd))
    {
        takeOver (fd, opened, std::move (access.folder));
        folder = shared.locked()->held.folder.duplicate();
        return juce::Result::ok();
    }

    const auto error = errno;
    const auto other = lockfile::lockHolder (fd);
    ::close (fd);

    if (const auto why = lockfile::whyLockCannotBeTaken (access.folder.getChildFile (lockName), error); why.isNotEmpty())
        return juce::Result::fail (why);

    // For the rest of the run: the other copy's files are left to it.
    const auto lost = juce::jmax (0, other);
    const auto forTheMessageThread = SettingsFolderGuard::TakesForTheMessageThread::isHere();
    {
        auto s = shared.locked();
        s->lostTo = lost;
        ++s->held.generation;
        if (forTheMessageThread)
            s->lostUntold = lost;
    }

    if (! forTheMessageThread && onLostSettingsFolder != nullptr)
        onLostSettingsFolder (lost);
    return lostResult (lost);
}

void SettingsFolderKeeper::takeOver (int fd, const struct stat& lockInfo, cvb::OpenFolder folder)
{
    // Once for each lock taken, not at every save: the folder as the system
    // names it now, which may lie elsewhere than the path says.
    const auto savesIn = folder.getPathNow().path;

    // Swapped under the shared lock, which forks take, and closed after it: a
    // close that lets a lock go may wait on the disk (a network home).
    auto oldLock = fd;
    {
        auto s = shared.locked();
        std::swap (s->held.folder, folder);
        s->held.lockInfo = lockInfo;
        s->held.hasLock = true;
        ++s->held.generation;
        std::swap (lockFd, oldLock);
        lockFile = settingsFolder.getChildFile (lockName);
    }

    // The lock held until now lies on another file: it goes.
    if (oldLock >= 0)
        ::close (oldLock);
    folder.close();
    for (const auto spare : sameFileFds)
        ::close (spare);
    sameFileFds.clear();
    lastStateWriteFailure.clear();

    const auto shown = savesIn != juce::File() ? savesIn : settingsFolder;
    juce::Logger::writeToLog ("From now on this copy saves its settings in " + shown.getFullPathName()
                              + (shown != settingsFolder ? ", where " + settingsFolder.getFullPathName() + " leads now," : juce::String())
                              + " and holds the lock there.");

    // Later starts read where this copy listens in the lock they find: the
    // message thread listens beside the new lock, and says so in it.
    if (SettingsFolderGuard::TakesForTheMessageThread::isHere())
    {
        publish (state);
        shared.locked()->movedUntold = onLockMoved != nullptr;
    }
    else if (onLockMoved != nullptr)
    {
        onLockMoved();
    }
    else
    {
        publish (state);
    }
}

void SettingsFolderKeeper::tellWhatTakesBrought (bool withinABound)
{
    std::optional<int> lost;
    bool moved = false, movedLater = false;
    {
        // A take under way on another thread may bring more: the lock is
        // listened beside once it is done, and nobody waits for it here.
        auto s = shared.locked();
        lost = std::exchange (s->lostUntold, std::nullopt);
        movedLater = withinABound && s->movedUntold;
        if (! withinABound && s->turn.isFreeFor (std::this_thread::get_id()))
            moved = std::exchange (s->movedUntold, false);
    }

    if (lost.has_value() && onLostSettingsFolder != nullptr)
        onLostSettingsFolder (*lost);
    if (moved && onLockMoved != nullptr)
        onLockMoved();

    // Through the guard, which asks whichever keeper there is by then.
    if (movedLater)
        juce::MessageManager::callAsync ([] { SettingsFolderGuard::tellWhatTakesBrought(); });
}

void SettingsFolderKeeper::publish (const juce::String& stateNow)
{
    const Turn turn (*this);
    state = stateNow;
    if (lockFd < 0)
        return;

    // A lock in the settings folder is written only while it is the folder's
    // at the path: the message thread takes the folder there first, as a save
    // would, and a folder left behind gets nothing more. A lock in the runtime
    // folder, where the settings folder could hold none, is this copy's alone.
    if (const auto inSettingsFolder = shared.locked()->held.folder.isOpen(); inSettingsFolder)
    {
        cvb::OpenFolder held;
        if (confirmHold (held, SettingsFolderGuard::mayTakeTheLockHere()).failed())
            return;
    }

    lockfile::publishState (lockFd, lockFile, state, lastStateWriteFailure, onProblem);
}

} // namespace cmn
