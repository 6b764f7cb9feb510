/*
 * Runs one table of byte strings through both the decoder and the validity check, so the text that
 * comes out and the verdict on the input are pinned together.
 */
#include "processor/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

TEST (Utf8Text, KeepsValidSequencesAndReplacesOrRefusesEachMalformedByte)
{
    const std::string fffd = "\xef\xbf\xbd";

    struct Case
    {
        const char* name;
        std::string in;
        std::string out;
        bool valid;
    };

    // A sequence that is wrong as a whole costs one replacement character per byte: three for the
    // surrogate, two for the one cut short. Ending at a zero or dropping a leading byte-order mark
    // still counts as valid.
    const Case cases[] = {
        { "ascii", "plain", "plain", true },
        { "two to four byte sequences", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8", true },
        { "overlong zero", "a\xc0\x80z", "a" + fffd + fffd + "z", false },
        { "stray continuation", "\x80x", fffd + "x", false },
        { "lead byte 0xff", "{\xff", "{" + fffd, false },
        { "Latin-1 ending in e acute", "caf\xe9", "caf" + fffd, false },
        { "surrogate", "\xed\xa0\x80", fffd + fffd + fffd, false },
        { "above the last code point", "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd, false },
        { "cut short at the end", "ok\xe2\x82", "ok" + fffd + fffd, false },
        { "ends at the first zero", std::string ("ab\0cd", 5), "ab", true },
        { "byte-order mark dropped at the start only", "\xef\xbb\xbfx\xef\xbb\xbf", "x\xef\xbb\xbf", true },
        { "empty", "", "", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (cvb::Utf8Text::decode (c.in.data(), c.in.size()).toStdString(), c.out);
        EXPECT_EQ (cvb::Utf8Text::isValid (c.in.data(), c.in.size()), c.valid);
    }

    // A null pointer decodes to empty text but is not valid, unlike the empty string in the table.
    EXPECT_TRUE (cvb::Utf8Text::decode (nullptr, 4).isEmpty());
    EXPECT_FALSE (cvb::Utf8Text::isValid (nullptr, 4));
}
