/*
 * Tests ControlImageStrip, which cuts numbered frames out of one tall picture taken from an
 * embedded resource. The tests cover frame counts and sizes, the cache that lets strips of one
 * resource share a decoded picture, drawing into a target, and readFrameSize, which finds the
 * frame size in PNG text chunks. Pictures are checked by drawing into a cleared image and reading
 * its pixels. The chunk reader is fed small PNG byte sequences from pngWithChunks, some placed
 * right before an unreadable page. The cache is shared by the whole process, so the tests let
 * their strips go before they end.
 */
#include "controls/ControlImageStrip.h"
#include "resources/EmbeddedResources.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

using cmn::ControlImageStrip;

namespace
{

// The image takes only its size from area, while the frame is drawn at area's position too, so
// callers pass areas that start at 0, 0. The image starts cleared, so whatever has alpha
// afterwards was painted by the strip.
juce::Image drawnFrame (const ControlImageStrip& strip, int frame, juce::Rectangle<int> area)
{
    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
    juce::Graphics g (image);
    strip.drawFrame (g, frame, area.toFloat());
    return image;
}

bool isTransparent (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

/** The smallest box holding every pixel that is not fully transparent. */
juce::Rectangle<int> paintedBounds (const juce::Image& image)
{
    // Stays empty when nothing was painted. The first painted pixel makes a 1 by 1 box and later
    // ones stretch it: pixels (3, 2) and (5, 4) give x 3, y 2, width 3, height 3.
    juce::Rectangle<int> box;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });
    return box;
}

/** PNG bytes: the signature, then chunks of (type, data), with zero CRCs. */
std::vector<unsigned char> pngWithChunks (std::initializer_list<std::pair<const char*, std::string>> chunks)
{
    std::vector<unsigned char> bytes { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    for (const auto& [type, data] : chunks)
    {
        // Counts the data alone, without the type and the CRC, as PNG defines a chunk's length.
        const auto n = (std::uint32_t) data.size();
        // Highest byte first, the byte order of PNG: a length of 13 is written as 0, 0, 0, 13.
        for (int shift : { 24, 16, 8, 0 })
            bytes.push_back ((unsigned char) (n >> shift));
        // Copies exactly four characters, so a type name must have at least four.
        bytes.insert (bytes.end(), type, type + 4);
        bytes.insert (bytes.end(), data.begin(), data.end());
        bytes.insert (bytes.end(), 4, 0);
    }
    return bytes;
}

// Data of a text chunk with an empty text: the keyword and the NUL that ends it. "frame_w=140"
// becomes 12 bytes, 11 characters and the NUL.
std::string tEXt (const char* keyword)
{
    return std::string (keyword) + std::string (1, '\0');
}

} // namespace

