#include "processor/Utf8Text.h"

#include <cstdint>
#include <string>

namespace cvb
{

namespace
{
/** The length of the well-formed sequence at bytes[0] (1 to 4), or 0. */
size_t sequenceLength (const uint8_t* bytes, size_t available)
{
    const auto lead = bytes[0];
    if (lead < 0x80)
        return 1;

    size_t length = 0;
    uint32_t codePoint = 0, smallest = 0;

    if ((lead & 0xe0) == 0xc0)      { length = 2; codePoint = lead & 0x1fu; smallest = 0x80; }
    else if ((lead & 0xf0) == 0xe0) { length = 3; codePoint = lead & 0x0fu; smallest = 0x800; }
    else if ((lead & 0xf8) == 0xf0) { length = 4; codePoint = lead & 0x07u; smallest = 0x10000; }

    if (length == 0 || length > available)
        return 0;

    for (size_t k = 1; k < length; ++k)
    {
        if ((bytes[k] & 0xc0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (bytes[k] & 0x3fu);
    }

    const bool valid = codePoint >= smallest && codePoint <= 0x10ffff && ! (codePoint >= 0xd800 && codePoint <= 0xdfff);
    return valid ? length : 0;
}
} // namespace

juce::String Utf8Text::decode (const void* rawData, size_t numBytes)
{
    const auto* data = static_cast<const char*> (rawData);

    if (data == nullptr || numBytes == 0)
        return {};

    const auto* bytes = reinterpret_cast<const uint8_t*> (data);
    std::string clean;
    clean.reserve (numBytes);

    // A text editor may have saved the file with a byte-order mark; it is not part
    // of the text, and the XML reader would take it for content before the root.
    const size_t start = numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark (data) ? 3 : 0;

    for (size_t i = start; i < numBytes && bytes[i] != 0;)
    {
        if (const auto length = sequenceLength (bytes + i, numBytes - i))
        {
            clean.append (data + i, length);
            i += length;
        }
        else
        {
            clean.append ("\xef\xbf\xbd"); // U+FFFD
            ++i;
        }
    }

    return juce::String (juce::CharPointer_UTF8 (clean.c_str()));
}

bool Utf8Text::isValid (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const uint8_t*> (data);
    if (bytes == nullptr)
        return numBytes == 0;

    for (size_t i = 0; i < numBytes;)
    {
        const auto length = sequenceLength (bytes + i, numBytes - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

} // namespace cvb
