#pragma once

// What lies in a folder, to see that nothing in it was written.

#include <juce_core/juce_core.h>

#include <sys/stat.h>

namespace testhelpers
{

/** Every name under the folder (links not followed), and for each file its
    inode, size and time of change: equal only while nothing there was made,
    written, replaced or removed. */
inline juce::StringArray folderState (const juce::File& folder)
{
    juce::StringArray state;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        struct stat info {};
        ::lstat (entry.getFile().getFullPathName().toRawUTF8(), &info);
        if (S_ISDIR (info.st_mode))
            state.add (entry.getFile().getFullPathName());
        else
            state.add (entry.getFile().getFullPathName() + " " + juce::String ((juce::int64) info.st_ino) + " "
                       + juce::String ((juce::int64) info.st_size) + " " + juce::String ((juce::int64) info.st_ctim.tv_sec) + "."
                       + juce::String ((juce::int64) info.st_ctim.tv_nsec));
    }
    state.sort (false);
    return state;
}

} // namespace testhelpers
