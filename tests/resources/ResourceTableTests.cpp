/*
 * The three tests here read the embedded blobs through one small set of helpers. One indexes the
 * id table, one turns a stored blob into its full bytes, and one splits a PNG into CRC-checked
 * chunks. The picture test runs on a table of expected sizes and formats, while the others name
 * their blobs directly. No state is shared between tests: those that look blobs up by id build a
 * fresh map, so they can run in any order.
 */
#include "resources/ResourceTable.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include <zlib.h>

// Checks the committed outputs of tools/make_art_resources.py as the program will read them:
// lengths, formats, pixel sizes and the PNG chunk layout that the film-strip reader walks.

namespace
{

// Equal stored and expanded sizes are the sole mark of a raw blob; any other pair is taken to be a
// zlib stream. There is no separate flag, so both lengths must be right for the bytes to come out
// right.
juce::MemoryBlock expand (const resources::Blob& blob)
{
    if (blob.storedSize == blob.expandedSize)
        return { blob.data, blob.storedSize };

    // The false argument makes the stream read the blob's memory in place, so that memory must
    // outlive the stream.
    juce::MemoryInputStream in (blob.data, blob.storedSize, false);
    // Passing the expanded size gives the stream a known total length, and the copy below stops
    // there. Surplus output would go unseen here, which is why checkBlob unzips a second time
    // without it.
    juce::GZIPDecompressorInputStream unzip (&in, false, juce::GZIPDecompressorInputStream::zlibFormat,
                                             (juce::int64) blob.expandedSize);
    juce::MemoryOutputStream out;
    out.writeFromInputStream (unzip, -1);
    return out.getMemoryBlock();
}

// If an id occurred twice, the later entry would replace the earlier one, so duplicates can't be
// seen through this map. The first test therefore reads the table itself.
std::map<int, resources::Blob> idBlobs()
{
    std::map<int, resources::Blob> byId;
    for (std::size_t i = 0; i < resources::idTableSize; ++i)
        byId[resources::idTable[i].id] = resources::idTable[i].blob;
    return byId;
}

std::uint32_t bigEndian (const unsigned char* p)
{
    // Widening to 32 bits comes before the shift, so a top byte of 0x80 or more can't run into a
    // sign bit. The bytes 00 00 00 0D give 13.
    return (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8) | p[3];
}

struct Chunk
{
    // The four letters of the chunk type, without the length that precedes them in the stream.
    std::string type;
    std::string text;   // the payload, for tEXt and sBIT
};

/** Walks the chunks of a PNG, checking each CRC; empty when the signature or a CRC is wrong. */
std::vector<Chunk> pngChunks (const resources::Blob& blob)
{
    static const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    std::vector<Chunk> chunks;
    // The size test must come first, so that memcmp never reads past a blob shorter than the
    // signature.
    if (blob.storedSize < 8 || std::memcmp (blob.data, signature, 8) != 0)
        return {};

    // A chunk costs 12 bytes besides its payload: four each for length, type and CRC. An IHDR with
    // 13 payload bytes moves pos from 8 to 33.
    for (std::size_t pos = 8; pos + 12 <= blob.storedSize;)
    {
        const auto length = bigEndian (blob.data + pos);
        // This check must precede the CRC, which would otherwise read past the blob when the
        // length is too big.
        if (pos + 12 + length > blob.storedSize)
            return {};
        const auto* typeAndData = blob.data + pos + 4;
        // The CRC covers type and payload but not the length field, hence 4 + length bytes.
        const auto crc = ::crc32 (0, typeAndData, (uInt) (4 + length));
        if (crc != bigEndian (typeAndData + 4 + length))
            return {};
        // Building the strings from pointer and length keeps zero bytes inside the payload.
        chunks.push_back ({ std::string ((const char*) typeAndData, 4),
                            std::string ((const char*) typeAndData + 4, length) });
        pos += 12 + length;
    }
    return chunks;
}

struct PictureCase
{
    const char* name;
    resources::Blob blob;
    // The size of the whole picture, not of one frame.
    int width, height;
    bool jpeg;
    // Frames are stacked downwards: the knob strip's height of 14700 over a frame height of 140
    // makes 105 frames.
    int frameWidth, frameHeight;   // 0: no frame chunks
    // The number from the PNG header: 2 is RGB, 3 is palette and 6 is RGB with alpha.
    int pngColourType;             // -1: any
};

std::vector<PictureCase> pictureCases()
{
    // Indexing the map with an id it lacks adds a value-initialised Blob instead of failing at
    // this point.
    auto byId = idBlobs();
    std::vector<PictureCase> cases {
        { "2 toggle strip", byId[2], 82, 234, false, 82, 117, 6 },
        { "3 lamp strip", byId[3], 51, 102, false, 51, 51, 6 },
        { "4 second toggle strip", byId[4], 82, 234, false, 82, 117, 6 },
        { "5 knob strip", byId[5], 140, 14700, false, 140, 140, 6 },
        { "6 compact plate", byId[6], 1580, 815, true, 0, 0, -1 },
        { "10 small strip", byId[10], 64, 8128, false, 64, 64, 6 },
        { "11 pedal face", byId[11], 670, 695, false, 0, 0, 6 },
        { "12 emblem", byId[12], 512, 512, false, 0, 0, 6 },
        { "64013", byId[64013], 134, 128, false, 0, 0, 6 },
        { "64033", byId[64033], 134, 128, false, 0, 0, 3 },
        { "64041", byId[64041], 24, 24, false, 0, 0, 6 },
        { "default plate", resources::defaultCompactPlate, 2660, 605, true, 0, 0, -1 },
        { "bypass picture", resources::compactBypassPicture, 106, 110, false, 106, 55, 6 },
        { "fader cap", resources::compactFaderCap, 57, 96, false, 0, 0, 6 },
        { "meter overlay", resources::compactMeterOverlay, 68, 371, false, 0, 0, 6 },
        { "bar gradient", resources::compactBarGradient, 14, 540, false, 0, 0, -1 },
        { "thumb horizontal", resources::faderThumbHorizontal, 63, 74, false, 0, 0, 6 },
        { "thumb vertical", resources::faderThumbVertical, 94, 38, false, 0, 0, 6 },
        { "bar strip horizontal", resources::barStripHorizontal, 540, 14, false, 0, 0, 2 },
        { "bar strip vertical", resources::barStripVertical, 14, 540, false, 0, 0, 2 },
    };
    for (int id : { 64034, 64035, 64036 })
        cases.push_back ({ "banner (RGB)", byId[id], 728, 90, false, 0, 0, 2 });
    for (int id : { 64037, 64038, 64039, 64040 })
        cases.push_back ({ "banner (palette)", byId[id], 728, 90, false, 0, 0, 3 });
    return cases;
}

} // namespace