TEST (ControlImageStrip, EmbeddedStripsCarryTheirFrameSizes)
{
    struct Case
    {
        int id, frames, frameWidth, frameHeight;
    };
    const Case cases[] = {
        { EmbeddedResourceIds::bypassSwitchStrip, 2, 82, 117 },
        { EmbeddedResourceIds::lampStrip, 2, 51, 51 },
        { EmbeddedResourceIds::knobStrip, 105, 140, 140 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const ControlImageStrip strip (c.id, { 0.1, 0.2, 0.3, 0.4 }, { 0, 0, c.frameWidth, c.frameHeight });
        // The sheet pointer is dereferenced in the lines below, so a strip without a picture has
        // to end the test here.
        ASSERT_NE (strip.getSheet(), nullptr);
        EXPECT_EQ (strip.getNumFrames(), c.frames);
        EXPECT_EQ (strip.getSheet()->frameWidth, c.frameWidth);
        EXPECT_EQ (strip.getSheet()->frameHeight, c.frameHeight);
        EXPECT_EQ (strip.getRelativeBounds(), juce::Rectangle<double> (0.1, 0.2, 0.3, 0.4));
    }

    // The last knob frame is cut from the bottom rows of the sheet.
    const ControlImageStrip knob (EmbeddedResourceIds::knobStrip, {}, { 0, 0, 140, 140 });
    // Drawn at its natural size of 140 by 140, so no scaling blurs the pixels and they can be
    // compared exactly.
    const auto drawn = drawnFrame (knob, 104, { 0, 0, 140, 140 });
    // Frame 104 starts at row 104 * 140 = 14560 and ends at 14700, the full height of 105 frames.
    const auto source = knob.getSheet()->image->getClippedImage ({ 0, 14560, 140, 140 });
    // Mismatches are counted and reported once, instead of one failure for each of up to 19600
    // pixels.
    int differing = 0;
    for (int y = 0; y < 140; ++y)
        for (int x = 0; x < 140; ++x)
            differing += drawn.getPixelAt (x, y) != source.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

TEST (ControlImageStrip, StripsOfOneResourceShareOneDecodedPictureUntilTheLastGoes)
{
    constexpr auto id = EmbeddedResourceIds::knobStrip;
    // The counts below are absolute, so a strip of this resource still alive from elsewhere would
    // falsify them.
    ASSERT_EQ (ControlImageStrip::getCacheUseCount (id), 0);

    auto first = std::make_unique<ControlImageStrip> (id, juce::Rectangle<double>(), juce::Rectangle<int> (140, 140));
    auto second = std::make_unique<ControlImageStrip> (id, juce::Rectangle<double>(), juce::Rectangle<int> (140, 140));
    auto third = std::make_unique<ControlImageStrip> (id, juce::Rectangle<double>(), juce::Rectangle<int> (140, 140));

    // A weak pointer watches the picture without keeping it alive; a shared one would stop it from
    // ever expiring below.
    const std::weak_ptr<juce::Image> decoded = first->getSheet()->image;
    EXPECT_EQ (second->getSheet()->image.get(), decoded.lock().get());
    EXPECT_EQ (third->getSheet()->image.get(), decoded.lock().get());
    EXPECT_EQ (third->getSheet()->frameHeight, 140);
    EXPECT_EQ (ControlImageStrip::getCacheUseCount (id), 3);

    first.reset();
    second.reset();
    // Two of three users are gone, and the remaining one must be enough to keep both the cache
    // entry and the picture.
    EXPECT_EQ (ControlImageStrip::getCacheUseCount (id), 1);
    EXPECT_TRUE (ControlImageStrip::isCached (id));
    EXPECT_FALSE (decoded.expired());

    third.reset();
    EXPECT_EQ (ControlImageStrip::getCacheUseCount (id), 0);
    EXPECT_FALSE (ControlImageStrip::isCached (id));
    // Shows that the picture itself was freed, not only that the cache forgot it.
    EXPECT_TRUE (decoded.expired());

    // The next strip decodes afresh.
    const ControlImageStrip again (id, {}, { 140, 140 });
    EXPECT_EQ (again.getNumFrames(), 105);
    EXPECT_TRUE (ControlImageStrip::isCached (id));
}

TEST (ControlImageStrip, ResourcesThatAreNoRawPictureGiveAStripThatDrawsNothing)
{
    // Outside the numbered range, unknown, compressed text, compressed preset.
    for (const int id : { 0, -1, 13, 64010, 7, EmbeddedResourceIds::defaultPreset })
    {
        SCOPED_TRACE (id);
        {
            // Lives in an inner block so that it is destroyed before the cache is checked: a
            // failed load must leave neither a use count nor an entry behind.
            const ControlImageStrip strip (id, {}, { 10, 10 });
            EXPECT_EQ (strip.getNumFrames(), 0);
            EXPECT_FALSE (strip.hasImage());
            EXPECT_TRUE (isTransparent (drawnFrame (strip, 0, { 0, 0, 20, 20 })));
        }
        EXPECT_EQ (ControlImageStrip::getCacheUseCount (id), 0);
        EXPECT_FALSE (ControlImageStrip::isCached (id));
    }
}

TEST (ControlImageStrip, DrawsOnlyExistingFramesFittedAndCentredInTheTarget)
{
    const ControlImageStrip lamp (EmbeddedResourceIds::lampStrip, {}, { 0, 0, 51, 51 });

    // The lamp strip has two frames, 0 and 1, so -1 and 2 are the nearest indices outside on
    // either side.
    EXPECT_TRUE (isTransparent (drawnFrame (lamp, -1, { 0, 0, 51, 51 })));
    EXPECT_TRUE (isTransparent (drawnFrame (lamp, 2, { 0, 0, 51, 51 })));
    EXPECT_FALSE (isTransparent (drawnFrame (lamp, 1, { 0, 0, 51, 51 })));

    juce::Image image (juce::Image::ARGB, 10, 10, true);
    {
        // The inner block ends the graphics context before the pixels are read.
        juce::Graphics g (image);
        lamp.drawFrame (g, 1, {});
    }
    EXPECT_TRUE (isTransparent (image)) << "an empty target gets nothing";

    // A square frame in a wide target keeps its proportions, centred across.
    const ControlImageStrip knob (EmbeddedResourceIds::knobStrip, {}, { 0, 0, 140, 140 });
    // The 140 by 140 frame is scaled by the smaller of 100/140 and 80/140, giving 80 by 80.
    // Centring leaves (100 - 80) / 2 = 10 on each side, so paint may lie from x 10 to 90.
    const auto painted = paintedBounds (drawnFrame (knob, 0, { 0, 0, 100, 80 }));
    EXPECT_GE (painted.getX(), 10);
    EXPECT_LE (painted.getRight(), 90);
    // A lower bound only, since transparent edges in the frame can make the painted box narrower
    // than 80. It rules out an empty or much too small drawing, which the two limits above would
    // let through.
    EXPECT_GT (painted.getWidth(), 60);
}

TEST (ControlImageStrip, FrameSizeComesFromTextChunksBeforeThePictureData)
{
    struct Case
    {
        const char* what;
        std::vector<unsigned char> png;
        int width, height;
    };
    // An expected -1 means the value was left as it was passed in, and 0 means the key was found
    // with no digits after it. The NUL case gives its length of 12 explicitly, 9 characters, the
    // NUL and "99", because a plain literal would stop at the NUL.
    const Case cases[] = {
        { "both sizes", pngWithChunks ({ { "IHDR", std::string (13, 'x') }, { "tEXt", tEXt ("frame_w=140") }, { "tEXt", tEXt ("frame_h=117") } }), 140, 117 },
        { "text after the picture data", pngWithChunks ({ { "IDAT", "zz" }, { "tEXt", tEXt ("frame_w=140") } }), -1, -1 },
        { "no number", pngWithChunks ({ { "tEXt", tEXt ("frame_w=") }, { "tEXt", tEXt ("frame_h=51") } }), 0, 51 },
        { "text ends at the NUL", pngWithChunks ({ { "tEXt", std::string ("frame_h=7\0" "99", 12) } }), -1, 7 },
        { "other text", pngWithChunks ({ { "tEXt", tEXt ("Software") }, { "tEXt", tEXt ("frame_w=82") } }), 82, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Set afresh for each case, so a size found in one can't show up in the next.
        int w = -1, h = -1;
        ControlImageStrip::readFrameSize (c.png.data(), c.png.size(), w, h);
        EXPECT_EQ (w, c.width);
        EXPECT_EQ (h, c.height);
    }

    int w = -1, h = -1;
    // Starts with JPEG bytes instead of the PNG signature, so the size text in it must be ignored.
    const char jpeg[] = "\xff\xd8\xff\xe0 frame_w=10";
    ControlImageStrip::readFrameSize (jpeg, sizeof (jpeg), w, h);
    EXPECT_EQ (w, -1);
}

// Chunk lengths come from the file; a length running past the end of the data
// must not carry the walk past it. The data sits against a page the process
// may not read, so any read beyond it ends the test.
TEST (ControlImageStrip, ChunkWalkStaysInsideTheData)
{
    // Page protection works on whole pages, so the size is asked of the system.
    const auto pageSize = (size_t) ::sysconf (_SC_PAGESIZE);
    auto* pages = static_cast<unsigned char*> (::mmap (nullptr, 2 * pageSize, PROT_READ | PROT_WRITE,
                                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE (pages, MAP_FAILED);
    // Only the second page is closed off; the data goes in the first.
    ASSERT_EQ (::mprotect (pages + pageSize, pageSize, PROT_NONE), 0);

    auto tryData = [&] (std::vector<unsigned char> bytes, int& w, int& h)
    {
        // Puts the last byte of the data on the last byte of the readable page. With pages of 4096
        // bytes, 48 bytes start at 4048, and reading even one byte too many hits the closed page.
        // The data must fit in one page.
        auto* start = pages + pageSize - bytes.size();
        std::memcpy (start, bytes.data(), bytes.size());
        ControlImageStrip::readFrameSize (start, bytes.size(), w, h);
    };

    // A text chunk that claims far more bytes than there are.
    auto overlong = pngWithChunks ({ { "tEXt", tEXt ("frame_h=9") }, { "tEXt", "frame_w=33" } });
    overlong.resize (overlong.size() - 4);  // no CRC: the text runs to the end
    // Index 48 - 10 - 4 - 4 = 30 is the first length byte of the second chunk: the signature takes
    // 8 bytes and the first chunk 22. The length changes from 10 to 0x7f00000a, yet the text that
    // is there must still be read.
    overlong[overlong.size() - 10 - 4 - 4] = 0x7f;
    int w = -1, h = -1;
    tryData (overlong, w, h);
    EXPECT_EQ (w, 33);
    EXPECT_EQ (h, 9);

    // A chunk header cut short.
    auto cut = pngWithChunks ({ { "tEXt", "ab" } });
    // Leaves 3 bytes after the last full chunk, fewer than the 8 that a length and a type need.
    cut.resize (cut.size() + 3, 0xff);
    w = h = -1;
    tryData (cut, w, h);
    EXPECT_EQ (w, -1);

    // A length that wraps 32-bit offsets back into the data.
    auto wrapping = pngWithChunks ({ { "tEXt", "ab" }, { "tEXt", tEXt ("frame_w=5") } });
    // Sets the first chunk's length to 0xffffffff. Adding the 12 bytes of length, type and CRC in
    // 32 bits would wrap to 11 and continue at offset 19, inside the data. The walk has to end
    // instead, so the size in the second chunk is not found.
    for (size_t i = 8; i < 12; ++i)
        wrapping[i] = 0xff;
    w = h = -1;
    tryData (wrapping, w, h);
    EXPECT_EQ (w, -1);

    ::munmap (pages, 2 * pageSize);
}
