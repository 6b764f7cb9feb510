/*
 * Checks a strict JSON reader in three ways: against JUCE's own reader on well-formed text,
 * against a list of malformed texts, and on numbers too small for a double. A refused text comes
 * back as a void var, which is the failure signal the tests look for. Every call goes through one
 * helper with a fixed nesting limit, so the tests can place text exactly at that limit or one
 * level past it.
 */
#include "processor/JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
constexpr int depthLimit = 32;

// Pointer and length are passed on, so a zero byte inside the text reaches the reader instead of
// ending the text.
juce::var parse (const std::string& text)
{
    return cvb::JsonText::parse (text.data(), text.size(), depthLimit);
}

// Gives balanced empty arrays, for example "[[]]" for 2 levels.
std::string nested (int levels)
{
    return std::string ((size_t) levels, '[') + std::string ((size_t) levels, ']');
}
} // namespace

// Well-formed text that JUCE's reader handles safely reads the same.
TEST (JsonText, ReadsStrictJsonAsJucesReaderDoes)
{
    // Some values are chosen for their edges: 2147483648 is one past a 32-bit int, and
    // -9007199254740993 has no exact double, so it must stay a 64-bit integer to print the same.
    // The last case puts 31 arrays inside one object, which makes 32 levels.
    const std::string cases[] = {
        R"({"Linux": {"version": "1.0.1", "url": "https://www.corvane.com/d", "notes": "a\nb", "size": "1234"}})",
        R"( { "a" : [ 1 , -2 , 0 , -0 , 2147483648 , -9007199254740993 , 1.5 , -0.25e-3 , 6E2 ] } )",
        "{\"s\": \"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u00e9 \\u20ac caf\xc3\xa9\"}",
        R"({"t": true, "f": false, "n": null, "o": {}, "e": [], "later": 1, "later": 2})",
        R"([[], [{}], "x"])",
        "{\"deep\": " + nested (depthLimit - 1) + "}",
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c);
        const auto ours = parse (c);
        // Without this check, two failed reads would compare as equal below.
        ASSERT_TRUE (ours.isObject() || ours.isArray());
        EXPECT_EQ (juce::JSON::toString (ours), juce::JSON::toString (juce::JSON::parse (juce::String::fromUTF8 (c.data(), (int) c.size()))));
    }

    // JUCE's reader would keep each half of a surrogate pair as an invalid character.
    EXPECT_EQ (parse (R"(["\ud83c\udfb8"])")[0].toString(), juce::String::fromUTF8 ("\xf0\x9f\x8e\xb8"));
    // The limit itself is still accepted; the next test refuses one level more.
    EXPECT_TRUE (parse (nested (depthLimit)).isArray());
}

TEST (JsonText, RefusesWhatIsNotStrictJson)
{
    const struct
    {
        const char* what;
        // A std::string keeps its length, which the zero byte case needs: built from the literal
        // alone it would stop after "{}". The long number with a negative exponent is 1e500 *
        // 1e-100 = 1e400, still beyond a double.
        std::string text;
    } cases[] = {
        { "single-quoted string hiding nesting", "['\"', " + std::string (60000, '[') },
        { "single-quoted string", "{\"a\": 'x'}" },
        { "one level too deep", nested (depthLimit + 1) },
        { "deep nesting", nested (100000) },
        { "lead byte 0xff", "{\xff" },
        { "Latin-1 ending in e acute", "{\"Linux\": {\"notes\": \"caf\xe9" },
        { "Latin-1 in a whole document", "{\"notes\": \"caf\xe9\"}" },
        { "overlong slash", "{\"a\": \"\xc0\xaf\"}" },
        { "byte-order mark", "\xef\xbb\xbf{}" },
        { "zero byte", std::string ("{}\0", 3) },
        { "escaped zero", R"({"a": "x\u0000y"})" },
        { "lone high surrogate", R"({"a": "\ud83c"})" },
        { "lone low surrogate", R"({"a": "\udfb8"})" },
        { "unknown escape", R"({"a": "\x41"})" },
        { "short unicode escape", R"({"a": "\u00e"})" },
        { "control character in a string", "{\"a\": \"x\ty\"}" },
        { "unterminated string", R"({"a": "x)" },
        { "empty member name", R"({"": 1})" },
        { "unquoted member name", "{a: 1}" },
        { "trailing comma", "[1, 2,]" },
        { "missing value", R"({"a": })" },
        { "text after the value", "{} {}" },
        { "lone minus", "[-" },
        { "minus without digits", "[-x]" },
        { "leading zero", "[01]" },
        { "bare fraction", "[.5]" },
        { "fraction without digits", "[1.]" },
        { "exponent without digits", "[1e]" },
        { "number beyond a double", "[1e400]" },
        { "number beyond a double with a negative exponent", "[1" + std::string (500, '0') + "e-100]" },
        { "NaN", "[NaN]" },
        { "comment", "{} // note" },
        { "truncated literal", "[tru]" },
        { "empty", "" },
        { "white space only", " \n" },
    };

    for (const auto& c : cases)
    {
        // The label is traced rather than the text, which may be 100000 characters long or not
        // valid UTF-8.
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (parse (c.text).isVoid());
    }
}

// A number too near zero for a double reads as zero, with its sign, as common
// JSON readers read it; the rest of the document is read as usual.
TEST (JsonText, NumbersTooNearZeroReadAsZero)
{
    // The smallest positive double is about 4.94e-324. 2e-324 is under half of that and rounds to
    // zero, while 5e-324 rounds to it. 0.00001e-320 is 1e-325, so the exponent alone does not
    // decide the result.
    const struct
    {
        const char* text;
        double expected;
    } cases[] = {
        { "1e-400", 0.0 },
        { "-1e-400", -0.0 },
        { "0.00001e-320", 0.0 },
        { "12345e-330", 0.0 },
        { "2e-324", 0.0 },
        { "1e-99999999999999999999", 0.0 },
        { "1e-310", 1e-310 },
        { "5e-324", 5e-324 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto document = parse (std::string ("{\"tiny\": ") + c.text + ", \"next\": 1}");
        ASSERT_TRUE (document.isObject());
        // The zero must stay a double, since an integer zero could not carry a sign.
        ASSERT_TRUE (document["tiny"].isDouble());
        EXPECT_EQ ((double) document["tiny"], c.expected);
        // -0.0 and 0.0 compare as equal, so the sign needs its own check.
        EXPECT_EQ (std::signbit ((double) document["tiny"]), std::signbit (c.expected));
        EXPECT_EQ ((int) document["next"], 1);
    }
}
