#include "processor/SettingsFolderGuard.h"

#include <atomic>
#include <cerrno>

#include <sys/stat.h>

namespace cmn
{
namespace
{
std::atomic<SettingsFolderGuard::Keeper*> currentKeeper { nullptr };

/** The lock kept after the keeper went. Made once and never destroyed, so that
    it outlives every static object that may still save as it goes. */
struct HeldToExit
{
    int fd;
    juce::File lockFile;
};
std::atomic<HeldToExit*> heldToExit { nullptr };
} // namespace

juce::Result SettingsFolderGuard::mayWrite()
{
    if (auto* keeper = currentKeeper.load())
        return keeper->confirmHold();

    if (const auto* held = heldToExit.load())
        return isFileOpenOn (held->fd, held->lockFile)
                 ? juce::Result::ok()
                 : juce::Result::fail ("the settings folder's lock " + held->lockFile.getFullPathName()
                                       + " is no longer the one this copy held");

    return juce::Result::ok();
}

void SettingsFolderGuard::setKeeper (Keeper* keeper) noexcept
{
    currentKeeper = keeper;
}

void SettingsFolderGuard::holdUntilExit (int fd, const juce::File& lockFile)
{
    currentKeeper = nullptr;
    // Deliberately never freed: static objects destroyed after this one may still ask.
    delete heldToExit.exchange (new HeldToExit { fd, lockFile });
}

bool SettingsFolderGuard::isFileOpenOn (int fd, const juce::File& file)
{
    struct stat open {}, atPath {};
    return fd >= 0 && ::fstat (fd, &open) == 0 && ::lstat (file.getFullPathName().toRawUTF8(), &atPath) == 0
        && open.st_dev == atPath.st_dev && open.st_ino == atPath.st_ino;
}

int SettingsFolderGuard::makeFolders (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (::mkdir (path.toRawUTF8(), 0700) == 0 || errno == EEXIST)
        return 0;
    if (errno != ENOENT || folder.getParentDirectory() == folder)
        return errno;
    if (const auto error = makeFolders (folder.getParentDirectory()); error != 0)
        return error;
    return ::mkdir (path.toRawUTF8(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

} // namespace cmn
