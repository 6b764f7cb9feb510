#include "app/StndlProperties.h"

#include "processor/AtomicFile.h"
#include "processor/FileHelpers.h"
#include "processor/IAppAdapter.h"
#include "processor/RegularFile.h"
#include "processor/SettingsFile.h"
#include "processor/SettingsFolderGuard.h"
#include "processor/SettingsWrites.h"
#include "processor/SettingsWriter.h"
#include "processor/Utf8Text.h"
#include "processor/XmlText.h"

#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace cmn
{

namespace
{
// JUCE's properties format.
constexpr const char* propertiesRootTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

bool isPlainName (const juce::String& name)
{
    return name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-:.");
}

// A value kept as an element lies two levels below the file's root.
constexpr int levelsAboveAValue = 2;

/** True when no element holds both text and elements (JUCE's single-line writer
    crashes on some of those), every name is of the ASCII characters JUCE's
    reader takes in names (it stops at any other), and the tree is at most
    levelsLeft elements deep. */
bool isPlainTree (const juce::XmlElement& element, int levelsLeft)
{
    if (element.isTextElement())
        return true;

    if (levelsLeft < 1 || ! isPlainName (element.getTagName()))
        return false;

    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! isPlainName (element.getAttributeName (i)))
            return false;

    bool hasText = false, hasElements = false;

    for (auto* child : element.getChildIterator())
    {
        (child->isTextElement() ? hasText : hasElements) = true;

        if (! isPlainTree (*child, levelsLeft - 1))
            return false;
    }

    return ! (hasText && hasElements);
}

/** The element a value is kept as when it is XML that reads back as the same text,
    from our file and through JUCE's reader; else null. A value too deep to be
    read back two levels down goes into the "val" attribute as text, which both
    readers give back as it was: the next start must not refuse the whole file,
    and every other value with it, for one deep value. */
std::unique_ptr<juce::XmlElement> asChildElement (const juce::String& value)
{
    if (! value.startsWithChar ('<'))
        return nullptr;

    auto xml = cvb::XmlText::parse (value, false);

    if (xml == nullptr || ! isPlainTree (*xml, cvb::XmlText::maxDepth - levelsAboveAValue)
        || cvb::XmlText::toSingleLine (*xml) != value)
        return nullptr;

    return xml;
}
} // namespace

struct StndlProperties::OnDisk
{
    explicit OnDisk (const juce::File& path) : file (path) {}

    /** Writes values, whose text is given, when the file does not hold them yet:
        only through the folder that SettingsFolderGuard hands out, and never
        over a refused file that could not be kept. In the writers' turn.

        What the file holds is judged by the file at the path: one that
        somebody replaced, changed or removed since (the folder itself
        replaced under the program included) is written again, so that the
        folder at the path holds the values whatever went to the one before. */
    std::optional<juce::Result> write (const juce::StringPairArray& values, const juce::String& text, std::atomic<bool>& replaced)
    {
        if ((values == written && cvb::FileStamp::of (file) == stamp) || ! mayWrite)
            return {};

        // Only the copy that holds the folder's lock writes there, through the
        // folder it holds. The next start must read what is written here.
        auto access = SettingsFolderGuard::open();
        auto result = access.result;
        if (result.wasOk())
        {
            const cvb::ReplacementWatch watch (replaced);
            result = cvb::writeFileAtomicallyWithinLimitAt (access.folder, file.getFileName(), text, cvb::maxSettingsFileBytes);
        }

        if (result.wasOk())
        {
            written = values;
            stamp = cvb::FileStamp::of (access.folder, file.getFileName());
        }

        return result;
    }

    const juce::File file;

    // Set on the message thread as the file is opened or kept, read by the writers.
    std::atomic<bool> mayWrite { false };

    // What the file holds (keys case-sensitive), and the file it is; in the writers' turn.
    juce::StringPairArray written { false };
    cvb::FileStamp stamp;
};

juce::PropertiesFile::Options StndlProperties::makeOptions (const juce::String& applicationName)
{
    // The global settings' options, for another name in the maker's folder.
    auto options = SettingsFile::getOptions ({}, ".settings");
    options.applicationName = applicationName;
    options.folderName = IAppAdapter::makerName;
    return options;
}

