#pragma once

#include "processor/OpenFolder.h"
#include "processor/SettingsWriter.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <optional>

namespace cmn
{

/**
    The standalone application's two properties files: the user's, which the
    program reads and writes, and a common one for every user, which it only
    reads, as the fallback of keys the user's file lacks.

    Both are opened on explicit paths. JUCE's own choice on Linux puts the user's
    file in ~/<folder> and the common file in /var/<folder>, and with an absolute
    folder name would make the common file the user's file. Here the user's file
    lies in the settings folder, beside the global settings (SettingsFile: the
    maker's folder "Corvane" in JUCE's userApplicationDataDirectory, which an
    "XDG_CONFIG_HOME=" line of ~/.config/user-dirs.dirs chooses, else
    ~/.config), and the common one in /etc/xdg/Corvane.

    JUCE's properties file reads its file with JUCE's XML reader, which crashes on
    deep nesting and hangs on some processing instructions, and turns a value's
    element into text with a writer that crashes on an element holding both text
    and elements; on saving it hands every value to that reader again. So the two
    juce::PropertiesFile objects here only hold values: both files are read by our
    own reader, by JUCE's rules, and the user's is written here in JUCE's format.
    A user's file that is refused is moved aside whole, bytes unchanged, and the
    program starts without its values; a refused common file is not read (it
    belongs to the system and is left where it is). No write makes a file larger
    than the reader takes: such a save fails with its reason, and the file keeps
    what it held. Opening removes what saves that were killed before their end
    left beside the user's file. Everything is written through the folder that
    SettingsFolderGuard hands out; while it refuses, a save fails with its
    reason. A symbolic link at the user's file's name is never followed: it is
    refused as a damaged file is (moved aside, and a save puts a regular file in
    its place).

    A change is saved the options' delay later by the settings writer's thread
    (SettingsWriter), which writes the text made on the message thread, so that
    a disk that hangs never holds the message thread; onWritten hears the
    result later, on the message thread.

    Message thread, but for saveStoredValues(). Every write takes its turn
    through SettingsWrites.
*/
class StndlProperties final : private juce::ChangeListener,
                              private juce::Timer
{
public:
    /** The folder of the common file when none is given. */
    static constexpr const char* systemConfigFolder = "/etc/xdg";

    StndlProperties() = default;

    /** Saves the user's file if it changed, as JUCE's properties file does when it goes. */
    ~StndlProperties() override;

    /** The storage options of the standalone files for an application name:
        suffix ".settings", folder "Corvane", XML, saved 3 s after a change,
        case-sensitive keys, no process lock. */
    static juce::PropertiesFile::Options makeOptions (const juce::String& applicationName);

    /** Opens both files, the common one from commonFolder (a child named after
        the options' folder). An empty application name opens nothing. */
    void open (const juce::PropertiesFile::Options& options,
               const juce::File& commonFolder = juce::File (systemConfigFolder));

    /** The user's values, or null when nothing was opened. A change is written the
        options' delay later, or by saveIfNeeded. */
    juce::PropertiesFile* getUserSettings() const noexcept { return userFile.get(); }

    /** The common values (never written), or null when nothing was opened. */
    juce::PropertiesFile* getCommonSettings() const noexcept { return commonFile.get(); }

    /** Writes the user's file (aside, then renamed) when its values differ from those
        last read or written, or the file at its path is no longer the one read or
        written (replaced, changed or removed since, its folder with it), and waits for the write (SettingsWriter::write), at
        most maxWaitMs; false when that failed or did not end in
        time, when a refused file could not be moved aside (it is then never
        overwritten), or when the run ends and only its last save writes. For
        the end of a process and tests. */
    bool saveIfNeeded (int maxWaitMs = SettingsWriter::waitMs);

    /** The same, written by the settings writer's thread: returns at once, and
        onWritten hears the result later. What the periodic save calls. */
    void saveInBackground();

    /** What the user's file keeps, as the user reads it. */
    static constexpr const char* contentDescription = "The audio device set-up and the pedal's state";

    /** Writes the user's values as they stand when they differ from those last
        read or written, and tells nobody: for the last save of a run, made from
        a thread other than the message thread (inside a SettingsWrites::LastSave).
        The values are only read here, under their lock. */
    juce::Result saveStoredValues();

    /** What open did with a user's file it refused, told as the user reads it: the
        file, why it was refused, and the full path of the copy set aside or that it
        was left in place. Empty when the file was read. */
    const juce::String& getRefusalMessage() const noexcept { return refusalMessage; }

    /** Copies the user's file, bytes unchanged, beside itself under the next free
        name that nextDamagedName gives, so that a value read from it that the
        program could not use outlives the save that replaces it. Returns the copy,
        or an empty file when none could be made within SettingsWriter::waitMs:
        the user's file is then never written over, as a refused one that could
        not be moved aside. */
    juce::File keepCopy();

    /** What the copy keeps, as the user reads it, and what its name adds to the file's. */
    static constexpr const char* copyDescription = "The copy of the settings that could not be read";
    static constexpr const char* copySuffix = "_damaged";

    /** Told, on the message thread, of the result of every write of the user's file. */
    std::function<void (const juce::Result&)> onWritten;

    /** Where the user's file of these options lies. */
    static juce::File userFileFor (const juce::PropertiesFile::Options& options);

    /** Where the common file of these options lies, under the given folder. */
    static juce::File commonFileFor (const juce::PropertiesFile::Options& options, const juce::File& commonFolder);

    /** Reads a properties file into properties as JUCE's properties file would read
        it: every "VALUE" with a name gives the text of its first child (in the form
        JUCE's single-line writer gives, a text child escaped) or else its "val"
        attribute, a later one of the same name winning. Fails, with nothing read and
        the reason as the user reads it, when the file is refused: not a regular file
        (a folder, a FIFO, a device), larger than cvb::maxSettingsFileBytes, not
        well-formed UTF-8, holding a zero byte, refused by our XML reader, or of
        another root than "PROPERTIES". An absent or empty file is read as no
        values. Linear in the file's size: names new to the set are added in the
        order of their names, not of the file. */
    static juce::Result readFile (const juce::File& file, juce::PropertySet& properties);

    /** The text of a properties file holding these values, in JUCE's format, that
        readFile and JUCE's reader both read back exactly: a value that is XML in
        the single-line form, without text beside elements and with names of plain
        ASCII, and shallow enough for the reader's depth limit two levels down,
        becomes a child element of its "VALUE", as JUCE writes XML values; every
        other value goes into the "val" attribute. */
    static juce::String toFileText (const juce::StringPairArray& values);

    /** Where a refused file would be moved aside to now, beside itself:
        "<name>_damaged", or "_damaged_1", "_damaged_2", ... when taken. */
    static juce::File nextDamagedName (const juce::File& file);

private:
    /** Moves the file called name in folder aside (nextDamagedName) and returns
        its new name, or an empty one when it could not be moved. */
    static juce::String setAside (const cvb::OpenFolder& folder, const juce::String& name);

    /** readFile for the user's file, called name in folder: a link there is refused. */
    static juce::Result readUserFile (const cvb::OpenFolder& folder, const juce::String& name, juce::PropertySet& properties);

    /** Reads a properties file's bytes into properties; see readFile. */
    static juce::Result readBytes (const juce::MemoryBlock& bytes, juce::PropertySet& properties);

    /** What the user's file holds, and its writing: shared with the saves that
        wait for the settings writer. */
    struct OnDisk;

    /** A save of values, for the settings writer. */
    SettingsWriter::Save makeSave (const juce::StringPairArray& values) const;

    /** The user's values as they stand, read under their lock. */
    juce::StringPairArray currentValues() const;

    /** Notes how a save of values ended, and tells onWritten. */
    void saveEnded (const juce::StringPairArray& values, const juce::Result& result);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    juce::File userPath;
    int millisecondsBeforeSaving = 0;
    juce::String refusalMessage;
    std::shared_ptr<OnDisk> onDisk;

    // False while the user's file is known not to lie on the disk: it was not
    // there when it was opened, and no save has been told to have made it since.
    bool userFileMayExist = true;

    // The values last handed to a save, or read; none after a save that failed,
    // so that the next change is saved whatever it is.
    std::optional<juce::StringPairArray> postedValues;

    // Reached from the results of saves handed to the writer, on the message
    // thread, while this object lives.
    std::shared_ptr<StndlProperties*> resultsAlive = std::make_shared<StndlProperties*> (this);

    // The user's file falls back on the common one, so it goes first.
    std::unique_ptr<juce::PropertiesFile> commonFile, userFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlProperties)
};

} // namespace cmn
