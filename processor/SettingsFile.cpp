#include "processor/SettingsFile.h"

#include "processor/AtomicFile.h"
#include "processor/FileHelpers.h"
#include "processor/RegularFile.h"
#include "processor/SettingsFolderGuard.h"
#include "processor/Utf8Text.h"
#include "processor/XmlText.h"

#include "constants/StateKeys.h"
#include "constants/ThemeColourTable.h"
#include "processor/IAppAdapter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmn
{

namespace
{
const juce::StringArray& requiredChildren()
{
    static const juce::StringArray names { SettingsFile::recentPathsType,
                                           SettingsFile::coloursType,
                                           SettingsFile::activeThemesType };
    return names;
}

// The built-in themes, in the order of the colour columns of the theme table.
constexpr std::array<const char*, 3> builtInThemeNames { "Default", "Dark", "Light" };

const juce::String& columnColour (const ThemeColourEntry& entry, size_t column)
{
    switch (column)
    {
        case 0:  return entry.colourDefault;
        case 1:  return entry.colourDark;
        default: return entry.colourLight;
    }
}

// Flags that themes carry for other programs sharing the file; this one only
// writes them. The values are those a custom theme gets when it lacks one.
struct ThemeFlag
{
    const char* name;
    juce::var customValue;
};

const std::array<ThemeFlag, 7>& themeFlags()
{
    static const std::array<ThemeFlag, 7> flags { {
        { "straight_connections", false },
        { "connection_style", "1" },
        { "square_iolets", false },
        { "square_object_corners", false },
        { "object_flag_outlined", false },
        { "iolet_spacing_edge", false },
        { "highlight_syntax", true },
    } };
    return flags;
}
} // namespace

SettingsFile::SettingsFile()
    : settingsTree (rootType)
{
}

SettingsFile::~SettingsFile()
{
    settingsTree.removeListener (this);

    for (auto& entry : keyConnections)
        for (auto& connection : entry.second)
            connection.disconnect();

    keyConnections.clear();
    settingChangedSignal.disconnectAll();

    asyncSaver.cancelPendingUpdate();

    // Results of saves still under way go nowhere from now on.
    resultsAlive.reset();

    // Waits no longer than a quit waits for the writer.
    if (onDisk->hasUnsavedChanges())
        saveSettings();
}

std::shared_ptr<SettingsFile> SettingsFile::getInstance()
{
    static juce::SpinLock lock;
    static std::weak_ptr<SettingsFile> instance;

    const juce::SpinLock::ScopedLockType sl (lock);

    if (auto live = instance.lock())
        return live;

    // Loading asks the settings folder's keeper, which runs on the message thread.
    jassert (juce::MessageManager::getInstanceWithoutCreating() == nullptr
             || juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread());

    std::shared_ptr<SettingsFile> created (new SettingsFile());
    created->initialise();
    instance = created;
    return created;
}

juce::PropertiesFile::Options SettingsFile::getOptions (const juce::String& suffix, const juce::String& extension)
{
    juce::PropertiesFile::Options options;
    options.applicationName = IAppAdapter::cleanName (IAppAdapter::productString) + suffix;
    options.filenameSuffix = extension.startsWithChar ('.') ? extension : "." + extension;

    // JUCE puts Linux settings straight into the home folder; an absolute folder
    // name keeps them in the user's configuration folder instead.
    options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile (IAppAdapter::makerName)
                             .getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

void SettingsFile::initialise()
{
    if (initialised)
        return;

    initialised = true;

    settingsFile = getOptions ("_plugin", ".config").getDefaultFile();
    onDisk->file = settingsFile;
    postedSettings = loadFromFile();
    onDisk->written = postedSettings.isValid() ? postedGeneration : SettingsFileOnDisk::noneWritten;
    fileMayExist = settingsFile.existsAsFile();
    applySchema();

    // Written only when the schema changed what the file holds, or it held
    // nothing; by the settings writer, so that a start never waits on the disk.
    // Counted as a change until it is written, so that a store that goes
    // before then saves as it goes, rather than leave it to land later.
    onDisk->noteChange();
    saveInBackground();

    settingsTree.addListener (this);
}

juce::ValueTree SettingsFile::loadFromFile()
{
    const auto name = settingsFile.getFileName();
    const auto backupName = name + SettingsFileOnDisk::backupSuffix;

    // Read through the folder this copy may write in, else through the folder
    // at the path: a file at the settings' name is never read through a link.
    auto access = SettingsFolderGuard::open();
    const auto mayWrite = access.result.wasOk();
    auto folder = std::move (access.folder);
    if (! mayWrite)
        folder.open (settingsFile.getParentDirectory());

    if (mayWrite)
    {
        cvb::removeStaleTemporaryFilesAt (folder, name);
        cvb::removeStaleTemporaryFilesAt (folder, backupName);
    }

    // No empty file is made in its place: the first save makes the file, and
    // a start that ends before that save does (a disk that hangs, a kill)
    // leaves nothing that the next start could take for a damaged file.
    if (! folder.hasChild (name))
        return {};

    juce::String reason;
    juce::MemoryBlock content;

    if (auto xml = readSettingsXml (folder, name, reason, content))
    {
        settingsTree = juce::ValueTree::fromXml (*xml);
        onDisk->unbackedContent = std::move (content);
        onDisk->stamp = cvb::FileStamp::of (folder, name);
        return settingsTree.createCopy();
    }

    const auto aside = mayWrite ? cvb::nextDamagedName (folder, name) : juce::String();
    const auto keptAside = mayWrite && folder.moveChild (name, aside) == 0;
    auto fromBackup = false;

    if (folder.hasChild (backupName))
    {
        juce::String backupReason;
        juce::MemoryBlock backupContent;

        if (auto xml = readSettingsXml (folder, backupName, backupReason, backupContent))
        {
            settingsTree = juce::ValueTree::fromXml (*xml);
            fromBackup = true;
        }
    }

    // Nothing is written over a refused file that this copy may not move aside
    // now: it is moved aside before the first save that may write there.
    onDisk->keepAsideBeforeSaving = ! mayWrite;
    refusalMessage = "The settings file " + settingsFile.getFullPathName() + " could not be read (" + reason + "), so the program's settings "
                   + (fromBackup ? "were taken from its backup " + folder.getChildFile (backupName).getFullPathName()
                                 : juce::String ("start from their defaults")) + ". "
                   + (keptAside ? "The file was kept as " + folder.getChildFile (aside).getFullPathName() + "."
                      : mayWrite ? juce::String ("It could not be moved aside either, and the settings in use replace it.")
                                 : "It is left as it is, since nothing may be written in its folder now (" + access.result.getErrorMessage()
                                       + "), and is kept aside before anything is saved over it.");

    return {};
}

std::unique_ptr<juce::XmlElement> SettingsFile::readSettingsXml (const cvb::OpenFolder& folder, const juce::String& name,
                                                                 juce::String& reason, juce::MemoryBlock& bytes)
{
    // Anything but a regular file (a link included), and a file past the cap of
    // the standalone application's properties files, is refused like a damaged
    // one; the XML reader's own limit lets such a file through whole.
    static_assert (cvb::maxSettingsFileBytes <= cvb::XmlText::maxBytes);

    if (auto read = cvb::readRegularFileAt (folder, name, cvb::maxSettingsFileBytes, bytes); read.failed())
    {
        reason = read.getErrorMessage();
        return {};
    }

    if (bytes.isEmpty())
    {
        reason = "it is empty";
        return {};
    }

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    // Binary garbage is refused here rather than handed to the parser as text.
    if (! juce::CharPointer_UTF8::isValidString (data, (int) size))
    {
        reason = "it is not text";
        return {};
    }

    auto xml = cvb::XmlText::parse (cvb::Utf8Text::decode (data, size), reason);

    if (xml == nullptr)
        reason = "the XML reader refused it: " + reason;
    else if (! isValidSettingsXml (xml.get(), requiredChildren()))
        reason = "it does not hold the program's settings";
    else
        return xml;

    return {};
}

bool SettingsFile::isValidSettingsXml (const juce::XmlElement* element, const juce::StringArray& required)
{
    if (element == nullptr || element->getTagName() != rootType)
        return false;

    int matched = 0;

    for (auto* child : element->getChildIterator())
    {
        if (child->getTagName() == advStateType)
            continue;

        if (matched >= required.size() || child->getTagName() != required[matched])
            return false;

        ++matched;
    }

    return matched == required.size();
}

SettingsWriter::Save SettingsFile::makeSave()
{
    if (! postedSettings.isValid() || ! postedSettings.isEquivalentTo (settingsTree))
    {
        postedSettings = settingsTree.createCopy();
        ++postedGeneration;
    }

    juce::String text;
    if (settingsTree.isValid())
        if (auto xml = settingsTree.createXml())
            text = xml->toString();

    return { settingsFile.getFullPathName(), contentDescription, settingsFile,
             [disk = onDisk, generation = postedGeneration, text, changes = onDisk->countChanges()] (std::atomic<bool>& replaced)
             {
                 const auto openFolder = [] (cvb::OpenFolder& folder)
                 {
                     auto access = SettingsFolderGuard::open();
                     folder = std::move (access.folder);
                     return access.result;
                 };
                 return disk->write (generation, text, replaced, openFolder, changes);
             },
             fileMayExist };
}

bool SettingsFile::saveSettings (int maxWaitMs)
{
    const auto result = SettingsWriter::write (makeSave(), maxWaitMs);
    if (result.has_value())
        saveEnded (*result);
    return ! result.has_value() || result->wasOk();
}

void SettingsFile::saveInBackground()
{
    SettingsWriter::post (makeSave(), [alive = std::weak_ptr<SettingsFile*> (resultsAlive)] (const juce::Result& result)
    {
        if (const auto owner = alive.lock())
            (*owner)->saveEnded (result);
    });
}

void SettingsFile::saveEnded (const juce::Result& result)
{
    fileMayExist = fileMayExist || result.wasOk();
    lastSaveResult = result;
    listeners.call ([this] (Listener& l) { l.settingsSaved (lastSaveResult); });
}

float SettingsFile::getFloatSetting (const juce::String& name, float defaultValue)
{
    return (float) getDoubleSetting (name, (double) defaultValue);
}

double SettingsFile::getDoubleSetting (const juce::String& name, double defaultValue)
{
    if (! initialised)
        initialise();

    const juce::Identifier id (name);
    return settingsTree.hasProperty (id) ? (double) settingsTree[id] : defaultValue;
}

bool SettingsFile::getBoolSetting (const juce::String& name)
{
    if (! initialised)
        initialise();

    return (bool) settingsTree[juce::Identifier (name)];
}

juce::String SettingsFile::getStringSetting (const juce::String& name)
{
    if (! initialised)
        initialise();

    return settingsTree[juce::Identifier (name)].toString();
}

float SettingsFile::getGlobalScale()
{
    const auto scale = getFloatSetting (globalScaleKey, 1.0f);

    if (! std::isfinite (scale) || scale < minGlobalScale || scale > maxGlobalScale)
        return 1.0f;

    return scale;
}

juce::ValueTree SettingsFile::getColoursTree() const
{
    return settingsTree.getChildWithName (coloursType);
}

juce::StringArray SettingsFile::getActiveThemeNames() const
{
    const auto active = settingsTree.getChildWithName (activeThemesType);
    return { active.getProperty (firstThemeKey, ThemeNames[0]).toString(),
             active.getProperty (secondThemeKey, ThemeNames[1]).toString() };
}

void SettingsFile::registerDefaults (const std::pair<juce::Identifier, juce::var>* defaults, size_t count)
{
    if (! initialised)
        initialise();

    for (size_t i = 0; i < count; ++i)
        if (! settingsTree.hasProperty (defaults[i].first))
            settingsTree.setProperty (defaults[i].first, defaults[i].second, nullptr);
}

cvb::Connection SettingsFile::connectToSetting (const juce::String& key, std::function<void (juce::String)> slot)
{
    auto connection = settingChangedSignal.connect ([key, slot = std::move (slot)] (juce::String changed)
    {
        if (changed == key)
            slot (changed);
    });

    keyConnections[key].push_back (connection);
    return connection;
}

void SettingsFile::addListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);

    if (listener != nullptr)
        listeners.add (listener);
}

