#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace cvb
{

/** JSON text that came from outside (the update check's reply).

    JUCE's own reader never sees such text: it recurses once per level of nesting,
    also takes single-quoted strings (so a guard that counts brackets cannot see
    what it will read), and lets long integers overflow. This reader takes RFC 8259
    JSON and nothing more, from UTF-8 bytes, and its recursion ends at maxDepth. */
struct JsonText
{
    /** The value the bytes hold: objects as juce::DynamicObject, arrays, strings,
        numbers (int, then int64, then double), true, false and null (void).

        Void as well for anything refused: bytes that are not well-formed UTF-8
        (cvb::Utf8Text::isValid), text that is not one JSON value with optional
        white space around it, arrays and objects nested deeper than maxDepth, an
        empty member name, a string holding U+0000 or an unpaired surrogate, and
        a number too large for a double. A number too near zero for a double reads
        as zero (with its sign), as in common JSON readers. Of two members with one name the
        later wins, as with JUCE's reader. */
    static juce::var parse (const void* data, size_t numBytes, int maxDepth);
};

} // namespace cvb
