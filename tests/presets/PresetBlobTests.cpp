/*
 * Checks the binary form of a preset against blobs put together here by hand with zlib. A blob is
 * the four letters CVPB, a 16-bit version, a 32-bit count of the text's bytes, both little-endian,
 * and from byte 10 on a zlib stream of the XML text. makeSampleElement supplies the XML and
 * fixtureBlob wraps text in that layout, with a size field that may disagree with the text.
 * Encoding is compared byte for byte; decoding is also fed plain text, damaged blobs and malformed
 * UTF-8.
 */
#include "presets/Preset.h"
#include "effects/circuits/CleanGain.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

using cvb::Preset;

namespace
{

// Builds a preset whose five effects differ only in their inst number, which gives the compressor
// repeated text to work on. The name holds é as two UTF-8 bytes and goes through fromUTF8, because
// juce::String's plain constructor expects ASCII.
std::unique_ptr<juce::XmlElement> makeSampleElement()
{
    auto e = std::make_unique<juce::XmlElement> ("Preset");
    e->setAttribute ("uid", "{3267D62F-8A51-C4B9-9491-3EC34A1D5FC5}");
    e->setAttribute ("name", "Default");
    e->setAttribute ("plugin", "Corvane-MudHowl");
    e->setAttribute ("vendor", "Corvane");
    e->setAttribute ("category", "");
    e->setAttribute ("version", "1.0.7");
    auto* chain = e->createNewChildElement ("effect_chain");
    chain->setAttribute ("state_version", "1.0.7");
    for (int i = 0; i < 5; ++i)
    {
        auto* fx = chain->createNewChildElement ("effect");
        fx->setAttribute ("uid", pdb::CleanGain::typeUid);
        fx->setAttribute ("inst", i);
        fx->setAttribute ("name", juce::String::fromUTF8 ("Gain \xc3\xa9"));
    }
    e->createNewChildElement ("extra_info");
    return e;
}

juce::MemoryBlock bytesOf (const std::vector<uint8_t>& v)
{
    return juce::MemoryBlock (v.data(), v.size());
}

// sizeField is written as given and not checked against the text, so that tests can make it wrong.
// A size of 300 (0x12c) is stored as 2c 01 00 00 and version 1 as 01 00.
std::vector<uint8_t> fixtureBlob (const juce::String& text, uint32_t sizeField, uint16_t version = 1)
{
    const auto* utf8 = text.toRawUTF8();
    const auto n = text.getNumBytesAsUTF8();

    // compressBound gives the worst case for the buffer. compress2 then overwrites compressedSize
    // with the length it really used, and the vector is cut to that.
    uLongf compressedSize = compressBound (static_cast<uLong> (n));
    std::vector<uint8_t> compressed (compressedSize);
    // compress2 uses a 15-bit window, memory level 8 and the default strategy.
    EXPECT_EQ (compress2 (compressed.data(), &compressedSize, reinterpret_cast<const Bytef*> (utf8), static_cast<uLong> (n), 5), Z_OK);
    compressed.resize (compressedSize);

    std::vector<uint8_t> blob { 'C', 'V', 'P', 'B',
                                static_cast<uint8_t> (version & 0xff), static_cast<uint8_t> (version >> 8),
                                static_cast<uint8_t> (sizeField & 0xff), static_cast<uint8_t> ((sizeField >> 8) & 0xff),
                                static_cast<uint8_t> ((sizeField >> 16) & 0xff), static_cast<uint8_t> (sizeField >> 24) };
    blob.resize (10 + compressed.size());
    std::memcpy (blob.data() + 10, compressed.data(), compressed.size());
    return blob;
}


} // namespace

// Since whole blobs are compared, a different compression level in encodeBlob can fail this test
// even if every blob still decodes.
TEST (PresetBlob, MatchesFixtureBuiltWithZlib)
{
    const auto element = makeSampleElement();
    juce::MemoryBlock blob;
    Preset::encodeBlob (*element, blob);

    const auto text = element->toString();
    ASSERT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Preset "));
    const auto expected = fixtureBlob (text, static_cast<uint32_t> (text.getNumBytesAsUTF8()));

    ASSERT_EQ (blob.getSize(), expected.size());
    EXPECT_EQ (std::memcmp (blob.getData(), expected.data(), expected.size()), 0);

    // The stream inflates to the writer's text byte for byte.
    std::vector<char> inflated (text.getNumBytesAsUTF8());
    // On entry this is the room in the buffer, on return the number of bytes written. The buffer
    // has exactly the text's length, so a longer stream makes uncompress fail.
    uLongf inflatedSize = static_cast<uLongf> (inflated.size());
    ASSERT_EQ (uncompress (reinterpret_cast<Bytef*> (inflated.data()), &inflatedSize,
                           static_cast<const Bytef*> (blob.getData()) + 10, static_cast<uLong> (blob.getSize() - 10)), Z_OK);
    EXPECT_EQ (std::string (inflated.data(), inflatedSize), std::string (text.toRawUTF8()));
    EXPECT_TRUE (text.contains ("\r\n"));
    // With all CR LF pairs taken out, a line feed that is left would have been written without its
    // carriage return.
    EXPECT_FALSE (text.replace ("\r\n", "").contains ("\n"));
}