juce::File StndlProperties::userFileFor (const juce::PropertiesFile::Options& options)
{
    // The same maker folder as the global settings file.
    const juce::File folder (SettingsFile::getOptions ({}, options.filenameSuffix).folderName);
    return folder.getChildFile (options.applicationName).withFileExtension (options.filenameSuffix);
}

juce::File StndlProperties::commonFileFor (const juce::PropertiesFile::Options& options, const juce::File& commonFolder)
{
    return commonFolder.getChildFile (options.folderName)
        .getChildFile (options.applicationName)
        .withFileExtension (options.filenameSuffix);
}

StndlProperties::~StndlProperties()
{
    saveIfNeeded();
}

void StndlProperties::open (const juce::PropertiesFile::Options& options, const juce::File& commonFolder)
{
    stopTimer();
    userFile.reset();
    commonFile.reset();

    if (options.applicationName.isEmpty())
        return;

    // Opened on no file with saving off, JUCE's objects neither read nor write;
    // the delay before saving is kept here.
    auto holderOptions = options;
    holderOptions.doNotSave = true;
    holderOptions.millisecondsBeforeSaving = -1;
    commonFile = std::make_unique<juce::PropertiesFile> (juce::File(), holderOptions);
    userFile = std::make_unique<juce::PropertiesFile> (juce::File(), holderOptions);

    // The system's file is only read: the user is not told, the log is.
    const auto commonPath = commonFileFor (options, commonFolder);

    if (const auto common = readFile (commonPath, *commonFile); common.failed())
        juce::Logger::writeToLog ("The common settings file " + commonPath.getFullPathName() + " was not read ("
                                  + common.getErrorMessage() + ")");

    userPath = userFileFor (options);
    const auto name = userPath.getFileName();

    // Read through the folder this copy may write in, else through the folder
    // at the path: the user's file is never read through a link.
    auto access = SettingsFolderGuard::open();
    const auto mayWrite = access.result.wasOk();
    auto folder = std::move (access.folder);
    if (! mayWrite)
        folder.open (userPath.getParentDirectory());
    else
        cvb::removeStaleTemporaryFilesAt (folder, name);

    const auto read = readUserFile (folder, name, *userFile);
    auto mayWriteUserFile = read.wasOk();

    refusalMessage.clear();

    if (! mayWriteUserFile)
    {
        // Told once the window and the log are up.
        const auto aside = mayWrite ? setAside (folder, name) : juce::String();
        mayWriteUserFile = aside.isNotEmpty();
        refusalMessage = "The settings file " + userPath.getFullPathName() + " could not be read (" + read.getErrorMessage()
                       + "), so the audio device set-up and the pedal start from their defaults. "
                       + (mayWriteUserFile ? "The file was kept as " + folder.getChildFile (aside).getFullPathName() + "."
                                           : juce::String ("It could not be moved aside either: it is left as it is, and nothing is saved over it."));
    }

    // Saves of an earlier file that still wait keep what they had.
    onDisk = std::make_shared<OnDisk> (userPath);
    onDisk->mayWrite = mayWriteUserFile;
    onDisk->written = userFile->getAllProperties();
    onDisk->stamp = cvb::FileStamp::of (folder, name);
    postedValues = onDisk->written;
    userFileMayExist = folder.hasChild (name);
    millisecondsBeforeSaving = options.millisecondsBeforeSaving;
    userFile->setFallbackPropertySet (commonFile.get());
    userFile->addChangeListener (this);
}

juce::StringPairArray StndlProperties::currentValues() const
{
    const juce::ScopedLock sl (userFile->getLock());
    return userFile->getAllProperties();
}

SettingsWriter::Save StndlProperties::makeSave (const juce::StringPairArray& values) const
{
    return { userPath.getFullPathName(), contentDescription, userPath,
             [disk = onDisk, values, text = toFileText (values)] (std::atomic<bool>& replaced)
             {
                 return disk->write (values, text, replaced);
             },
             userFileMayExist };
}

bool StndlProperties::saveIfNeeded (int maxWaitMs)
{
    stopTimer();

    // Once the run ends without its message thread, only its last save writes.
    if (userFile == nullptr || ! onDisk->mayWrite || ! SettingsWrites::mayThisThreadWrite())
        return userFile == nullptr;

    const auto values = currentValues();
    const auto written = SettingsWriter::write (makeSave (values), maxWaitMs);

    if (written.has_value())
    {
        if (written->wasOk())
            postedValues = values;
        saveEnded (values, *written);
    }

    return ! written.has_value() || written->wasOk();
}

