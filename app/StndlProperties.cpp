#include "app/StndlProperties.h"

#include "processor/IAppAdapter.h"
#include "processor/SettingsFile.h"
#include "processor/Utf8Text.h"
#include "processor/XmlText.h"

#include <cstring>

namespace cmn
{

namespace
{
// JUCE's properties format.
constexpr const char* propertiesRootTag = "PROPERTIES";
} // namespace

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

void StndlProperties::open (const juce::PropertiesFile::Options& options, const juce::File& commonFolder)
{
    userFile.reset();
    commonFile.reset();

    if (options.applicationName.isEmpty())
        return;

    const auto userPath = userFileFor (options);

    if (! isSafeToRead (userPath))
        setAside (userPath);

    auto userOptions = options;
    userOptions.commonToAllUsers = false;
    userFile = std::make_unique<juce::PropertiesFile> (userPath, userOptions);
    dropUnsafeValues (*userFile);

    auto commonOptions = options;
    commonOptions.commonToAllUsers = true;
    commonOptions.doNotSave = true;

    const auto commonPath = commonFileFor (options, commonFolder);
    // A common file JUCE must not read is replaced by an empty set on no file.
    commonFile = std::make_unique<juce::PropertiesFile> (isSafeToRead (commonPath) ? commonPath : juce::File(), commonOptions);

    userFile->setFallbackPropertySet (commonFile.get());
}

bool StndlProperties::saveIfNeeded()
{
    // The common file is opened with saving switched off: nothing of it is written.
    return userFile == nullptr || userFile->saveIfNeeded();
}

bool StndlProperties::isSafeToRead (const juce::File& file)
{
    if (! file.exists())
        return true;

    if (! file.existsAsFile() || file.getSize() > maxFileBytes)
        return false;

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return false;

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    // JUCE reads the file as text that ends at the first zero byte; so does the
    // check, so a zero byte would hide the rest from it.
    if (size == 0 || std::memchr (data, 0, size) != nullptr)
        return size == 0;

    // Malformed or overlong UTF-8 would overrun JUCE's own decoding: the text must
    // come back byte for byte from the checked decoder (which drops a byte-order mark).
    const auto text = cvb::Utf8Text::decode (data, size);
    const auto bom = size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0 ? size_t (3) : size_t (0);

    if (text.getNumBytesAsUTF8() != size - bom || std::memcmp (text.toRawUTF8(), data + bom, size - bom) != 0)
        return false;

    const auto root = cvb::XmlText::parse (text);
    return root != nullptr && root->getTagName() == propertiesRootTag;
}

int StndlProperties::dropUnsafeValues (juce::PropertySet& properties)
{
    auto& values = properties.getAllProperties();
    juce::StringArray unsafe;

    for (int i = 0; i < values.size(); ++i)
    {
        const auto& text = values.getAllValues()[i];

        // Text without '<' ends JUCE's reader at once; other text must pass the
        // bounded reader.
        if (text.containsChar ('<') && cvb::XmlText::parse (text) == nullptr)
            unsafe.add (values.getAllKeys()[i]);
    }

    for (const auto& key : unsafe)
        properties.removeValue (key);

    return unsafe.size();
}

juce::File StndlProperties::setAside (const juce::File& file)
{
    const auto base = file.getFullPathName() + "_damaged";
    juce::File candidate (base);

    // Anything of that name counts as taken, so no earlier copy is overwritten.
    for (int n = 1; candidate.exists(); ++n)
        candidate = juce::File (base + "_" + juce::String (n));

    file.moveFileTo (candidate);
    return candidate;
}

} // namespace cmn
