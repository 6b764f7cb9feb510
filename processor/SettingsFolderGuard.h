#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{

/**
    Lets only the copy of the program that holds the settings folder's lock
    write in that folder.

    The folder can change under a running copy: its lock file or the folder
    itself removed, or a folder that could not be written when the copy started
    made writable. A later start then takes a new lock there and runs beside the
    first, and two copies that write one settings file lose each other's
    changes. So every write of the settings files (their aside copies, backups
    and damaged copies included) and every pruning or marking of the logs first
    asks mayWrite(). The standalone application's keeper answers it: it checks
    that the lock it holds is still the file at the folder's path, and takes the
    folder's lock again where nobody else holds it.

    Without a keeper (a plug-in in a host, a test) every write may go ahead.

    Message thread, and the destruction of static objects at the end.
*/
class SettingsFolderGuard final
{
public:
    /** Whoever holds the settings folder's lock. */
    class Keeper
    {
    public:
        virtual ~Keeper() = default;

        /** Ok when this copy holds the lock that lies in the settings folder, or
            when no copy can make one there (the folder cannot be written);
            otherwise why this copy may not write there. */
        virtual juce::Result confirmHold() = 0;
    };

    /** Ok when this copy may write in the settings folder now; otherwise why not. */
    static juce::Result mayWrite();

    /** Sets the keeper asked from now on; null for none. The keeper must outlive
        its term, or end it with holdUntilExit. */
    static void setKeeper (Keeper* keeper) noexcept;

    /** Ends the keeper's term for the rest of the process: the lock stays held on
        fd, which is never closed (the system lets it go when the process ends),
        so that what is saved while static objects are destroyed is still written
        under it. A write may then go ahead only while lockFile is the file open
        on fd. */
    static void holdUntilExit (int fd, const juce::File& lockFile);

    /** True when the file at path (a final symbolic link is not followed) is the
        one open on fd: the same device and inode. */
    static bool isFileOpenOn (int fd, const juce::File& file);

    /** Makes the folder and whatever folders above it are missing, each with
        mode 0700, as the settings folder is made: 0, or the system's error.
        Whatever lies there already is left as it is. */
    static int makeFolders (const juce::File& folder);

    SettingsFolderGuard() = delete;
};

} // namespace cmn
