#include "app/SettingsFolderKeeper.h"

#include "app/LockFile.h"
#include "processor/FileHelpers.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace cmn
{

SettingsFolderKeeper::SettingsFolderKeeper (const juce::File& folder, const juce::String& name, cvb::OpenFolder held, int fd,
                                            const juce::File& file, const juce::String& stateNow, const juce::String& stateWriteFailure)
    : settingsFolder (folder), lockName (name), heldFolder (std::move (held)), lockFd (fd), lockFile (file), state (stateNow),
      lastStateWriteFailure (stateWriteFailure)
{
    SettingsFolderGuard::setKeeper (this);
}

SettingsFolderKeeper::~SettingsFolderKeeper()
{
    SettingsFolderGuard::setKeeper (nullptr);

    // Closing the file lets the lock go.
    if (lockFd >= 0)
        ::close (lockFd);
    for (const auto fd : sameFileFds)
        ::close (fd);
}

bool SettingsFolderKeeper::holdsTheFolderAtItsPath() const
{
    struct stat atPath {}, held {}, lockAtName {}, lock {};
    return heldFolder.isOpen() && ::stat (settingsFolder.getFullPathName().toRawUTF8(), &atPath) == 0
        && heldFolder.getInfo (held) == 0 && cvb::isSameFile (atPath, held)
        && heldFolder.getChildInfo (lockName, lockAtName) == 0 && ::fstat (lockFd, &lock) == 0
        && cvb::isSameFile (lockAtName, lock) && cvb::whyNotTheUsers (held).isEmpty();
}

juce::Result SettingsFolderKeeper::confirmHold (cvb::OpenFolder& folder, bool mayTakeLock)
{
    folder.close();

    if (lostTo.has_value())
        return juce::Result::fail ("another copy of the program" + (*lostTo > 0 ? " (process " + juce::String (*lostTo) + ")" : juce::String())
                                   + " uses the settings folder " + settingsFolder.getFullPathName());

    if (holdsTheFolderAtItsPath())
    {
        folder = heldFolder.duplicate();
        return juce::Result::ok();
    }

    // What follows makes, locks, listens and tells: the message thread's alone.
    if (! mayTakeLock)
        return SettingsFolderGuard::refuseOffTheMessageThread();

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

    // The same file reached again (it came back between the look and the open,
    // or the path leads to the held folder again): closing this descriptor
    // would let the lock go, so it stays open with it.
    if (struct stat opened {}, held {}; ::fstat (fd, &opened) == 0 && lockFd >= 0 && ::fstat (lockFd, &held) == 0
                                        && cvb::isSameFile (opened, held))
    {
        sameFileFds.push_back (fd);
        heldFolder = std::move (access.folder);
        folder = heldFolder.duplicate();
        return juce::Result::ok();
    }

    if (lockfile::lockWholeFile (fd))
    {
        takeOver (fd, std::move (access.folder));
        folder = heldFolder.duplicate();
        return juce::Result::ok();
    }

    const auto error = errno;
    const auto other = lockfile::lockHolder (fd);
    ::close (fd);

    if (const auto why = lockfile::whyLockCannotBeTaken (access.folder.getChildFile (lockName), error); why.isNotEmpty())
        return juce::Result::fail (why);

    // For the rest of the run: the other copy's files are left to it.
    lostTo = juce::jmax (0, other);
    if (onLostSettingsFolder != nullptr)
        onLostSettingsFolder (*lostTo);
    return confirmHold (folder, mayTakeLock);
}

void SettingsFolderKeeper::takeOver (int fd, cvb::OpenFolder folder)
{
    // The lock held until now lies on another file: it goes.
    if (lockFd >= 0)
        ::close (lockFd);
    for (const auto spare : sameFileFds)
        ::close (spare);
    sameFileFds.clear();

    lockFd = fd;
    lockFile = folder.getChildFile (lockName);
    heldFolder = std::move (folder);
    lastStateWriteFailure.clear();

    // Once for each lock taken, not at every save: the folder as the system
    // names it now, which may lie elsewhere than the path says.
    const auto savesIn = juce::File ("/proc/self/fd/" + juce::String (heldFolder.getDescriptor())).getNativeLinkedTarget();
    const auto shown = juce::File::isAbsolutePath (savesIn) ? juce::File (savesIn) : settingsFolder;
    juce::Logger::writeToLog ("From now on this copy saves its settings in " + shown.getFullPathName()
                              + (shown != settingsFolder ? ", where " + settingsFolder.getFullPathName() + " leads now," : juce::String())
                              + " and holds the lock there.");

    // Later starts read where this copy listens in the lock they find.
    if (onLockMoved != nullptr)
        onLockMoved();
    else
        publish (state);
}

void SettingsFolderKeeper::publish (const juce::String& stateNow)
{
    state = stateNow;
    if (lockFd >= 0)
        lockfile::publishState (lockFd, lockFile, state, lastStateWriteFailure, onProblem);
}

} // namespace cmn
