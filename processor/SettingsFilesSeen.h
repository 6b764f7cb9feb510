#pragma once

#include "processor/OpenFolder.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace cmn
{

/**
    Where the settings writer last saw the file of the saves to each path, for
    what is told of a save that did not write it: a folder moved aside or
    removed while the save hung must not be taken for the folder at the path.

    A save notes, on the thread that writes it, the folder its path leads to
    before it begins, then the folder it is handed (SettingsFolderGuard), each
    held open, and whether the file lay there; and that it made the file there.
    Each note carries the save's number (its place in the writer's order), so
    that a save that has not begun is never described by an earlier save's
    note. What is told of it later names the file in that folder by the name
    the system gives the folder then, which follows a move, and says when the
    folder was removed, or that the system can no longer name it: it looks at
    no disk but the held folder's own link count, so an end that tells it
    waits on nothing.

    Any thread; never destroyed, so that static objects that save as they go
    are told of too.
*/
class SettingsFilesSeen final
{
public:
    /** Where the file of the saves to one path lay as last seen. */
    struct Seen
    {
        juce::File file;          ///< in the folder last seen, by that folder's name now; else the path; none where the system cannot name that folder
        bool exists = false;      ///< whether it lay there when the save looked, or the save made it
        juce::File removedFolder; ///< that folder, where it was removed since; else none
        juce::String fileName;    ///< the file's own name

        /** The file as the user reads it: its path, or where the system cannot
            name its folder, its name in a folder said to be unnamed. */
        juce::String describeFile() const;
    };

    /** Notes whether file's name lies in folder, which save number save of
        file is about to write in (closed: nowhere to write, and no file).
        Looks at the disk, on the thread that saves. */
    static void note (const juce::File& file, const cvb::OpenFolder& folder, juce::uint64 save);

    /** Notes that save number save of file made it in the folder it noted last. */
    static void noteMade (const juce::File& file, juce::uint64 save);

    /** Where the file lies now, as last noted by any save; nothing before any
        note. Looks at no disk. */
    static std::optional<Seen> lastSeen (const juce::File& file);

    /** The same, as noted by save number save only; nothing where it noted
        nothing (it has not begun), or a later save noted since. */
    static std::optional<Seen> seenBy (const juce::File& file, juce::uint64 save);

    SettingsFilesSeen() = delete;
};

} // namespace cmn