void SettingsFile::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (listenerLock);
    listeners.remove (listener);
}

void SettingsFile::scheduleSave()
{
    onDisk->noteChange();
    asyncSaver.triggerAsyncUpdate();
}

void SettingsFile::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    const auto name = property;
    const auto value = tree.getProperty (property);

    listeners.call ([&] (Listener& l) { l.settingChanged (name, value); });
    settingChangedSignal (name.toString());
    scheduleSave();
}

void SettingsFile::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    scheduleSave();
}

void SettingsFile::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    scheduleSave();
}

void SettingsFile::applySchema()
{
    const auto setDefault = [this] (const char* key, const juce::var& value)
    {
        const juce::Identifier id (key);
        if (! settingsTree.hasProperty (id) || settingsTree[id].toString().isEmpty())
            settingsTree.setProperty (id, value, nullptr);
    };

    setDefault (StateKeys::viewMode, 0);
    setDefault (StateKeys::viewScale, 1.0);
    setDefault (StateKeys::themeName, "Default");
    setDefault (StateKeys::defaultFont, "Inter");
    setDefault (showAllAudioDeviceRatesKey, true);

    for (const auto& type : requiredChildren())
        if (! settingsTree.getChildWithName (type).isValid())
            settingsTree.appendChild (juce::ValueTree (type), nullptr);

    auto active = settingsTree.getChildWithName (activeThemesType);

    if (! active.hasProperty (firstThemeKey))
        active.setProperty (firstThemeKey, ThemeNames[0], nullptr);

    if (! active.hasProperty (secondThemeKey))
        active.setProperty (secondThemeKey, ThemeNames[1], nullptr);

    const auto activeNames = getActiveThemeNames();
    const auto currentName = settingsTree[StateKeys::themeName].toString();

    if (! activeNames.contains (currentName))
        settingsTree.setProperty (StateKeys::themeName, activeNames[0], nullptr);

    juce::ValueTree fresh (coloursType);

    for (size_t column = 0; column < builtInThemeNames.size(); ++column)
    {
        juce::ValueTree theme (themeType);
        theme.setProperty (StateKeys::themeName, builtInThemeNames[column], nullptr);

        for (const auto& row : ThemeColourTable)
            theme.setProperty (row.second.id, columnColour (row.second, column), nullptr);

        fresh.appendChild (theme, nullptr);
    }

    auto colours = getColoursTree();

    if (colours.getNumChildren() == 0)
    {
        colours.copyPropertiesAndChildrenFrom (fresh, nullptr);
    }
    else
    {
        for (const auto& freshTheme : fresh)
            if (! colours.getChildWithProperty (StateKeys::themeName, freshTheme[StateKeys::themeName]).isValid())
                colours.appendChild (freshTheme.createCopy(), nullptr);

        for (auto theme : colours)
        {
            const auto freshTheme = fresh.getChildWithProperty (StateKeys::themeName, theme[StateKeys::themeName]);

            if (freshTheme.isValid())
            {
                // Built-in themes are repaired colour by colour; they carry no
                // flags of their own, as in a freshly written file.
                for (const auto& row : ThemeColourTable)
                {
                    const juce::Identifier id (row.second.id);
                    const auto stored = theme[id].toString();

                    if (! theme.hasProperty (id) || stored.isEmpty() || stored == "00000000")
                        theme.setProperty (id, freshTheme[id], nullptr);
                }
            }
            else
            {
                for (const auto& flag : themeFlags())
                    if (! theme.hasProperty (flag.name))
                        theme.setProperty (flag.name, flag.customValue, nullptr);
            }
        }
    }

    juce::Desktop::getInstance().setGlobalScaleFactor (getGlobalScale());
}

} // namespace cmn