void StndlProperties::saveInBackground()
{
    stopTimer();

    if (userFile == nullptr || ! onDisk->mayWrite)
        return;

    // The text is made here; only its writing waits on the disk. Handed over
    // also when it is what went to the file last: the writer judges by the
    // file at the path, which may be another now (the folder replaced).
    const auto values = currentValues();
    postedValues = values;
    SettingsWriter::post (makeSave (values), [alive = std::weak_ptr<StndlProperties*> (resultsAlive), values] (const juce::Result& result)
    {
        if (const auto owner = alive.lock())
            (*owner)->saveEnded (values, result);
    });
}

void StndlProperties::saveEnded (const juce::StringPairArray& values, const juce::Result& result)
{
    userFileMayExist = userFileMayExist || result.wasOk();

    // After a failure the next change is saved whatever it is, until a save
    // that ends well says again what the file holds.
    if (result.failed())
        postedValues.reset();
    else if (! postedValues.has_value())
        postedValues = values;

    if (onWritten)
        onWritten (result);
}

juce::Result StndlProperties::saveStoredValues()
{
    if (userFile == nullptr || ! SettingsWrites::mayThisThreadWrite())
        return juce::Result::fail ("another save was under way");

    if (! onDisk->mayWrite)
        return juce::Result::fail ("it could not be read, and no copy of it could be kept, so nothing is saved over it");

    // In the last save's turn: written here, on this thread, telling nobody.
    return SettingsWriter::write (makeSave (currentValues())).value_or (juce::Result::ok());
}

juce::File StndlProperties::keepCopy()
{
    if (userFile != nullptr)
    {
        // Written by the settings writer, ahead of every later save of the file
        // it copies, and waited for as long as a quit waits: a start on a disk
        // that hangs goes on, and then saves nothing over the file.
        const auto name = userPath.getFileName();
        const auto made = std::make_shared<juce::File>();
        const SettingsWriter::Save copying { userPath.getFullPathName() + copySuffix, copyDescription,
                                             userPath.getSiblingFile (name + copySuffix),
                                             [name, made] (std::atomic<bool>& replaced) -> std::optional<juce::Result>
                                             {
                                                 const auto access = SettingsFolderGuard::open();
                                                 if (access.result.failed())
                                                     return access.result;

                                                 juce::MemoryBlock bytes;
                                                 const auto copy = cvb::nextDamagedName (access.folder, name);
                                                 auto result = cvb::readRegularFileAt (access.folder, name, cvb::maxSettingsFileBytes, bytes);
                                                 if (result.wasOk())
                                                 {
                                                     const cvb::ReplacementWatch watch (replaced);
                                                     result = cvb::writeFileAtomicallyAt (access.folder, copy, bytes.getData(), bytes.getSize());
                                                 }
                                                 if (result.wasOk())
                                                     *made = access.folder.getChildFile (copy);
                                                 return result;
                                             },
                                             false };

        if (const auto copied = SettingsWriter::write (copying); copied.has_value() && copied->wasOk())
            return *made;
    }

    if (onDisk != nullptr)
        onDisk->mayWrite = false;
    return {};
}

void StndlProperties::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The message comes late: a save since the change may have taken it already,
    // and then no timer needs to run.
    if (currentValues() == postedValues)
        return;

    // As JUCE's properties file: a delay of 0 saves at once, a negative one never.
    if (millisecondsBeforeSaving > 0)
        startTimer (millisecondsBeforeSaving);
    else if (millisecondsBeforeSaving == 0)
        saveInBackground();
}

void StndlProperties::timerCallback()
{
    saveInBackground();
}

juce::Result StndlProperties::readFile (const juce::File& file, juce::PropertySet& properties)
{
    if (! file.exists())
        return juce::Result::ok();

    juce::MemoryBlock bytes;

    if (auto read = cvb::readRegularFile (file, cvb::maxSettingsFileBytes, bytes); read.failed())
        return read;

    return readBytes (bytes, properties);
}

