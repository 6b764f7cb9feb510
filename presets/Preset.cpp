/*
 * Turns presets into bytes and back. Reading runs from decodeBlob through the XML parser to
 * fromXml, which sets the state last, so a preset without a state is one whose reading was refused
 * or failed. Writing runs from toXml through encodeBlob to an atomic file write. Uids missing from
 * the input are derived from the identifying fields, so those fields must be settled first. Paths
 * named by the input are kept only through the caller's check, for which isInsideFolder offers the
 * containment test.
 */
#include "presets/Preset.h"

#include "processor/AtomicFile.h"
#include "processor/IAppAdapter.h"
#include "processor/Utf8Text.h"
#include "processor/XmlText.h"

#include <juce_cryptography/juce_cryptography.h>

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace cvb
{

// These tags and attribute names are the stored format: changing one makes presets already written
// unreadable or drops the value it names.
const juce::Identifier PresetXmlIDs::preset { "Preset" };
const juce::Identifier PresetXmlIDs::uid { "uid" };
const juce::Identifier PresetXmlIDs::name { "name" };
const juce::Identifier PresetXmlIDs::plugin { "plugin" };
const juce::Identifier PresetXmlIDs::vendor { "vendor" };
const juce::Identifier PresetXmlIDs::category { "category" };
const juce::Identifier PresetXmlIDs::version { "version" };
const juce::Identifier PresetXmlIDs::presetFile { "preset_file" };
const juce::Identifier PresetXmlIDs::extraInfo { "extra_info" };
const juce::String PresetXmlIDs::defaultUserVendor { "User" };
const juce::Identifier PresetXmlIDs::presetState { "Preset_State" };
const juce::Identifier PresetXmlIDs::presetDirty { "preset_dirty" };

const juce::String Preset::productString { cmn::IAppAdapter::productString };

namespace
{
    // Salt appended to the digested text of derived identifiers.
    const char* const guidSuffix = "_vormelik";

    // Compared as four raw bytes, without a terminating zero.
    constexpr char blobMagic[4] = { 'C', 'V', 'P', 'B' };
    constexpr size_t blobHeaderBytes = 10; // magic, u16 version, u32 size
    constexpr uint16_t blobVersion = 1;

    // zlib settings of the container: level 5, 32 KiB window, memory level 8.
    constexpr int blobCompressionLevel = 5;
    // Shared by deflateInit2 and inflateInit2. A positive value selects the zlib wrapper with its
    // trailing checksum, which decodeBlob relies on to notice damaged data.
    constexpr int blobWindowBits = 15;
    constexpr int blobMemoryLevel = 8;

    /** Digits of text from position i on, as a non-negative int clamped to INT_MAX. */
    int readDigits (const juce::String& text, int i)
    {
        // Held in 64 bits so that the step before clamping cannot overflow: even from INT_MAX,
        // 2147483647 * 10 + 9 fits. Once clamped, the value stays at INT_MAX however many digits
        // follow.
        int64_t value = 0;

        for (; i < text.length() && juce::CharacterFunctions::isDigit (text[i]); ++i)
            value = std::min<int64_t> (value * 10 + (text[i] - '0'), INT_MAX);

        return static_cast<int> (value);
    }

    // Assembled byte by byte, so neither the alignment of p nor the byte order of the machine
    // matters: 10 27 00 00 gives 0x2710, which is 10000. The casts come before the shifts because
    // a byte promoted to int could be shifted into the sign bit.
    uint32_t readLittleEndian32 (const uint8_t* p) noexcept
    {
        return static_cast<uint32_t> (p[0]) | (static_cast<uint32_t> (p[1]) << 8)
             | (static_cast<uint32_t> (p[2]) << 16) | (static_cast<uint32_t> (p[3]) << 24);
    }
} // namespace

//==============================================================================
Preset::Version::Version (int majorNumber, int minorNumber, int patchNumber) noexcept
    : major { majorNumber }, minor { minorNumber }, patch { patchNumber }
{
}

// Stricter than parseVersion, and it keeps signs: "v1.-2.3b" gives 1, -2, 3, while "1.2" has one
// dot and gives 0.0.0.
Preset::Version::Version (const juce::String& text)
    : major { 0 }, minor { 0 }, patch { 0 }
{
    juce::StringArray parts;
    parts.addTokens (text, ".", {});

    if (text.retainCharacters (".").length() != 2 || parts.size() != 3)
        return;

    // Collected here first, so that a bad last part, as in "1.2.x", leaves 0.0.0 and not 1.2.0.
    int values[3] {};

    for (int n = 0; n < 3; ++n)
    {
        const auto& part = parts[n];
        int i = 0;

        while (i < part.length() && ! juce::CharacterFunctions::isDigit (part[i]))
            ++i;

        if (i == part.length())
            return; // a part without digits leaves 0.0.0

        // Only a '-' directly before the digits counts: "a-1" gives -1, but "-a1" gives 1.
        const bool negative = i > 0 && part[i - 1] == '-';
        values[n] = negative ? -readDigits (part, i) : readDigits (part, i);
    }

    major = values[0];
    minor = values[1];
    patch = values[2];
}

juce::String Preset::Version::toString() const
{
    return juce::String (major) + "." + juce::String (minor) + "." + juce::String (patch);
}

bool Preset::Version::operator== (const Version& other) const noexcept
{
    return major == other.major && minor == other.minor && patch == other.patch;
}

Preset::Version parseVersion (const juce::String& text)
{
    // Dropping the other characters first joins the digits around them: "1.2-beta3" becomes "1.23"
    // and reads as 1, 23, 0.
    const auto kept = text.retainCharacters ("1234567890.");
    int values[3] {};
    int piece = 0, start = 0;

    // Runs one step past the last character so that the end of the text closes the final piece as
    // a dot would. Empty pieces read as 0, so "..5" gives 0, 0, 5, and anything after a third
    // piece is ignored.
    for (int i = 0; i <= kept.length() && piece < 3; ++i)
    {
        if (i == kept.length() || kept[i] == '.')
        {
            values[piece++] = readDigits (kept, start);
            start = i + 1;
        }
    }

    return { values[0], values[1], values[2] };
}

//==============================================================================
Preset::Preset (const juce::File& sourceFile, const FileCheck& acceptPresetFile)
    : file (sourceFile)
{
    if (! sourceFile.existsAsFile())
        return;

    // Checked before loading, so an oversized file is never read into memory. For a blob this
    // limits the compressed size; decodeBlob limits the text separately.
    if (sourceFile.getSize() > static_cast<juce::int64> (maxTextBytes))
    {
        juce::Logger::writeToLog ("Preset file too large, ignored: " + sourceFile.getFullPathName());
        return;
    }

    juce::MemoryBlock bytes;
    // The file member is already set at this point, so a refusal can name the file in the log and
    // a derived uid includes its path.
    if (sourceFile.loadFileAsData (bytes))
        readFromBytes (bytes.getData(), bytes.getSize(), true, acceptPresetFile);
}

Preset::Preset (const void* data, size_t numBytes)
{
    // With an empty check, a path named inside the bytes is never kept.
    readFromBytes (data, numBytes, false, {});
}

Preset::Preset (const juce::XmlElement* element, const FileCheck& acceptPresetFile)
{
    fromXml (element, true, acceptPresetFile);
}

Preset::Preset (const juce::String& presetName, const juce::String& presetVendor, const juce::XmlElement& presetState,
                const juce::String& presetCategory, const juce::File& presetFile)
    : name (presetName),
      vendor (presetVendor),
      category (presetCategory),
      state (std::make_unique<juce::XmlElement> (presetState)),
      file (presetFile)
{
    // Derived in the body, once the fields that makeGuid digests are initialised. The version
    // keeps its default of 1.0.0.
    uid = makeGuid();
}

Preset::Preset (const Preset& other)
    : extraInfo (other.extraInfo),
      uid (other.uid),
      name (other.name),
      vendor (other.vendor),
      category (other.category),
      version (other.version),
      state (other.state != nullptr ? std::make_unique<juce::XmlElement> (*other.state) : nullptr),
      file (other.file)
{
}

Preset& Preset::operator= (const Preset& other)
{
    if (this != &other)
    {
        // The deep copy is made before anything here changes, so if copying throws, this preset
        // still holds its old contents.
        Preset copy (other);
        *this = std::move (copy);
    }

    return *this;
}

void Preset::readFromBytes (const void* data, size_t numBytes, bool checkPlugin, const FileCheck& acceptPresetFile)
{
    if (data == nullptr || numBytes == 0)
        return;

    const juce::MemoryBlock bytes (data, numBytes);
    const auto xml = cvb::XmlText::parse (decodeBlob (bytes));
    fromXml (xml.get(), checkPlugin, acceptPresetFile);
}

//==============================================================================
void Preset::fromXml (const juce::XmlElement* element, bool checkPlugin, const FileCheck& acceptPresetFile)
{
    // JUCE's hasTagName ignores letter case; the preset tag must match exactly.
    if (element == nullptr || element->getTagName() != PresetXmlIDs::preset.toString())
        return;

    // A preset element that lacks what every preset carries is left out, with a
    // line that says why, so a file that vanishes from the list can be traced.
    auto refuse = [this] (const char* missing)
    {
        juce::Logger::writeToLog ("Preset ignored, " + juce::String (missing) + ": "
                                  + (file != juce::File() ? file.getFullPathName() : juce::String ("not from a file")));
    };

    // Fields are filled as they are read, so a refused element can leave a name or vendor behind.
    // Callers have to judge success by hasState, not by the texts.
    name = element->getStringAttribute (PresetXmlIDs::name);
    if (name.isEmpty())
        return refuse ("no name");

    if (checkPlugin && element->getStringAttribute (PresetXmlIDs::plugin) != productString)
        return refuse ("made for another product");

    vendor = element->getStringAttribute (PresetXmlIDs::vendor);
    if (vendor.isEmpty())
        return refuse ("no vendor");

    category = element->getStringAttribute (PresetXmlIDs::category);

    const auto versionText = element->getStringAttribute (PresetXmlIDs::version);
    if (versionText.isEmpty())
        return refuse ("no version");

    // A version that is present but has no digits passes the test above and becomes 0.0.0.
    version = parseVersion (versionText);

    // The path comes from a file or a saved state: keep it only where the caller
    // allows, so that saving or deleting this preset cannot reach a file elsewhere.
    const auto path = element->getStringAttribute (PresetXmlIDs::presetFile);
    // Tested before the File is built, because juce::File expects an absolute path. This also
    // passes over the empty text that toXml writes for a preset without a file.
    if (juce::File::isAbsolutePath (path))
    {
        const juce::File named (path);
        if (named.existsAsFile() && acceptPresetFile != nullptr && acceptPresetFile (named))
            file = named;
    }

    // Read after the name, vendor, category and file, since makeGuid digests these; earlier, the
    // derived uid would differ from the one for the finished preset.
    uid = element->getStringAttribute (PresetXmlIDs::uid);
    if (uid.isEmpty())
        uid = makeGuid();

    // The state is always the first element, whatever its tag: the extra
    // information is looked for after it first, so that a state named like it
    // stays the state and the written extra information comes back.
    const auto* first = cvb::XmlText::firstChildElement (*element);
    const juce::XmlElement* extra = nullptr;

    // A match that is the first element is only remembered while the search goes on; a later match
    // replaces it and ends the loop. With two "extra_info" children the first is the state and the
    // second the extra information; with just one, in first place, it serves as both.
    for (auto* child : element->getChildIterator())
    {
        if (! child->isTextElement() && child->getTagName().equalsIgnoreCase (PresetXmlIDs::extraInfo.toString()))
        {
            extra = child;
            if (child != first)
                break;
        }
    }

    if (extra != nullptr)
    {
        extraInfo = *extra;
        // The search ignores letter case, so the tag is brought back to the spelling that toXml
        // writes.
        extraInfo.setTagName (PresetXmlIDs::extraInfo);
    }

    if (first != nullptr)
    {
        // Copied because the element belongs to the caller; in readFromBytes it is destroyed right
        // after this call.
        state = std::make_unique<juce::XmlElement> (*first);

        // Covers presets read without the plug-in check, whose state may name another product or
        // none.
        if (state->getStringAttribute (PresetXmlIDs::plugin) != productString)
            state->setAttribute (PresetXmlIDs::plugin, productString);
    }
}

std::unique_ptr<juce::XmlElement> Preset::toXml() const
{
    if (state == nullptr)
        return nullptr;

    auto element = std::make_unique<juce::XmlElement> (PresetXmlIDs::preset);
    element->setAttribute (PresetXmlIDs::uid, uid);
    element->setAttribute (PresetXmlIDs::name, name);
    element->setAttribute (PresetXmlIDs::plugin, productString);
    element->setAttribute (PresetXmlIDs::vendor, vendor);
    element->setAttribute (PresetXmlIDs::category, category);
    element->setAttribute (PresetXmlIDs::version, version.toString());
    element->setAttribute (PresetXmlIDs::presetFile, file == juce::File() ? juce::String() : file.getFullPathName());
    // The state has to be added before the extra information, because fromXml takes the first
    // child element as the state. Copies are added because the parent element deletes its
    // children.
    element->addChildElement (new juce::XmlElement (*state));
    element->addChildElement (new juce::XmlElement (extraInfo));
    return element;
}

juce::String Preset::makeGuid() const
{
    const auto path = file == juce::File() ? juce::String() : file.getFullPathName();
    // Nothing random goes in, so a preset stored without a uid gets the same one on every read
    // while its texts and path stay unchanged. Moving or renaming the file gives it a new one.
    const auto text = name + vendor + category + path + guidSuffix;
    const auto hex = juce::MD5 (text.toUTF8()).toHexString();

    // MD5 gives 32 hex digits, split here as 8 + 4 + 4 + 4 + 12.
    return "{" + hex.substring (0, 8) + "-" + hex.substring (8, 12) + "-" + hex.substring (12, 16) + "-"
         + hex.substring (16, 20) + "-" + hex.substring (20, 32) + "}";
}

bool Preset::saveToFile (const juce::File& target)
{
    // Set before anything can fail, so file names the target even when this returns false.
    file = target;

    auto element = toXml();
    if (element == nullptr)
        return false;

    if (target.isDirectory())
    {
        juce::Logger::writeToLog ("Unable to save preset over the folder " + target.getFullPathName());
        return false;
    }

    // A written preset carries no path of its own; on loading, its file is the one it was read
    // from.
    element->removeAttribute (PresetXmlIDs::presetFile);

    juce::MemoryBlock blob;
    encodeBlob (*element, blob);
    return writeFileAtomically (target, blob.getData(), blob.getSize());
}

bool Preset::isSameAs (const Preset& other) const
{
    // Two presets without a state therefore do not count as the same, even when their texts match.
    if (state == nullptr || other.state == nullptr)
        return false;

    // The flag passed to isEquivalentTo ignores the order of attributes, so a state that was only
    // written in another order still matches.
    return name == other.name && vendor == other.vendor && category == other.category
        && version == other.version
        && state->isEquivalentTo (other.state.get(), true)
        && extraInfo.isEquivalentTo (&other.extraInfo, true);
}

//==============================================================================
void Preset::encodeBlob (const juce::XmlElement& element, juce::MemoryBlock& out)
{
    juce::MemoryOutputStream text;
    element.writeTo (text, juce::XmlElement::TextFormat());

    // The header records the length of the text before compression, which decodeBlob uses to size
    // its buffer and to check the result.
    const auto n = text.getDataSize();
    const auto size = static_cast<uint32_t> (n);

    uint8_t header[blobHeaderBytes];
    std::memcpy (header, blobMagic, 4);
    header[4] = static_cast<uint8_t> (blobVersion & 0xff);
    header[5] = static_cast<uint8_t> (blobVersion >> 8);
    // Lowest byte first, matching readLittleEndian32: a text of 300 bytes, 0x12C, is stored as 2C
    // 01 00 00.
    for (int i = 0; i < 4; ++i)
        header[6 + i] = static_cast<uint8_t> ((size >> (8 * i)) & 0xff);

    out.append (header, blobHeaderBytes);

    z_stream zs {};
    if (deflateInit2 (&zs, blobCompressionLevel, Z_DEFLATED, blobWindowBits, blobMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    {
        juce::Logger::writeToLog ("Unable to start the preset compressor");
        return;
    }

    // Asked after the stream is set up, because the bound depends on its settings. It is the worst
    // case for n bytes, so the single deflate call below can finish the stream without a loop that
    // enlarges the buffer.
    const auto bound = deflateBound (&zs, static_cast<uLong> (n));
    juce::HeapBlock<uint8_t> compressed (bound);

    // The cast only satisfies zlib's non-const input pointer; deflate does not write to its input.
    zs.next_in = static_cast<Bytef*> (const_cast<void*> (text.getData()));
    zs.avail_in = static_cast<uInt> (n);
    zs.next_out = compressed.get();
    zs.avail_out = static_cast<uInt> (bound);

    const auto result = deflate (&zs, Z_FINISH);
    jassert (result == Z_STREAM_END);
    juce::ignoreUnused (result);

    // Appends the bytes produced, not the whole worst-case buffer.
    out.append (compressed.get(), zs.total_out);
    deflateEnd (&zs);
}

juce::String Preset::decodeBlob (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const uint8_t*> (bytes.getData());
    const auto numBytes = bytes.getSize();

    // The length is tested before the comparison, so memcmp never reads past a short block. Input
    // of fewer than four bytes is taken as text, not as a damaged blob.
    if (data == nullptr || numBytes < sizeof (blobMagic) || std::memcmp (data, blobMagic, sizeof (blobMagic)) != 0)
        return cvb::Utf8Text::decode (bytes.getData(), numBytes);

    if (numBytes < blobHeaderBytes)
    {
        juce::Logger::writeToLog ("Damaged preset data: the header is cut short");
        return {};
    }

    // The size field starts after the four magic bytes and the two version bytes.
    const auto size = readLittleEndian32 (data + 6);

    // Must come before the allocation: a field of FF FF FF FF would ask for 4 GiB, and size + 1
    // would wrap round to 0.
    if (size > maxTextBytes)
    {
        juce::Logger::writeToLog ("Damaged preset data: the stated size " + juce::String (size) + " is out of range");
        return {};
    }

    if (size == 0)
        return {};

    // One spare zero byte terminates the text for the UTF-8 decoder.
    std::string text (size + 1, '\0');

    z_stream zs {};
    if (inflateInit2 (&zs, blobWindowBits) != Z_OK)
        return {};

    zs.next_in = const_cast<Bytef*> (data + blobHeaderBytes);
    zs.avail_in = static_cast<uInt> (numBytes - blobHeaderBytes);
    zs.next_out = reinterpret_cast<Bytef*> (text.data());
    zs.avail_out = size + 1; // room for one byte too many, to detect overruns

    auto result = Z_OK;
    // Z_OK only means progress, so inflate is called until it reports the end or an error. When
    // input or output runs out it reports Z_BUF_ERROR, which ends the loop. With a stated size of
    // 100, a stream of 150 bytes fills 101 and stops that way, while one of exactly 101 can end
    // normally and is caught by the comparison with size.
    while (result == Z_OK)
        result = inflate (&zs, Z_NO_FLUSH);

    const auto produced = zs.total_out;
    inflateEnd (&zs);

    // A stream that ends early, runs past the stated size or fails its checksum
    // is damaged; half a document is not a preset.
    if (result != Z_STREAM_END || produced != size)
    {
        juce::Logger::writeToLog ("Damaged preset data: the compressed text does not match its stated size");
        return {};
    }

    return cvb::Utf8Text::decode (text.data(), size);
}

bool Preset::isInsideFolder (const juce::File& fileToCheck, const juce::File& folder)
{
    auto canonical = [] (const juce::File& f) -> juce::File
    {
        if (f == juce::File())
            return {};

        // Given a null buffer, realpath allocates the result itself, hence the free below. It
        // fails for a path that does not exist, which becomes an empty File.
        char* resolved = ::realpath (f.getFullPathName().toRawUTF8(), nullptr);
        if (resolved == nullptr)
            return {};

        const juce::File result (juce::String::fromUTF8 (resolved));
        std::free (resolved);
        return result;
    };

    const auto canonicalFile = canonical (fileToCheck);
    const auto canonicalFolder = canonical (folder);

    // Comparing resolved paths means that "presets/../other/a" counts as lying in "other", and
    // that a link inside the folder counts where it points. The folder is not inside itself.
    return canonicalFile != juce::File() && canonicalFolder.isDirectory()
        && canonicalFile.isAChildOf (canonicalFolder);
}

} // namespace cvb