TEST (ResourceTable, HoldsExactlyTheIdsInAscendingOrderWithConsistentLengths)
{
    std::vector<int> expected;
    for (int id = 1; id <= 12; ++id)
        expected.push_back (id);
    for (int id = 64008; id <= 64045; ++id)
        expected.push_back (id);

    // Comparing whole vectors catches a gap, a duplicate and a wrong order at once. The expected
    // list has 12 + 38 = 50 ids.
    std::vector<int> ids;
    for (std::size_t i = 0; i < resources::idTableSize; ++i)
        ids.push_back (resources::idTable[i].id);
    EXPECT_EQ (ids, expected);

    // A failed ASSERT in the lambda leaves just the lambda, so the blobs after it are still
    // checked.
    auto checkBlob = [] (const resources::Blob& blob)
    {
        ASSERT_NE (blob.data, nullptr);
        ASSERT_GT (blob.storedSize, 0u);
        const auto expanded = expand (blob);
        EXPECT_EQ (expanded.getSize(), (size_t) blob.expandedSize);

        if (blob.storedSize != blob.expandedSize)
        {
            // A zlib stream: RFC 1950 header, and nothing left over past the stated length.
            EXPECT_EQ (blob.data[0], 0x78);
            // The two header bytes, read as one big-endian number, must be a multiple of 31:
            // 0x789C is 30876, or 31 * 996.
            EXPECT_EQ (((blob.data[0] << 8) | blob.data[1]) % 31, 0);
            juce::MemoryInputStream in (blob.data, blob.storedSize, false);
            juce::GZIPDecompressorInputStream unzip (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
            juce::MemoryOutputStream all;
            all.writeFromInputStream (unzip, -1);
            EXPECT_EQ (all.getDataSize(), (size_t) blob.expandedSize);
        }
    };

    for (std::size_t i = 0; i < resources::idTableSize; ++i)
    {
        SCOPED_TRACE (resources::idTable[i].id);
        checkBlob (resources::idTable[i].blob);
    }
    // These fonts are reached by name, not through the id table, so the loop above does not cover
    // them.
    for (const auto* blob : { &resources::interRegular, &resources::interBold, &resources::interSemiBold,
                              &resources::interTabular })
        checkBlob (*blob);
}

TEST (ResourceTable, PicturesHaveTheirSizesFormatsAndChunkOrder)
{
    for (const auto& c : pictureCases())
    {
        SCOPED_TRACE (c.name);
        ASSERT_EQ (c.blob.storedSize, c.blob.expandedSize) << "pictures are stored raw";

        juce::MemoryInputStream in (c.blob.data, c.blob.storedSize, false);
        // The format is found from the leading bytes, so a picture stored in the wrong format
        // fails here even if it decodes.
        auto* format = juce::ImageFileFormat::findImageFormatForStream (in);
        ASSERT_NE (format, nullptr);
        EXPECT_EQ (format->getFormatName(), juce::String (c.jpeg ? "JPEG" : "PNG"));
        const auto image = juce::ImageFileFormat::loadFrom (c.blob.data, c.blob.storedSize);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);

        if (c.jpeg)
        {
            // Baseline (SOF0) with three components.
            bool baseline = false;
            // The search starts past the two-byte start marker and stops at the first FF C0. After
            // that marker come length (2 bytes), precision (1), height (2) and width (2), which
            // puts the component count at offset 9. The loop bound keeps that read inside the
            // blob.
            for (std::uint32_t i = 2; i + 9 < c.blob.storedSize; ++i)
                if (c.blob.data[i] == 0xff && c.blob.data[i + 1] == 0xc0)
                {
                    baseline = c.blob.data[i + 9] == 3;
                    break;
                }
            EXPECT_TRUE (baseline);
            continue;
        }

        const auto chunks = pngChunks (c.blob);
        // IHDR, IDAT and IEND are the least a PNG can hold. The assertion also guards front() and
        // back() against the empty list that a bad signature or CRC gives.
        ASSERT_GE (chunks.size(), 3u);
        EXPECT_EQ (chunks.front().type, "IHDR");
        EXPECT_EQ (chunks.back().type, "IEND");
        if (c.pngColourType >= 0)
        {
            // Width and height take eight bytes of IHDR and bit depth one, so the colour type is
            // at index 9.
            EXPECT_EQ ((int) (unsigned char) chunks.front().text[9], c.pngColourType);
        }

        std::vector<std::string> beforeData;
        for (const auto& chunk : chunks)
        {
            if (chunk.type == "IDAT")
                break;
            // Text chunks are recorded by payload and others by type, so one list comparison
            // checks both order and frame values.
            beforeData.push_back (chunk.type == "tEXt" ? chunk.text : chunk.type);
        }

        if (c.frameWidth > 0)
        {
            // The value is part of the keyword, and the zero byte that ends a tEXt keyword closes
            // the payload. A width of 82 gives "frame_w=82" plus that byte, 11 characters in all.
            const std::string w = "frame_w=" + std::to_string (c.frameWidth) + std::string (1, '\0');
            const std::string h = "frame_h=" + std::to_string (c.frameHeight) + std::string (1, '\0');
            const std::vector<std::string> expected { "IHDR", "sBIT", w, h };
            ASSERT_GE (beforeData.size(), 4u);
            // Just the first four entries are fixed; other chunks may follow them before the image
            // data.
            EXPECT_EQ (std::vector<std::string> (beforeData.begin(), beforeData.begin() + 4), expected);
            // One byte per RGBA channel, each stating eight significant bits.
            EXPECT_EQ (chunks[1].text, std::string ("\x08\x08\x08\x08", 4));
            EXPECT_EQ (c.height % c.frameHeight, 0);
        }
        else
        {
            for (const auto& t : beforeData)
                EXPECT_EQ (t.find ("frame_"), std::string::npos);
        }
    }
}