juce::Result StndlProperties::readUserFile (const cvb::OpenFolder& folder, const juce::String& name, juce::PropertySet& properties)
{
    if (! folder.hasChild (name))
        return juce::Result::ok();

    juce::MemoryBlock bytes;

    if (auto read = cvb::readRegularFileAt (folder, name, cvb::maxSettingsFileBytes, bytes); read.failed())
        return read;

    return readBytes (bytes, properties);
}

juce::Result StndlProperties::readBytes (const juce::MemoryBlock& bytes, juce::PropertySet& properties)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    if (size == 0)
        return juce::Result::ok();

    // The text ends at a zero byte, which would hide the rest of the file.
    if (std::memchr (data, 0, size) != nullptr)
        return juce::Result::fail ("it holds a zero byte");

    // Malformed UTF-8 is refused rather than read as replacement characters: the
    // text must come back byte for byte from the checked decoder (which drops a
    // byte-order mark).
    const auto text = cvb::Utf8Text::decode (data, size);
    const auto bom = size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0 ? size_t (3) : size_t (0);

    if (text.getNumBytesAsUTF8() != size - bom || std::memcmp (text.toRawUTF8(), data + bom, size - bom) != 0)
        return juce::Result::fail ("it is not text in UTF-8");

    // JUCE's check of the root, like its look-up of "VALUE", ignores letter case.
    juce::String reason;
    const auto root = cvb::XmlText::parse (text, reason);

    if (root == nullptr)
        return juce::Result::fail ("the XML reader refused it: " + reason);

    if (! root->hasTagName (propertiesRootTag))
        return juce::Result::fail ("it holds a <" + root->getTagName() + "> where a <" + propertiesRootTag + "> belongs");

    // JUCE sets each value in turn, so of two with one name (by the set's rule of
    // letter case) the later wins. Its set looks the name up among all before it,
    // which makes a file of n values cost n * n / 2 comparisons; here each name
    // is looked up once in a hash table, and the set takes them all in one go.
    auto& values = properties.getAllProperties();
    const auto ignoreCase = values.getIgnoresCase();
    std::unordered_map<juce::String, size_t> placeOf;
    std::vector<std::pair<juce::String, juce::String>> read;

    for (auto* e : root->getChildWithTagNameIterator (valueTag))
    {
        auto name = e->getStringAttribute (nameAttribute);

        if (name.isEmpty())
            continue;

        auto value = e->getFirstChildElement() != nullptr ? cvb::XmlText::toSingleLine (*e->getFirstChildElement())
                                                          : e->getStringAttribute (valueAttribute);
        const auto [place, isNew] = placeOf.emplace (ignoreCase ? name.toLowerCase() : name, read.size());

        if (isNew)
            read.emplace_back (std::move (name), std::move (value));
        else
            read[place->second].second = std::move (value);
    }

    // No two names read are equal by the set's rule, so none of them replaces another.
    values.addMap (std::map<juce::String, juce::String> (read.begin(), read.end()));
    return juce::Result::ok();
}

juce::String StndlProperties::toFileText (const juce::StringPairArray& values)
{
    juce::XmlElement root (propertiesRootTag);

    // Appending walks every child before it; prepending from the last is as quick
    // for any number of values.
    for (int i = values.size(); --i >= 0;)
    {
        const auto& value = values.getAllValues()[i];
        auto e = std::make_unique<juce::XmlElement> (valueTag);
        e->setAttribute (nameAttribute, values.getAllKeys()[i]);

        if (auto xml = asChildElement (value))
            e->addChildElement (xml.release());
        else
            e->setAttribute (valueAttribute, value);

        root.prependChildElement (e.release());
    }

    return root.toString();
}

juce::File StndlProperties::nextDamagedName (const juce::File& file)
{
    cvb::OpenFolder folder;
    folder.open (file.getParentDirectory());
    return file.getSiblingFile (cvb::nextDamagedName (folder, file.getFileName()));
}

juce::String StndlProperties::setAside (const cvb::OpenFolder& folder, const juce::String& name)
{
    // The file as it lies, a link included, which is moved and not followed.
    const auto candidate = cvb::nextDamagedName (folder, name);
    return folder.moveChild (name, candidate) == 0 ? candidate : juce::String();
}

} // namespace cmn
