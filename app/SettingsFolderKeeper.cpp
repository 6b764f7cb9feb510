#include "app/SettingsFolderKeeper.h"

#include "app/LockFile.h"
#include "processor/FileHelpers.h"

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
    {
        auto s = shared.locked();
        s->held.folder = std::move (held);
        struct stat lock {};
        if (lockFd >= 0 && ::fstat (lockFd, &lock) == 0)
        {
            s->held.lockDevice = lock.st_dev;
            s->held.lockInode = lock.st_ino;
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
    return lockFd >= 0 && ::fstat (lockFd, &info) == 0;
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

SettingsFolderKeeper::Held SettingsFolderKeeper::copyHeld() const
{
    // A copy of the descriptor, not of the lock's: closing any descriptor of
    // the lock file would let the lock go, so the lock is known by its identity.
    const auto s = shared.locked();
    const auto& held = s->held;
    return { held.folder.duplicate(), held.lockDevice, held.lockInode, held.hasLock, held.generation };
}

bool SettingsFolderKeeper::holdsTheFolderAtItsPath (const Held& held) const
{
    struct stat atPath {}, folder {}, lockAtName {};
    return held.folder.isOpen() && held.hasLock && ::stat (settingsFolder.getFullPathName().toRawUTF8(), &atPath) == 0
        && held.folder.getInfo (folder) == 0 && cvb::isSameFile (atPath, folder)
        && held.folder.getChildInfo (lockName, lockAtName) == 0 && lockAtName.st_dev == held.lockDevice
        && lockAtName.st_ino == held.lockInode && cvb::whyNotTheUsers (folder).isEmpty();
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
        auto held = copyHeld();
        const auto holds = holdsTheFolderAtItsPath (held);

        // Only the message thread changes what is held, so nothing changed under its own look.
        if (! holds && mayTakeLock)
            return takeTheFolderAgain (folder);

        // Another thread's look counts only for the folder still held: the
        // message thread may have taken another one meanwhile.
        if (shared.locked()->held.generation != held.generation)
            continue;

        if (! holds)
            return SettingsFolderGuard::refuseOffTheMessageThread();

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
    if (auto s = shared.locked(); known && s->held.hasLock && opened.st_dev == s->held.lockDevice && opened.st_ino == s->held.lockInode)
    {
        sameFileFds.push_back (fd);
        s->held.folder = std::move (access.folder);
        ++s->held.generation;
        folder = s->held.folder.duplicate();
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
    auto removed = false;
    const auto savesIn = folder.getPathNow (removed);

    {
        auto s = shared.locked();
        s->held.folder = std::move (folder);
        s->held.lockDevice = lockInfo.st_dev;
        s->held.lockInode = lockInfo.st_ino;
        s->held.hasLock = true;
        ++s->held.generation;

        // The lock held until now lies on another file: it goes.
        if (lockFd >= 0)
            ::close (lockFd);
        lockFd = fd;
        lockFile = settingsFolder.getChildFile (lockName);
    }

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

void SettingsFolderKeeper::tellWhatTakesBrought()
{
    std::optional<int> lost;
    bool moved = false;
    {
        // A take under way on another thread may bring more: the lock is
        // listened beside once it is done, and nobody waits for it here.
        auto s = shared.locked();
        lost = std::exchange (s->lostUntold, std::nullopt);
        if (s->turn.isFreeFor (std::this_thread::get_id()))
            moved = std::exchange (s->movedUntold, false);
    }

    if (lost.has_value() && onLostSettingsFolder != nullptr)
        onLostSettingsFolder (*lost);
    if (moved && onLockMoved != nullptr)
        onLockMoved();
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
