#pragma once

#include "processor/Connection.h"
#include "processor/SettingsFileOnDisk.h"
#include "processor/SettingsWriter.h"
#include "processor/Signal.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace cmn
{

/**
    The one store of global settings shared by every instance of the product in
    the process: themes, fonts, view options and whatever other parts keep here.

    The settings live in a value tree of type "GlobalSettings", loaded from
    "<product>_plugin.config" in the settings folder: the maker's folder
    ("Corvane") in the folder that an "XDG_CONFIG_HOME=" line of
    ~/.config/user-dirs.dirs names, when that is an existing folder, else in
    ~/.config (JUCE 7.0.5's userApplicationDataDirectory; the XDG_CONFIG_HOME
    variable itself is not read). A damaged file is moved aside and replaced by
    its backup or by defaults; every change is saved shortly after it is made,
    and changes still pending when the store goes are saved then, waiting for
    the disk no longer than a quit does. Nothing is
    written while the settings are what the file holds, the backup included:
    the file as it was read becomes the backup ("_bak") just before the store
    first writes over it. No save writes a file larger than the store reads
    back (cvb::maxSettingsFileBytes): such a save fails and the file keeps what
    it held. Loading removes what saves that were killed before their end left
    beside the file and its backup.

    Everything is written through the folder that SettingsFolderGuard hands
    out; while the guard refuses, a save fails with its reason, and the changes
    stay in memory. A symbolic link at the file's name (or its backup's) is
    never followed: it is refused as a damaged file is, moved aside, and a save
    puts a regular file in its place. A refused file that could not be moved
    aside because the guard refused is moved aside before the first save that
    may write there.

    The saves that follow a change, and those of a window that closes, make
    the file's text on the message thread and leave its writing to the settings
    writer's thread (SettingsWriter), so that a disk that hangs never holds the
    message thread; their results reach the listeners later, on the message
    thread.

    getInstance may be called from any thread while the store lives; the call
    that makes it, which loads the file and asks the guard (whose keeper takes
    the folder's lock on the message thread only), must come from the message
    thread. Everything else runs on the message thread.
*/
class SettingsFile final : public juce::ValueTree::Listener
{
public:
    /** Observer of setting changes. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Called with the name of a changed property and its new value; also
            for properties of children such as a theme. */
        virtual void settingChanged (const juce::Identifier& name, const juce::var& value)
        {
            juce::ignoreUnused (name, value);
        }

        /** Called after every write of the settings file with its result; a
            failed result's message says why, and the file keeps what it held. */
        virtual void settingsSaved (const juce::Result& result)
        {
            juce::ignoreUnused (result);
        }
    };

    ~SettingsFile() override;

    /** The live store, or a new one that has been loaded before it is returned.
        The store lives while somebody holds the returned pointer. Any thread
        may fetch the live store; making a new one is for the message thread
        only (asserted), since loading asks SettingsFolderGuard. */
    static std::shared_ptr<SettingsFile> getInstance();

    /** Options whose default file lies in the maker's folder: the cleaned product
        string followed by the suffix, with the given extension. Only the file
        location is meant to be used. */
    static juce::PropertiesFile::Options getOptions (const juce::String& suffix, const juce::String& extension);

    /** Loads the file, repairs and completes it, and hands a save of it to the
        settings writer when that changed anything (or it was not read): the
        start never waits on the disk. Runs once. */
    void initialise();

    /** What loading did with a settings file it refused, told as the user reads
        it: the file, why it was refused, where the settings came from instead and
        where the file was kept. Empty when the file was read or absent. */
    const juce::String& getRefusalMessage() const noexcept { return refusalMessage; }

    /** True when the element is a "GlobalSettings" root whose children, ignoring
        any "AdvState", are exactly the required ones in that order. */
    static bool isValidSettingsXml (const juce::XmlElement* element, const juce::StringArray& requiredChildren);

    /** Writes the settings tree to the settings file (beside, then renamed over),
        unless the file holds these settings already: the store read or wrote
        them there (a number counts as the text it is written as), and nobody
        has replaced or changed the file since. Waits for the write, which runs
        after the saves handed to the settings writer before it, at most
        maxWaitMs, and tells the listeners before it returns (a write that did
        not end by then goes on, and is told as not ended in time): for the end
        of a process, the last save and tests (SettingsWriter::write). False
        when it failed or did not end in time. */
    bool saveSettings (int maxWaitMs = SettingsWriter::waitMs);

    /** The same, written by the settings writer's thread: returns at once, and
        the listeners hear the result later, on the message thread. What a
        change, or a window that closes, saves: the message thread never waits
        on the disk. */
    void saveInBackground();

    /** What the settings file keeps, as the user reads it. */
    static constexpr const char* contentDescription = "The program's settings (theme, view and other options)";

    /** The result of the last write (ok before the first), as listeners heard it. */
    const juce::Result& getLastSaveResult() const noexcept { return lastSaveResult; }

    /** True while a change is not yet in the file: a save on its way to the
        file does not count until it is written, and a failed one leaves it so. */
    bool hasUnsavedChanges() const noexcept { return onDisk->hasUnsavedChanges(); }

    /** A setting as a number, or the default when the settings lack it. */
    float getFloatSetting (const juce::String& name, float defaultValue);
    double getDoubleSetting (const juce::String& name, double defaultValue);
    double getPropertyAsDouble (const juce::String& name, double defaultValue) { return getDoubleSetting (name, defaultValue); }

    /** False when absent. */
    bool getBoolSetting (const juce::String& name);

    /** Empty when absent. */
    juce::String getStringSetting (const juce::String& name);

    /** The "Colours" child of the settings (invalid when there is none). */
    juce::ValueTree getColoursTree() const;

    /** The two active theme names of "ActiveThemes" ("first", "second"), each
        the built-in one of ThemeNames where the settings lack it. */
    juce::StringArray getActiveThemeNames() const;

    /** The settings themselves. Change them on the message thread without an
        undo manager; every change is heard and saved. */
    juce::ValueTree& getSettingsTree() noexcept { return settingsTree; }

    /** The settings file (empty before loading). */
    const juce::File& getFile() const noexcept { return settingsFile; }

    /** Sets each key that the settings lack to its value, with the usual change
        notification and save; keys already present keep their values. */
    void registerDefaults (const std::pair<juce::Identifier, juce::var>* defaults, size_t count);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Emitted with the name of every changed property, after the listeners. */
    cvb::Signal<void (juce::String)> settingChangedSignal;

    /** Connections to settingChangedSignal that subscribers leave with the store,
        under the name of the setting they watch; cut when the store goes. */
    std::unordered_map<juce::String, std::vector<cvb::Connection>> keyConnections;

    /** Connects a slot that hears changes of one setting only, and leaves the
        connection in keyConnections so that it lives as long as the store. */
    cvb::Connection connectToSetting (const juce::String& key, std::function<void (juce::String)> slot);

    /** Settings keys. */
    static constexpr const char* showAllAudioDeviceRatesKey = "show_all_audio_device_rates";
    static constexpr const char* globalScaleKey = "global_scale";

    /** Names of the settings file's children. */
    static constexpr const char* rootType = "GlobalSettings";
    static constexpr const char* recentPathsType = "RecentPaths";
    static constexpr const char* coloursType = "Colours";
    static constexpr const char* activeThemesType = "ActiveThemes";
    static constexpr const char* advStateType = "AdvState";
    static constexpr const char* themeType = "Theme";
    static constexpr const char* firstThemeKey = "first";
    static constexpr const char* secondThemeKey = "second";

    /** Accepted range of "global_scale"; anything else reads as 1.0. */
    static constexpr float minGlobalScale = 0.25f;
    static constexpr float maxGlobalScale = 4.0f;

    /** The global scale stored in the settings when it is a sane number, else 1.0. */
    float getGlobalScale();

private:
    class AsyncSettingsSaver final : public juce::AsyncUpdater
    {
    public:
        explicit AsyncSettingsSaver (SettingsFile& o) : owner (o) {}
        ~AsyncSettingsSaver() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { owner.saveInBackground(); }

    private:
        SettingsFile& owner;
    };

    SettingsFile();

    /** Loads the settings; returns a copy of them when they came from the settings
        file itself, else an invalid tree. */
    juce::ValueTree loadFromFile();
    void applySchema();
    void scheduleSave();

    /** The settings in the file called name in folder, read into bytes, or null
        with the reason as the user reads it. */
    static std::unique_ptr<juce::XmlElement> readSettingsXml (const cvb::OpenFolder& folder, const juce::String& name,
                                                              juce::String& reason, juce::MemoryBlock& bytes);

    /** A save of the settings as they stand now, for the settings writer. */
    SettingsWriter::Save makeSave();

    /** Tells the listeners how a save ended. */
    void saveEnded (const juce::Result& result);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    bool initialised = false;
    juce::CriticalSection listenerLock;
    juce::ListenerList<Listener> listeners;
    juce::File settingsFile;
    juce::ValueTree settingsTree;
    AsyncSettingsSaver asyncSaver { *this };

    // The file's side of the saves, shared with those that wait for the writer.
    // It counts every change, and those in the file, so that the destructor can
    // write what the deferred save did not: an async updater cannot be posted
    // once the message manager is gone, and then forgets that it was triggered.
    const std::shared_ptr<SettingsFileOnDisk> onDisk = std::make_shared<SettingsFileOnDisk>();
    juce::Result lastSaveResult = juce::Result::ok();
    juce::String refusalMessage;

    // False while the file is known not to lie on the disk: it was not there at
    // loading, and no save has been told to have made it since.
    bool fileMayExist = true;

    // The settings last handed to a save, or read from the file (invalid when
    // it held none of them), and their number.
    juce::ValueTree postedSettings;
    SettingsFileOnDisk::Generation postedGeneration = 0;

    // Reached from the results of saves handed to the writer, on the message
    // thread, while the store lives.
    std::shared_ptr<SettingsFile*> resultsAlive = std::make_shared<SettingsFile*> (this);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};

} // namespace cmn