TEST (PresetBlob, RoundTripsAndAppends)
{
    const auto element = makeSampleElement();
    // encodeBlob must add to what the block already holds. The three bytes in front are cut off
    // again before decoding, as the magic has to stand at the start of the data.
    juce::MemoryBlock blob ("xyz", 3);
    Preset::encodeBlob (*element, blob);

    ASSERT_EQ (std::memcmp (blob.getData(), "xyzCVPB", 7), 0);
    const juce::MemoryBlock own (static_cast<const char*> (blob.getData()) + 3, blob.getSize() - 3);
    EXPECT_EQ (Preset::decodeBlob (own), element->toString());

    // The version field is not examined.
    const auto text = element->toString();
    const auto v2 = fixtureBlob (text, static_cast<uint32_t> (text.getNumBytesAsUTF8()), 2);
    EXPECT_EQ (Preset::decodeBlob (bytesOf (v2)), text);
}

TEST (PresetBlob, PlainTextAndEmptyInput)
{
    const juce::String xml ("<Preset name=\"a\"/>");
    EXPECT_EQ (Preset::decodeBlob (juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8())), xml);
    EXPECT_EQ (Preset::decodeBlob (juce::MemoryBlock()), juce::String());
    // Two bytes match the start of the magic but are too short to hold it, so they count as plain
    // text.
    EXPECT_EQ (Preset::decodeBlob (juce::MemoryBlock ("CV", 2)), "CV");

    // A preset file saved by a text editor with a byte-order mark.
    juce::MemoryBlock marked ("\xef\xbb\xbf", 3);
    marked.append (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    EXPECT_EQ (Preset::decodeBlob (marked), xml);
}

// Each case spoils one blob in its own way and must give an empty string. A size field of n - 1 or
// n + 1 is refused although the stream itself is intact. The broken checksum flips the last byte,
// which belongs to zlib's Adler-32 trailer, so the data still inflates and only the final check
// can notice.
TEST (PresetBlob, DamagedBlobsGiveEmptyText)
{
    testhelpers::LogCapture quiet;
    const auto text = makeSampleElement()->toString();
    const auto n = static_cast<uint32_t> (text.getNumBytesAsUTF8());
    const auto good = fixtureBlob (text, n);

    struct Case { const char* what; std::vector<uint8_t> bytes; };
    std::vector<Case> cases {
        { "magic only", { 'C', 'V', 'P', 'B' } },
        { "header cut short", { 'C', 'V', 'P', 'B', 1, 0, 10, 0 } },
        { "huge size field", fixtureBlob (text, 0xffffffffu) },
        { "size just above the bound", fixtureBlob (text, Preset::maxTextBytes + 1) },
        { "size one too small", fixtureBlob (text, n - 1) },
        { "size one too large", fixtureBlob (text, n + 1) },
        { "stream cut in half", std::vector<uint8_t> (good.begin(), good.begin() + (long) good.size() / 2) },
        { "checksum broken", [&] { auto b = good; b.back() ^= 0xff; return b; }() },
        { "no stream", std::vector<uint8_t> (good.begin(), good.begin() + 10) },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (Preset::decodeBlob (bytesOf (c.bytes)).isEmpty()) << c.what;

    // Failures are reported in the log as well; the capture collects those lines and must be alive
    // before the first decode.
    EXPECT_FALSE (quiet.lines.isEmpty());
}

TEST (PresetBlob, MalformedUtf8BecomesReplacementCharacters)
{
    // Overlong zero, a stray continuation byte, a surrogate and a cut sequence.
    const char bytes[] = "<a>\xc0\x80x\x80y\xed\xa0\x80z\xc3\xa9\xe2\x82";
    // The size leaves out the literal's closing zero, which is not part of the input. The letters
    // after the escapes are x, y and z because a letter from a to f would be read as another hex
    // digit.
    const auto text = Preset::decodeBlob (juce::MemoryBlock (bytes, sizeof (bytes) - 1));

    const juce::String fffd (juce::CharPointer_UTF8 ("\xef\xbf\xbd"));
    const juce::String e (juce::CharPointer_UTF8 ("\xc3\xa9"));
    // Each bad byte becomes one replacement character: two for c0 80, one for the stray 80, three
    // for ed a0 80 and two for the cut e2 82. The valid pair c3 a9 stays é.
    EXPECT_EQ (text, "<a>" + fffd + fffd + "x" + fffd + "y" + fffd + fffd + fffd + "z" + e + fffd + fffd);

    // A zero byte ends the text.
    const char withZero[] = { '<', 'b', '/', '>', 0, 'x' };
    // The array has no terminator of its own, so all six bytes go in; the x behind the zero must
    // not come out.
    EXPECT_EQ (Preset::decodeBlob (juce::MemoryBlock (withZero, sizeof (withZero))), "<b/>");
}
