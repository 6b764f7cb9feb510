#include "processor/FileHelpers.h"

#include "processor/ForkSafe.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace cvb
{

namespace
{
// Where the system's user and group lists lie (glibc's "files" source).
constexpr const char* usersFile = "/etc/passwd";
constexpr const char* groupsFile = "/etc/group";

/** True when the group is the user's private group: the user's primary group,
    named as the user, with no member but the user, listed or by its primary
    group. Read as Debian's OpenSSH reads it for the files it trusts. */
bool isPrivateGroupOf (gid_t gid, uid_t uid)
{
    std::vector<char> buffer (16384);
    passwd user {};
    passwd* foundUser = nullptr;
    if (::getpwuid_r (uid, &user, buffer.data(), buffer.size(), &foundUser) != 0 || foundUser == nullptr
        || user.pw_gid != gid)
        return false;
    const std::string name (user.pw_name);

    std::vector<char> groupBuffer (65536);
    group entry {};
    group* foundGroup = nullptr;
    if (::getgrgid_r (gid, &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup) != 0 || foundGroup == nullptr
        || name != entry.gr_name)
        return false;

    for (auto** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member)
        if (name != *member)
            return false;

    // Nobody else may have it as the primary group. Only a group-writable folder
    // comes this far, which is rare: the whole list is read then.
    ::setpwent();
    auto alone = true;
    auto ended = 0;
    passwd other {};
    passwd* next = nullptr;
    while (alone && (ended = ::getpwent_r (&other, buffer.data(), buffer.size(), &next)) == 0 && next != nullptr)
        alone = other.pw_gid != gid || other.pw_uid == uid;
    ::endpwent();

    // Only a list read to its end says nobody else has it: an entry too large
    // for the buffer (ERANGE) or a failed read leaves the rest unseen.
    return alone && ended == ENOENT;
}

/** isPrivateGroupOf, whose answer is kept for the last user and group asked
    while the user and group lists keep their stamps: every save in a
    group-writable folder asks, and would read the whole user list each time.
    Lists that come from elsewhere than these two files (a directory service)
    are read again only when one of them changes. */
bool isPrivateGroupOfKept (gid_t gid, uid_t uid)
{
    struct Answer
    {
        gid_t gid;
        uid_t uid;
        FileStamp users, groups;
        bool isPrivate;
    };
    // The lists are read without the lock, which is held only for moments: a
    // directory service may keep a reader waiting.
    static auto* const kept = new ForkSafe<std::optional<Answer>>();

    // Taken before the lists are read, so that a change made meanwhile is read at the next ask.
    const auto stampOf = [] (const char* path)
    {
        struct stat info {};
        return ::stat (path, &info) == 0 ? FileStamp::of (info) : FileStamp();
    };
    const auto users = stampOf (usersFile), groups = stampOf (groupsFile);

    if (const auto answer = *kept->locked(); answer.has_value() && answer->gid == gid && answer->uid == uid && answer->users == users
                                              && answer->groups == groups)
        return answer->isPrivate;

    const auto isPrivate = isPrivateGroupOf (gid, uid);
    *kept->locked() = Answer { gid, uid, users, groups, isPrivate };
    return isPrivate;
}
} // namespace

juce::String systemReason (int error)
{
    return juce::String (std::strerror (error));
}

juce::String describeMode (const struct stat& info)
{
    char mode[8];
    std::snprintf (mode, sizeof (mode), "%04o", (unsigned) (info.st_mode & 07777));
    return "mode " + juce::String (mode);
}

juce::String anotherUsersReason (uid_t owner)
{
    return "it belongs to another user (uid " + juce::String ((juce::int64) owner) + ")";
}

FileStamp FileStamp::of (const struct stat& info) noexcept
{
    return { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino, (juce::int64) info.st_size,
             (juce::int64) info.st_mtim.tv_sec, (juce::int64) info.st_mtim.tv_nsec };
}

FileStamp FileStamp::of (const OpenFolder& folder, const juce::String& name)
{
    struct stat info {};
    return folder.getChildInfo (name, info) == 0 ? of (info) : FileStamp();
}

FileStamp FileStamp::of (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? of (info) : FileStamp();
}

bool FileStamp::operator== (const FileStamp& other) const noexcept
{
    return device == other.device && inode == other.inode && size == other.size
        && seconds == other.seconds && nanoseconds == other.nanoseconds;
}

bool isSameFile (const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

juce::String nextDamagedName (const OpenFolder& folder, const juce::String& name)
{
    const auto base = name + "_damaged";
    auto candidate = base;

    // Moving onto a folder would delete it, or fail and leave the damaged file
    // to be overwritten.
    for (int n = 1; folder.hasChild (candidate); ++n)
        candidate = base + "_" + juce::String (n);

    return candidate;
}

int makeFolders (const juce::File& folder)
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

juce::String whyNotTheUsers (const struct stat& folder)
{
    const auto user = ::geteuid();
    if (folder.st_uid != user)
        return anotherUsersReason (folder.st_uid);

    if ((folder.st_mode & S_IWOTH) != 0)
        return "other users may write in it (" + describeMode (folder) + ")";

    if ((folder.st_mode & S_IWGRP) != 0 && ! isPrivateGroupOfKept (folder.st_gid, user))
        return "the members of its group (gid " + juce::String ((juce::int64) folder.st_gid) + ") may write in it ("
             + describeMode (folder) + ")";

    return {};
}

juce::String whyNotTheUsers (const OpenFolder& folder)
{
    struct stat info {};
    if (const auto error = folder.getInfo (info); error != 0)
        return "its owner and mode could not be read (" + systemReason (error) + ")";
    return whyNotTheUsers (info);
}

} // namespace cvb
