/*
 * Loads a film strip from an embedded resource, finds its frame size and draws single frames
 * scaled into a target. The constructor takes the picture from a cache shared by resource index or
 * decodes it and reads the size from the PNG's text chunks. Each strip counts as one use of its
 * resource, and its destructor gives that use back; the last one clears the cache entry. Drawing
 * and frame counting go through getSheet(), so a strip whose picture failed to load has no frames
 * and draws nothing.
 */
#include "controls/ControlImageStrip.h"

#include "resources/EmbeddedResources.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <string_view>

namespace cmn
{

namespace
{

// One decoded picture per resource while some strip uses it, and how many
// strips do. Message thread only.
std::map<std::int64_t, ControlImageStrip::Sheet> imageCache;
std::map<std::int64_t, int> useCounts;

// Below this a block cannot hold the signature of any picture format.
constexpr size_t minimumPictureBytes = 5;

std::uint32_t readBigEndian32 (const unsigned char* p)
{
    // Each byte is widened before its shift, since a first byte of 0x80 or more would not fit a
    // signed int. The caller makes sure four bytes are there.
    return (std::uint32_t (p[0]) << 24) | (std::uint32_t (p[1]) << 16) | (std::uint32_t (p[2]) << 8) | std::uint32_t (p[3]);
}

/** The decimal number that ends the text, negative after a '-', 0 when the
    text ends in no digit; held within int. */
int trailingNumber (std::string_view text)
{
    std::int64_t value = 0;
    std::int64_t scale = 1;
    auto end = text.size();

    while (end > 0 && text[end - 1] >= '0' && text[end - 1] <= '9')
    {
        // Digits are added from the right: "frame_w=128" goes through 8 and 28 to 128. The scale
        // stops just above INT_MAX, so a longer number settles at INT_MAX without overflowing 64
        // bits, while leading zeros add nothing.
        value = std::min<std::int64_t> (INT_MAX, value + (text[end - 1] - '0') * scale);
        scale = std::min<std::int64_t> (scale * 10, std::int64_t (INT_MAX) + 1);
        --end;
    }

    if (end > 0 && text[end - 1] == '-')
        value = -value;

    return (int) value;
}

} // namespace

void ControlImageStrip::readFrameSize (const void* data, size_t size, int& frameWidth, int& frameHeight)
{
    static constexpr unsigned char signature[] = { 0x89, 'P', 'N', 'G' };
    static constexpr size_t firstChunk = 8, chunkHeader = 8, chunkCrc = 4;

    const auto* bytes = static_cast<const unsigned char*> (data);

    // Other formats and short blocks leave both sizes as the caller set them.
    if (bytes == nullptr || size < 9 || std::memcmp (bytes, signature, sizeof (signature)) != 0)
        return;

    // Chunk lengths come from the file: every offset is checked against the
    // block, in 64 bits, so a length that runs past the end cannot carry the
    // walk outside it.
    std::uint64_t pos = firstChunk;

    while (pos + chunkHeader <= size)
    {
        const auto length = readBigEndian32 (bytes + pos);
        const std::string_view type (reinterpret_cast<const char*> (bytes + pos + 4), 4);

        if (type == "IDAT")
            break;

        const auto textStart = pos + chunkHeader;
        const auto textEnd = std::min<std::uint64_t> (textStart + length, size);

        if (type == "tEXt")
        {
            std::string_view text (reinterpret_cast<const char*> (bytes + textStart), (size_t) (textEnd - textStart));
            // The size is part of the keyword, which ends at the first null; digits in the chunk's
            // text after it are not looked at.
            text = text.substr (0, text.find ('\0'));

            if (text.find ("frame_w") != std::string_view::npos)
                frameWidth = trailingNumber (text);
            else if (text.find ("frame_h") != std::string_view::npos)
                frameHeight = trailingNumber (text);
        }

        if (frameWidth >= 1 && frameHeight >= 1)
            break;

        // On to the next chunk, past the data and its checksum: a first chunk with 13 bytes of
        // data starts at 8, so the next is at 8 + 8 + 13 + 4 = 33.
        pos = textStart + length + chunkCrc;
    }
}

ControlImageStrip::ControlImageStrip (int resourceIndex, juce::Rectangle<double> relative, juce::Rectangle<int> native)
{
    auto sheet = std::make_unique<Sheet>();
    sheet->resourceIndex = resourceIndex;

    if (const auto cached = imageCache.find (resourceIndex); cached != imageCache.end())
    {
        *sheet = cached->second;
    }
    else if (resourceIndex >= 1 && resourceIndex <= numNumberedResources)
    {
        // Only pictures stored raw can be strips: the bytes are decoded in place.
        const auto* data = getResourceData (resourceIndex);
        // Resource ids start at 1, the size table at 0.
        const auto size = (size_t) resourceStoredSizes[(size_t) resourceIndex - 1];

        if (data != nullptr && size >= minimumPictureBytes)
        {
            auto image = std::make_shared<juce::Image> (juce::ImageFileFormat::loadFrom (data, size));

            if (image->isValid())
            {
                sheet->image = std::move (image);
                readFrameSize (data, size, sheet->frameWidth, sheet->frameHeight);

                // A size the file does not give becomes the picture's own: "frame_w=32" alone on a
                // 320 by 40 picture makes ten frames of 32 by 40, side by side.
                if (sheet->frameWidth < 0)
                    sheet->frameWidth = sheet->image->getWidth();
                if (sheet->frameHeight < 0)
                    sheet->frameHeight = sheet->image->getHeight();

                // Stored only now that the frame size is settled, because later strips copy the
                // sheet without reading the file again.
                imageCache[resourceIndex] = *sheet;
            }
        }
    }

    // Counted before the picture is checked, so that a failed load can give its use back through
    // the same release as the destructor.
    ++useCounts[resourceIndex];

    if (sheet->image == nullptr || ! sheet->image->isValid())
    {
        releaseCachedImage (*sheet);
    }
    else
    {
        sheets.add (sheet.release());
        numSheets = 1;
    }

    relativeBounds = relative;
    nativeBounds = native;
}

ControlImageStrip::~ControlImageStrip()
{
    for (int i = sheets.size(); --i >= 0;)
    {
        // The release reads the sheet's index, so it has to come before remove(), which deletes
        // the sheet.
        releaseCachedImage (*sheets.getUnchecked (i));
        sheets.remove (i);
    }
}

void ControlImageStrip::releaseCachedImage (const Sheet& sheet)
{
    const auto count = useCounts.find (sheet.resourceIndex);

    if (count == useCounts.end())
        return;

    if (count->second > 1)
    {
        --count->second;
        return;
    }

    useCounts.erase (count);
    // This drops only the cache's share; the picture itself lives until the last sheet pointing to
    // it is deleted.
    imageCache.erase (sheet.resourceIndex);
}

const ControlImageStrip::Sheet* ControlImageStrip::getSheet() const
{
    if (numSheets < 1 || ! juce::isPositiveAndBelow (currentSheet, sheets.size()))
        return nullptr;

    const auto* sheet = sheets.getUnchecked (currentSheet);
    return sheet->image != nullptr && sheet->image->isValid() ? sheet : nullptr;
}

bool ControlImageStrip::hasImage() const
{
    return getSheet() != nullptr;
}

int ControlImageStrip::getNumFrames() const
{
    const auto* sheet = getSheet();

    if (sheet == nullptr)
        return 0;

    const bool vertical = sheet->image->getWidth() == sheet->frameWidth;
    const auto length = vertical ? sheet->image->getHeight() : sheet->image->getWidth();
    const auto frame = vertical ? sheet->frameHeight : sheet->frameWidth;

    // Whole frames only: a 64 by 650 sheet of 64 by 64 frames has 10, and the last 10 rows are
    // ignored.
    return frame > 0 ? length / frame : 0;
}

void ControlImageStrip::drawFrame (juce::Graphics& g, int frameIndex, juce::Rectangle<float> target) const
{
    const auto* sheet = getSheet();

    if (sheet == nullptr || ! juce::isPositiveAndBelow (frameIndex, getNumFrames()))
        return;

    const auto fw = sheet->frameWidth;
    const auto fh = sheet->frameHeight;
    const bool vertical = sheet->image->getWidth() == fw;
    // Frame 3 of a vertical sheet with 64 by 64 frames is cut at y = 192.
    const auto source = vertical ? juce::Rectangle<int> (0, frameIndex * fh, fw, fh)
                                 : juce::Rectangle<int> (frameIndex * fw, 0, fw, fh);

    // A frame taller or wider than the sheet across its run has nothing to cut.
    if (! sheet->image->getBounds().contains (source))
        return;

    const auto frame = sheet->image->getClippedImage (source);

    const juce::Rectangle<float> frameArea (0.0f, 0.0f, (float) fw, (float) fh);
    // One scale serves both directions: a 64 by 64 frame in a 128 by 96 target grows 1.5 times to
    // 96 by 96, with 16 px free at the left and right.
    const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (frameArea, target);
    const auto box = frameArea.transformedBy (fit);

    // The native bounds pick the part of a frame that maps onto the target.
    const auto native = nativeBounds.toFloat();
    // When the native bounds are the whole frame from 0, 0, both ratios are 1 and the added
    // offsets 0, so the fit is used unchanged.
    const auto sx = native.getWidth() / (float) fw;
    const auto sy = native.getHeight() / (float) fh;
    const juce::AffineTransform transform (fit.mat00 * sx, fit.mat01 * sx, fit.mat02 * sx + box.getWidth() * native.getX() / (float) fw,
                                           fit.mat10 * sy, fit.mat11 * sy, fit.mat12 * sy + box.getHeight() * native.getY() / (float) fh);

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    if (! g.isClipEmpty())
        g.drawImageTransformed (frame, transform, false);
}

int ControlImageStrip::getCacheUseCount (std::int64_t resourceIndex)
{
    // Looked up with find(), since operator[] would add an entry for a resource that no strip
    // uses.
    const auto count = useCounts.find (resourceIndex);
    return count != useCounts.end() ? count->second : 0;
}

bool ControlImageStrip::isCached (std::int64_t resourceIndex)
{
    return imageCache.count (resourceIndex) != 0;
}

} // namespace cmn
