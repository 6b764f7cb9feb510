#pragma once

#include "processor/OpenFolder.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>

namespace cvb
{

/** The system's reason for an error number, as the user reads it ("Permission denied"). */
juce::String systemReason (int error);

/** Why a file or folder that is a symbolic link was refused: no link at a name
    the program was given is followed. */
constexpr const char* symbolicLinkReason = "it is a symbolic link, which is not followed";

/** The permission bits described, as the user reads them ("mode 0755"). */
juce::String describeMode (const struct stat& info);

/** Why a file or folder of another user's was refused ("it belongs to another
    user (uid 65534)"). */
juce::String anotherUsersReason (uid_t owner);

/** Which file lies at a path, and when it was last written: equal only while
    nobody replaced or changed it. */
struct FileStamp
{
    juce::uint64 device = 0, inode = 0;
    juce::int64 size = -1, seconds = 0, nanoseconds = 0;

    static FileStamp of (const struct stat& info) noexcept;

    /** What lies at name in folder, or at file's path; a link there is a file of
        its own, not followed. An empty stamp where nothing lies. */
    static FileStamp of (const OpenFolder& folder, const juce::String& name);
    static FileStamp of (const juce::File& file);

    bool operator== (const FileStamp& other) const noexcept;
};

/** True when both describe one file: the same device and inode. */
bool isSameFile (const struct stat& a, const struct stat& b) noexcept;

/** The name in folder that the file called name, refused as damaged, is kept
    aside as now: "<name>_damaged", or "<name>_damaged_1", "_damaged_2", ... when
    anything (a link or a folder included) lies at that name already, so that no
    earlier copy is overwritten. */
juce::String nextDamagedName (const OpenFolder& folder, const juce::String& name);

/** Makes the folder and whatever folders above it are missing, each with mode
    0700, as the settings folder is made: 0, or the system's error. Whatever lies
    there already is left as it is. */
int makeFolders (const juce::File& folder);

/** Empty when the folder described is the user's own: it belongs to the
    process's effective user, and nobody else may write in it. Others may not
    write in it, and its group only when that group is the user's private group
    (the user's primary group, named as the user, of which nobody else is a
    member). Otherwise why not, as the user reads it ("it belongs to another
    user (uid 65534)", "other users may write in it (mode 0777)"). Whether a
    group is the user's private group is read from the user list once, and again
    only when /etc/passwd or /etc/group changes (another file, size or
    modification time). */
juce::String whyNotTheUsers (const struct stat& folder);

/** whyNotTheUsers for the folder held open, or why what it is could not be read. */
juce::String whyNotTheUsers (const OpenFolder& folder);

} // namespace cvb
