#include "processor/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

TEST (Utf8Text, KeepsValidSequencesAndReplacesEachMalformedByte)
{
    const std::string fffd = "\xef\xbf\xbd";

    struct Case
    {
        const char* name;
        std::string in;
        std::string out;
    };

    const Case cases[] = {
        { "ascii", "plain", "plain" },
        { "two to four byte sequences", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8" },
        { "overlong zero", "a\xc0\x80z", "a" + fffd + fffd + "z" },
        { "stray continuation", "\x80x", fffd + "x" },
        { "surrogate", "\xed\xa0\x80", fffd + fffd + fffd },
        { "above the last code point", "\xf4\x90\x80\x80", fffd + fffd + fffd + fffd },
        { "cut short at the end", "ok\xe2\x82", "ok" + fffd + fffd },
        { "ends at the first zero", std::string ("ab\0cd", 5), "ab" },
        { "byte-order mark dropped at the start only", "\xef\xbb\xbfx\xef\xbb\xbf", "x\xef\xbb\xbf" },
        { "empty", "", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (cvb::Utf8Text::decode (c.in.data(), c.in.size()).toStdString(), c.out) << c.name;

    EXPECT_TRUE (cvb::Utf8Text::decode (nullptr, 4).isEmpty());
}
