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
    What is told of it later names the file in that folder by the name the
    system gives the folder then, which follows a move, and says when the
    folder was removed: it looks at no disk, so an end that tells it waits on
    nothing.

    Any thread; never destroyed, so that static objects that save as they go
    are told of too.
*/
class SettingsFilesSeen final
{
public:
    /** Where the file of the saves to one path lay as last seen. */
    struct Seen
    {
        juce::File file;          ///< in the folder last seen, by that folder's name now; else the path
        bool exists = false;      ///< whether it lay there when the save looked, or the save made it
        juce::File removedFolder; ///< that folder, where it was removed since; else none
    };

    /** Notes whether file's name lies in folder, which a save of file is about
        to write in (closed: nowhere to write, and no file). Looks at the disk,
        on the thread that saves. */
    static void note (const juce::File& file, const cvb::OpenFolder& folder);

    /** Notes that a save of file made it in the folder noted last. */
    static void noteMade (const juce::File& file);

    /** Where the file lies now, as last noted; nothing before any note. Looks at no disk. */
    static std::optional<Seen> lastSeen (const juce::File& file);

    SettingsFilesSeen() = delete;
};

} // namespace cmn
