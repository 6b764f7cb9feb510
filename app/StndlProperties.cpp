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
    else
        bringToWriterForm (userPath);

    auto userOptions = options;
    userOptions.commonToAllUsers = false;
    userFile = std::make_unique<juce::PropertiesFile> (userPath, userOptions);
    dropUnsafeValues (*userFile);

    auto commonOptions = options;
    commonOptions.commonToAllUsers = true;
    commonOptions.doNotSave = true;

    // The common file is never written, so it is opened on no file (JUCE reads
    // nothing) and its values are filled in from our own reading of it.
    const auto commonPath = commonFileFor (options, commonFolder);
    commonFile = std::make_unique<juce::PropertiesFile> (juce::File(), commonOptions);
    if (commonPath.existsAsFile() && isSafeToRead (commonPath))
        if (const auto root = readRoot (commonPath))
            loadValues (*root, *commonFile);
    dropUnsafeValues (*commonFile);

    userFile->setFallbackPropertySet (commonFile.get());
}

bool StndlProperties::saveIfNeeded()
{
    // The common file is opened with saving switched off: nothing of it is written.
    return userFile == nullptr || userFile->saveIfNeeded();
}

std::unique_ptr<juce::XmlElement> StndlProperties::readRoot (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > maxFileBytes)
        return nullptr;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return nullptr;

    auto root = cvb::XmlText::parse (cvb::Utf8Text::decode (bytes.getData(), bytes.getSize()));
    return root != nullptr && root->getTagName() == propertiesRootTag ? std::move (root) : nullptr;
}

void StndlProperties::loadValues (const juce::XmlElement& root, juce::PropertySet& properties)
{
    // JUCE's own properties format: VALUE elements holding a name and either a
    // "val" attribute or an XML value as their first child.
    for (auto* e : root.getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;

        const auto* child = e->getFirstChildElement();
        properties.getAllProperties().set (name, child != nullptr && ! child->isTextElement()
                                                     ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                     : e->getStringAttribute ("val"));
    }
}

bool StndlProperties::bringToWriterForm (const juce::File& file)
{
    const auto root = readRoot (file);
    if (root == nullptr)
        return false;

    // The form JUCE's properties file writes, which is all its reader is given.
    const auto writerForm = root->toString();
    if (file.loadFileAsString() == writerForm)
        return true;

    const juce::TemporaryFile aside (file);
    return aside.getFile().replaceWithText (writerForm, false, false, nullptr) && aside.overwriteTargetFileWithTemporary();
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
    juce::StringPairArray rewritten;

    for (int i = 0; i < values.size(); ++i)
    {
        const auto& text = values.getAllValues()[i];

        // Text without '<' ends JUCE's reader at once. Other text must pass our
        // reader, and is then kept in the form JUCE's writer gives it, the only
        // form JUCE's reader (which reads every value when saving) is given.
        if (! text.containsChar ('<'))
            continue;

        if (const auto root = cvb::XmlText::parse (text))
        {
            const auto writerForm = root->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
            if (writerForm != text)
                rewritten.set (values.getAllKeys()[i], writerForm);
        }
        else
        {
            unsafe.add (values.getAllKeys()[i]);
        }
    }

    for (const auto& key : unsafe)
        properties.removeValue (key);

    for (int i = 0; i < rewritten.size(); ++i)
        properties.setValue (rewritten.getAllKeys()[i], rewritten.getAllValues()[i]);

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
