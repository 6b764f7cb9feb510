#include "processor/SettingsFileOnDisk.h"

#include "processor/AtomicFile.h"
#include "processor/RegularFile.h"

#include <cerrno>

namespace cmn
{

std::optional<juce::Result> SettingsFileOnDisk::write (Generation generation, const juce::String& text, std::atomic<bool>& replaced,
                                                       const FolderOpener& openFolder, juce::int64 changesUpTo)
{
    // Settings the file holds already are not written again (a value set to
    // what it was, as a number where the file gave text, is no change): a start
    // that changes nothing writes nothing, and a folder the program may not
    // write to is no news at every start. A file that somebody else replaced,
    // changed or removed since is written again.
    if (generation == written && cvb::FileStamp::of (file) == stamp)
    {
        changesInFile = changesUpTo;
        return {};
    }

    // Only the copy that holds the folder's lock writes there, the backup
    // included, and only through the folder it holds.
    cvb::OpenFolder folder;
    const auto opened = openFolder (folder);
    auto result = file == juce::File() ? juce::Result::fail ("the settings file was never opened") : opened;
    const auto name = file.getFileName();

    if (result.wasOk() && keepAsideBeforeSaving)
        result = keepRefusedFileAside (folder);

    if (result.wasOk())
    {
        if (! unbackedContent.isEmpty() && writeBackup (folder, unbackedContent))
            unbackedContent.reset();

        // The next start must read what is written here.
        const cvb::ReplacementWatch watch (replaced);
        result = cvb::writeFileAtomicallyWithinLimitAt (folder, name, text, cvb::maxSettingsFileBytes);
    }

    if (result.failed())
    {
        changesInFile = lastSaveFailed;
    }
    else
    {
        changesInFile = changesUpTo;
        written = generation;
        stamp = cvb::FileStamp::of (folder, name);
        unbackedContent.reset();
    }

    return result;
}

juce::Result SettingsFileOnDisk::keepRefusedFileAside (const cvb::OpenFolder& folder)
{
    const auto name = file.getFileName();
    const auto aside = cvb::nextDamagedName (folder, name);

    if (const auto error = folder.moveChild (name, aside); error != 0 && error != ENOENT)
        return juce::Result::fail ("the settings file that could not be read could not be kept aside (" + cvb::systemReason (error) + ")");

    if (folder.hasChild (aside))
        juce::Logger::writeToLog ("The settings file " + file.getFullPathName() + " that could not be read was kept as "
                                  + folder.getChildFile (aside).getFullPathName() + ".");
    keepAsideBeforeSaving = false;
    return juce::Result::ok();
}

bool SettingsFileOnDisk::writeBackup (const cvb::OpenFolder& folder, const juce::MemoryBlock& content) const
{
    const auto backupName = file.getFileName() + backupSuffix;
    juce::MemoryBlock existing;

    // A backup that holds the same already is left as it is, like the file.
    if (cvb::readRegularFileAt (folder, backupName, cvb::maxSettingsFileBytes, existing).wasOk() && existing == content)
        return true;

    // The old backup stays until the new copy is complete beside it.
    return cvb::writeFileAtomicallyAt (folder, backupName, content.getData(), content.getSize()).wasOk();
}

} // namespace cmn
