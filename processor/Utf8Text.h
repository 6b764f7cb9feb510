#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace cvb
{

/** Text from bytes that came from outside (files, hosts, servers). */
struct Utf8Text
{
    /** UTF-8 bytes to text. JUCE sizes a string by decoding it but copies the raw
        bytes, so an overlong or stray byte sequence from a damaged file would
        overrun its buffer: every sequence is checked here first, and a malformed
        one becomes U+FFFD. A leading byte-order mark is dropped; the text ends at
        the first zero byte. */
    static juce::String decode (const void* data, size_t numBytes);

    /** True when every byte sequence is well-formed UTF-8 (no overlong form, no
        surrogate, nothing above U+10FFFF, nothing cut short): the bytes are then
        safe to hand to JUCE's UTF-8 strings as they are. Zero bytes count as
        characters here. */
    static bool isValid (const void* data, size_t numBytes);
};

} // namespace cvb
