/*
 * Holds a folder by its descriptor and does the work inside it with calls relative to that
 * descriptor, so a rename of the folder does not redirect them. The stored path serves only to
 * build paths for display and is not used to reach the folder again. Names pass isPlainName()
 * before they reach the system, which keeps each call within this one folder. Failures come back
 * as errno values, except where a descriptor, a bool or a list is returned.
 */
#include "processor/OpenFolder.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace cvb
{

OpenFolder::~OpenFolder()
{
    close();
}

OpenFolder::OpenFolder (OpenFolder&& other) noexcept
    : fd (std::exchange (other.fd, -1)), path (std::move (other.path))
{
}

OpenFolder& OpenFolder::operator= (OpenFolder&& other) noexcept
{
    // Assigning an object to itself would otherwise close the very descriptor it should keep.
    if (this != &other)
    {
        close();
        fd = std::exchange (other.fd, -1);
        path = std::move (other.path);
    }
    return *this;
}

int OpenFolder::open (const juce::File& folder)
{
    close();
    // The path is kept even when the open below fails, so getChildFile() can still name the folder
    // in a message.
    path = folder;
    fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? 0 : errno;
}

int OpenFolder::openChild (const OpenFolder& parent, const juce::String& name, bool makeWhenMissing)
{
    // Closing comes first, so an object passed as its own parent is no longer open below and gets
    // EINVAL.
    close();
    path = parent.getChildFile (name);
    if (! parent.isOpen() || ! isPlainName (name))
        return EINVAL;

    const auto* bytes = name.toRawUTF8();
    // EEXIST is no failure here: whatever already lies at the name is judged by the openat below,
    // which refuses links and anything but a folder.
    if (makeWhenMissing && ::mkdirat (parent.fd, bytes, 0700) != 0 && errno != EEXIST)
        return errno;

    fd = ::openat (parent.fd, bytes, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 ? 0 : errno;
}

OpenFolder OpenFolder::duplicate() const
{
    OpenFolder copy;
    copy.path = path;
    // When the system has no descriptor to give, the result is -1 and the copy is simply not open,
    // though it has the path.
    copy.fd = fd >= 0 ? ::fcntl (fd, F_DUPFD_CLOEXEC, 0) : -1;
    return copy;
}

void OpenFolder::close() noexcept
{
    if (fd >= 0)
        ::close (fd);
    fd = -1;
}

OpenFolder::PathNow OpenFolder::getPathNow() const
{
    // The system names a folder past PATH_MAX by nothing at all, and a removed
    // one by its last path with this mark added, which a live folder's own
    // name may end with too: only its link count tells.
    const juce::String removedMark (" (deleted)");
    PathNow now;
    auto name = fd >= 0 ? juce::File ("/proc/self/fd/" + juce::String (fd)).getNativeLinkedTarget() : juce::String();
    // With a link count of 0, "/tmp/a (deleted)" is cut to "/tmp/a" and marked removed; with any
    // other count the name stays whole.
    if (struct stat info {}; name.endsWith (removedMark) && ::fstat (fd, &info) == 0 && info.st_nlink == 0)
    {
        now.removed = true;
        name = name.dropLastCharacters (removedMark.length());
    }
    if (juce::File::isAbsolutePath (name))
        now.path = juce::File (name);
    return now;
}

int OpenFolder::getInfo (struct stat& info) const
{
    return ::fstat (fd, &info) == 0 ? 0 : errno;
}

int OpenFolder::getChildInfo (const juce::String& name, struct stat& info) const
{
    if (! isPlainName (name))
        return EINVAL;
    return ::fstatat (fd, name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

bool OpenFolder::hasChild (const juce::String& name) const
{
    struct stat info {};
    // False covers every error, so it also comes back for a name that is not plain or a folder
    // that is not open.
    return getChildInfo (name, info) == 0;
}

int OpenFolder::openChildFile (const juce::String& name, int flags, mode_t mode) const
{
    if (! isPlainName (name))
    {
        // No system call has run yet, so errno is set by hand for the caller to read.
        errno = EINVAL;
        return -1;
    }
    return ::openat (fd, name.toRawUTF8(), flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
}

int OpenFolder::moveChild (const juce::String& from, const juce::String& to) const
{
    if (! isPlainName (from) || ! isPlainName (to))
        return EINVAL;

    if (::renameat2 (fd, from.toRawUTF8(), fd, to.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two errors can mean that the flag or the call itself is not supported; others, such as
    // EEXIST, are final answers.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;

    // A file system that cannot refuse in the rename itself: looked at first.
    if (hasChild (to))
        return EEXIST;
    return ::renameat (fd, from.toRawUTF8(), fd, to.toRawUTF8()) == 0 ? 0 : errno;
}

int OpenFolder::removeChild (const juce::String& name) const
{
    if (! isPlainName (name))
        return EINVAL;
    // Without AT_REMOVEDIR a folder at this name is refused, not removed.
    return ::unlinkat (fd, name.toRawUTF8(), 0) == 0 ? 0 : errno;
}

std::vector<std::string> OpenFolder::getChildNames() const
{
    std::vector<std::string> names;

    // The listing takes a descriptor of its own, which closedir closes.
    const auto own = fd >= 0 ? ::fcntl (fd, F_DUPFD_CLOEXEC, 0) : -1;
    // The duplicate shares its read position with fd, so without the rewind below a second listing
    // would start where the first one ended.
    auto* dir = own >= 0 ? ::fdopendir (own) : nullptr;
    if (dir == nullptr)
    {
        if (own >= 0)
            ::close (own);
        return names;
    }

    ::rewinddir (dir);
    while (const auto* entry = ::readdir (dir))
    {
        const std::string name (entry->d_name);
        if (name != "." && name != "..")
            names.push_back (name);
    }

    ::closedir (dir);
    return names;
}

bool OpenFolder::isPlainName (const juce::String& name)
{
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/');
}

} // namespace cvb
