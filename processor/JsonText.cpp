/*
 * Turns JSON bytes into a juce::var by recursive descent in one forward pass. parse() checks the
 * encoding, then a Reader moves a single cursor through the text: readValue chooses a reader by
 * the next character, and objects and arrays call back into readValue for their contents. Failure
 * travels up as std::nullopt and the cursor is not put back, so one failed read ends the whole
 * parse. At the outermost call failure becomes a void var, which a caller cannot tell from a
 * parsed null.
 */
#include "processor/JsonText.h"

#include "processor/Utf8Text.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace cvb
{

namespace
{
/** One pass over well-formed UTF-8; every read checks the end, nothing relies on a
    terminating zero. */
class Reader
{
public:
    Reader (const char* start, const char* stop, int depthLimit) : pos (start), end (stop), maxDepth (depthLimit) {}

    std::optional<juce::var> document()
    {
        auto value = readValue (0);
        skipWhitespace();
        // Whatever follows the value must be white space: "1 2" is refused although the 1 was
        // read.
        if (! value || pos != end)
            return std::nullopt;
        return value;
    }

private:
    bool atEnd() const noexcept { return pos == end; }
    // The zero given at the end matches no case in readValue, so it lands in readNumber, which
    // finds no digit and fails.
    char peek() const noexcept { return atEnd() ? '\0' : *pos; }

    bool match (char c) noexcept
    {
        if (atEnd() || *pos != c)
            return false;
        ++pos;
        return true;
    }

    bool matchWord (const char* word) noexcept
    {
        // A mismatch leaves the cursor inside the word; that does no harm because the caller then
        // abandons the parse.
        for (auto* p = word; *p != 0; ++p)
            if (! match (*p))
                return false;
        return true;
    }

    void skipWhitespace() noexcept
    {
        while (! atEnd() && (*pos == ' ' || *pos == '\t' || *pos == '\n' || *pos == '\r'))
            ++pos;
    }

    std::optional<juce::var> readValue (int depth)
    {
        skipWhitespace();
        switch (peek())
        {
            // The depth passed in counts the containers already open. With maxDepth 2, "[[1]]" is
            // read, while the third bracket of "[[[1]]]" arrives with depth 2 and is refused
            // before any further recursion.
            case '{': return depth < maxDepth ? readObject (depth + 1) : std::nullopt;
            case '[': return depth < maxDepth ? readArray (depth + 1) : std::nullopt;
            case '"':
                if (auto s = readString())
                    return juce::var (*s);
                return std::nullopt;
            case 't': return matchWord ("true") ? std::optional<juce::var> (true) : std::nullopt;
            case 'f': return matchWord ("false") ? std::optional<juce::var> (false) : std::nullopt;
            // The void var is wrapped in an engaged optional, so a null counts as a value and not
            // as a failure.
            case 'n': return matchWord ("null") ? std::optional<juce::var> (juce::var()) : std::nullopt;
            default: return readNumber();
        }
    }

    std::optional<juce::var> readObject (int depth)
    {
        ++pos; // '{'
        auto* object = new juce::DynamicObject();
        // The var holds a reference to the object from here on, so each early return below
        // releases it, and the raw pointer stays valid as long as result does.
        juce::var result (object);

        skipWhitespace();
        if (match ('}'))
            return result;

        for (;;)
        {
            skipWhitespace();
            // A name is required after every comma, so a trailing comma as in {"a":1,} fails here
            // on the brace.
            const auto name = readString();
            // JUCE's identifiers cannot be empty.
            if (! name || name->isEmpty())
                return std::nullopt;

            skipWhitespace();
            if (! match (':'))
                return std::nullopt;

            auto value = readValue (depth);
            if (! value)
                return std::nullopt;
            object->setProperty (juce::Identifier (*name), *value);

            skipWhitespace();
            if (match ('}'))
                return result;
            if (! match (','))
                return std::nullopt;
        }
    }

    std::optional<juce::var> readArray (int depth)
    {
        ++pos; // '['
        juce::Array<juce::var> items;

        skipWhitespace();
        // A closing bracket without a value before it is accepted only here: "[]" passes, but in
        // "[1,]" the bracket reaches readValue and is refused.
        if (! match (']'))
        {
            for (;;)
            {
                auto value = readValue (depth);
                if (! value)
                    return std::nullopt;
                items.add (std::move (*value));

                skipWhitespace();
                if (match (']'))
                    break;
                if (! match (','))
                    return std::nullopt;
            }
        }
        return juce::var (std::move (items));
    }

    std::optional<uint32_t> readHex4()
    {
        // Checking for all four digits at once lets the loop advance without testing the end each
        // time.
        if (end - pos < 4)
            return std::nullopt;

        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *pos++);
            if (digit < 0)
                return std::nullopt;
            value = (value << 4) | (uint32_t) digit;
        }
        return value;
    }

    /** The code point of an escape after "\u", a surrogate pair joined. */
    std::optional<uint32_t> readUnicodeEscape()
    {
        const auto first = readHex4();
        // A low surrogate cannot come first; a high one must be followed directly by a second
        // escape holding a low one.
        if (! first || (*first >= 0xdc00 && *first <= 0xdfff))
            return std::nullopt;
        if (*first < 0xd800 || *first > 0xdbff)
            return first;

        if (! match ('\\') || ! match ('u'))
            return std::nullopt;
        const auto second = readHex4();
        if (! second || *second < 0xdc00 || *second > 0xdfff)
            return std::nullopt;
        // Each half carries ten bits: d83d and de00 give 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
        return 0x10000 + ((*first - 0xd800) << 10) + (*second - 0xdc00);
    }

    // The lead byte tells the length and each following byte carries six bits: 0xe9 becomes c3 a9.
    // The caller passes no lone surrogates and nothing above 0x10ffff, so neither is checked here.
    static void appendUtf8 (std::string& out, uint32_t c)
    {
        if (c < 0x80)
            out += (char) c;
        else if (c < 0x800)
            out += { (char) (0xc0 | (c >> 6)), (char) (0x80 | (c & 0x3f)) };
        else if (c < 0x10000)
            out += { (char) (0xe0 | (c >> 12)), (char) (0x80 | ((c >> 6) & 0x3f)), (char) (0x80 | (c & 0x3f)) };
        else
            out += { (char) (0xf0 | (c >> 18)), (char) (0x80 | ((c >> 12) & 0x3f)), (char) (0x80 | ((c >> 6) & 0x3f)),
                     (char) (0x80 | (c & 0x3f)) };
    }

    std::optional<juce::String> readString()
    {
        if (! match ('"'))
            return std::nullopt;

        // Gathered as bytes and converted once at the end, so a multi-byte character can be copied
        // one byte at a time.
        std::string text;
        for (;;)
        {
            if (atEnd())
                return std::nullopt;

            const auto c = (unsigned char) *pos++;
            if (c == '"')
                break;
            // JSON wants control characters escaped. The comparison relies on c being unsigned: as
            // a signed char, bytes from 0x80 up would be negative and refused too.
            if (c < 0x20)
                return std::nullopt;
            if (c != '\\')
            {
                text += (char) c; // the bytes are well-formed UTF-8 already
                continue;
            }

            if (atEnd())
                return std::nullopt;
            switch (*pos++)
            {
                case '"':  text += '"'; break;
                case '\\': text += '\\'; break;
                case '/':  text += '/'; break;
                case 'b':  text += '\b'; break;
                case 'f':  text += '\f'; break;
                case 'n':  text += '\n'; break;
                case 'r':  text += '\r'; break;
                case 't':  text += '\t'; break;
                case 'u':
                {
                    // A zero would end JUCE's string early.
                    const auto code = readUnicodeEscape();
                    if (! code || *code == 0)
                        return std::nullopt;
                    appendUtf8 (text, *code);
                    break;
                }
                default: return std::nullopt;
            }
        }
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    static bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    void skipDigits() noexcept
    {
        while (! atEnd() && isDigit (*pos))
            ++pos;
    }

    std::optional<juce::var> readNumber()
    {
        const auto* start = pos;
        // The sign is optional, so the result is ignored; start still points at it for the
        // conversions below.
        match ('-');

        // "0" or a digit run without a leading zero, then an optional fraction and exponent.
        if (match ('0')) {}
        else if (! atEnd() && isDigit (*pos))
            skipDigits();
        else
            return std::nullopt;

        // Digits after a leading zero stay unread: "01" gives 0 here, and the caller then refuses
        // the leftover 1.
        bool integral = true;
        if (match ('.'))
        {
            if (atEnd() || ! isDigit (*pos))
                return std::nullopt;
            skipDigits();
            integral = false;
        }
        if (match ('e') || match ('E'))
        {
            // A minus is tried only when there was no plus, so "1e+-5" fails at the digit test.
            if (! match ('+'))
                match ('-');
            if (atEnd() || ! isDigit (*pos))
                return std::nullopt;
            skipDigits();
            integral = false;
        }

        if (integral)
        {
            int64_t value = 0;
            // from_chars reports an integer that does not fit instead of overflowing;
            // 9223372036854775808 therefore falls through and is read as a double.
            if (std::from_chars (start, pos, value).ec == std::errc())
            {
                // 2147483647 stays an int, 2147483648 becomes an int64.
                if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                    return juce::var ((int) value);
                return juce::var ((juce::int64) value);
            }
        }

        double value = 0.0;
        const auto result = std::from_chars (start, pos, value).ec;

        // Too near zero for a double reads as zero, as common JSON readers read it;
        // too large is refused.
        if (result == std::errc::result_out_of_range && isBelowOne (start, pos))
            return juce::var (*start == '-' ? -0.0 : 0.0);

        if (result != std::errc())
            return std::nullopt;
        return juce::var (value);
    }

    /** Whether the magnitude of a well-formed JSON number is below 1: its first
        significant digit lies after the decimal point once the exponent is applied.
        Any number from_chars finds out of range is either below the smallest double
        or above the largest, so this tells the two apart. */
    static bool isBelowOne (const char* p, const char* numberEnd) noexcept
    {
        // The place of the first significant digit: 0 for the units, -1 for tenths.
        int64_t place = 0;
        bool found = false, fraction = false;

        if (*p == '-')
            ++p;

        for (; p != numberEnd && *p != 'e' && *p != 'E'; ++p)
        {
            if (*p == '.')
                fraction = true;
            else if (fraction && ! found)
            {
                // Each zero after the point moves the place down until a non-zero digit is found:
                // 0.05 ends at -2.
                --place;
                found = *p != '0';
            }
            else if (! fraction && (found || *p != '0'))
            {
                // Leading zeros do not count, and each digit after the first significant one moves
                // the place up: 250 ends at 2.
                place += found ? 1 : 0;
                found = true;
            }
        }

        // With zeros alone the value is zero whatever the exponent says.
        if (! found)
            return true;

        // The exponent, held well inside int64_t: past a few thousand its size no longer matters.
        int64_t exponent = 0;
        bool negative = false;

        if (p != numberEnd)
        {
            ++p;
            negative = *p == '-';
            if (*p == '-' || *p == '+')
                ++p;
            // The cap is applied after every digit, so the next step reaches at most 10000009.
            for (; p != numberEnd; ++p)
                exponent = juce::jmin (exponent * 10 + (*p - '0'), (int64_t) 1000000);
        }

        // For 250e-3 the sum is 2 - 3 = -1, so it is below one (0.25); for 0.05e2 it is -2 + 2 =
        // 0, so it is not (5).
        return place + (negative ? -exponent : exponent) < 0;
    }

    const char* pos;
    const char* const end;
    const int maxDepth;
};
} // namespace

juce::var JsonText::parse (const void* data, size_t numBytes, int maxDepth)
{
    // This check has to come before the Reader, whose readString copies bytes from 0x80 up without
    // looking at them.
    if (data == nullptr || ! Utf8Text::isValid (data, numBytes))
        return {};

    const auto* text = static_cast<const char*> (data);
    return Reader (text, text + numBytes, maxDepth).document().value_or (juce::var());
}

} // namespace cvb