TEST (ResourceTable, TextsFontsAndIconsAreWhatTheirReadersExpect)
{
    auto byId = idBlobs();

    for (auto [id, placeholders] : { std::pair { 7, 2 }, std::pair { 8, 7 } })
    {
        SCOPED_TRACE (id);
        const auto block = expand (byId[id]);
        const std::string text ((const char*) block.getData(), block.getSize());
        int count = 0;
        // Stepping on by one character also counts two placeholders that share a percent sign.
        for (auto pos = text.find ("%(PRODUCT)%"); pos != std::string::npos; pos = text.find ("%(PRODUCT)%", pos + 1))
            ++count;
        EXPECT_EQ (count, placeholders);
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            ASSERT_LT ((unsigned char) text[i], 0x80u) << "ASCII only";
            if (text[i] == '\n')
            {
                ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "\\r\\n line ends";
            }
        }
    }

    // The keys are addresses of blobs, some inside byId. Map nodes stay put when others are added,
    // so the pointers hold while byId lives. The first tag needs its explicit length because it
    // begins with a zero byte.
    const std::map<const resources::Blob*, std::string> fontTags {
        { &byId[9], std::string ("\0\1\0\0", 4) }, { &resources::interRegular, "OTTO" },
        { &resources::interBold, "OTTO" }, { &resources::interSemiBold, "OTTO" }, { &resources::interTabular, "OTTO" },
    };
    for (const auto& [blob, tag] : fontTags)
    {
        const auto block = expand (*blob);
        EXPECT_EQ (std::string ((const char*) block.getData(), 4), tag);
    }

    for (int id = 64008; id <= 64045; ++id)
    {
        if (byId[id].storedSize == byId[id].expandedSize)
            continue;   // the PNGs among them
        SCOPED_TRACE (id);
        // parseXML returns null for malformed text, so this also proves that the icon is well
        // formed.
        const auto xml = juce::parseXML (expand (byId[id]).toString());
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("svg"));
    }

    // Icons the program recolours by replacing pure black must be drawn in it.
    for (int id : { 64009, 64010, 64012, 64019 })
        EXPECT_TRUE (expand (byId[id]).toString().contains ("#000000")) << id;
}
