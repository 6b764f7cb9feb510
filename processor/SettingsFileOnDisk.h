#pragma once

#include "processor/FileHelpers.h"
#include "processor/OpenFolder.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <optional>

namespace cmn
{

/**
    The global settings file as it lies on the disk, and its writing: the side
    of SettingsFile's saves that runs in the writers' turn, on the settings
    writer's thread (SettingsWriter) or on the thread of a save that needs its
    result at once. The message thread makes the text and hands it over with
    the number of the settings it holds; nothing here touches the settings
    tree.

    Set up by loading, on the message thread, before any save is handed over;
    from then on only in the writers' turn, but for the count of changes.
*/
class SettingsFileOnDisk final
{
public:
    /** The backup's name: the file's, followed by this. */
    static constexpr const char* backupSuffix = "_bak";

    /** Numbers the settings handed over: equal numbers, equal settings. */
    using Generation = juce::int64;

    /** The settings file (empty until loading). */
    juce::File file;

    /** Which settings the file holds, while it is the file read or written then
        (noneWritten while it holds none of them), and its stamp. */
    static constexpr Generation noneWritten = -1;
    Generation written = noneWritten;
    cvb::FileStamp stamp;

    /** The file's bytes as read, until they are in the backup or written over. */
    juce::MemoryBlock unbackedContent;

    /** A refused file that loading could not move aside: it goes before the first save. */
    bool keepAsideBeforeSaving = false;

    /** Counts a change of the settings. Any thread. */
    void noteChange() noexcept { ++changesMade; }

    /** How many changes the settings have had so far, for a save to note once written. Any thread. */
    juce::int64 countChanges() const noexcept { return changesMade.load(); }

    /** True while a change is not yet in the file: none was saved since, or
        the last save failed. A save on its way to the file does not count as
        saved until it is written. Any thread. */
    bool hasUnsavedChanges() const noexcept { return changesInFile.load() != changesMade.load(); }

    /** Opens the folder this copy may write the file in (what SettingsFolderGuard
        hands out), or says why it may not. */
    using FolderOpener = std::function<juce::Result (cvb::OpenFolder& folder)>;

    /** Writes text, the settings numbered generation, as the settings file
        (beside, then renamed over), unless the file holds them already and
        nobody replaced or changed it since: then empty. Only through the folder
        that openFolder gives, the backup of the file as read first; replaced is
        raised once the file is in place. Once the file holds the settings,
        it holds the first changesUpTo changes. In the writers' turn. */
    std::optional<juce::Result> write (Generation generation, const juce::String& text, std::atomic<bool>& replaced,
                                       const FolderOpener& openFolder, juce::int64 changesUpTo);

private:
    // Changes made, and the count of them the file held after the last save:
    // saves are written in the order they were made, so the last one says.
    std::atomic<juce::int64> changesMade { 0 }, changesInFile { 0 };
    static constexpr juce::int64 lastSaveFailed = -1;

    /** Makes the backup in folder hold content, unless it does already. */
    bool writeBackup (const cvb::OpenFolder& folder, const juce::MemoryBlock& content) const;

    /** Moves the refused file out of the way of a save; fails, saying why, when it could not. */
    juce::Result keepRefusedFileAside (const cvb::OpenFolder& folder);
};

} // namespace cmn
