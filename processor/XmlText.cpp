#include "processor/XmlText.h"

#include <expat.h>

#include <cstring>
#include <string>
#include <vector>

namespace cvb
{

namespace
{
//==============================================================================
/** XML 1.0 forbids most control characters, U+FFFE and U+FFFF even as character
    references, yet JUCE's writer puts them into text and attributes as "&#7;" or
    "&#65534;". Before expat sees the text, each such reference becomes a stand-in
    from a private-use block, and the builder turns it back, so that what the
    program wrote reads back the same. A character of that block that is data of
    its own, written out or as a reference, gets a marker in front of it and reads
    back as itself. References inside comments, processing instructions and CDATA
    sections are not references and stay as they are. */
constexpr juce::juce_wchar marker = 0xf0000;
constexpr juce::juce_wchar lastStandIn = marker + 33; // controls 1-31, U+FFFE, U+FFFF

bool isForbiddenControl (juce::juce_wchar c) noexcept
{
    return c > 0 && c < 32 && c != '\t' && c != '\n' && c != '\r';
}

/** The stand-in of a character that no reference may name, or 0 for one it may. */
juce::juce_wchar standInFor (juce::juce_wchar c) noexcept
{
    if (isForbiddenControl (c))
        return marker + c;

    if (c == 0xfffe || c == 0xffff)
        return marker + 32 + (c - 0xfffe);

    return 0;
}

juce::juce_wchar originalOf (juce::juce_wchar standIn) noexcept
{
    const auto index = standIn - marker;
    return index < 32 ? index : 0xfffe + (index - 32);
}

bool isInBlock (juce::juce_wchar c) noexcept
{
    return c >= marker && c <= lastStandIn;
}

void appendUtf8 (std::string& out, juce::juce_wchar c)
{
    char bytes[8] = {};
    juce::CharPointer_UTF8 (bytes).write (c);
    out += bytes;
}

/** The block character whose UTF-8 (F3 B0 80 80 to F3 B0 80 A1) starts at i, or 0. */
juce::juce_wchar blockCharacterAt (const char* utf8, size_t numBytes, size_t i) noexcept
{
    const auto* b = reinterpret_cast<const unsigned char*> (utf8);

    if (i + 3 < numBytes && b[i] == 0xf3 && b[i + 1] == 0xb0 && b[i + 2] == 0x80 && b[i + 3] >= 0x80 && b[i + 3] <= 0xa1)
        return marker + (juce::juce_wchar) (b[i + 3] - 0x80);

    return 0;
}

/** The end of a comment, processing instruction or CDATA section that starts at i
    (just past its closing characters, or the end of the text), or i when none does. */
size_t endOfUnparsedSection (const std::string& utf8, size_t i)
{
    static constexpr const char* sections[][2] = { { "<!--", "-->" }, { "<?", "?>" }, { "<![CDATA[", "]]>" } };

    for (const auto& s : sections)
    {
        if (utf8.compare (i, std::strlen (s[0]), s[0]) == 0)
        {
            const auto end = utf8.find (s[1], i + std::strlen (s[0]));
            return end == std::string::npos ? utf8.size() : end + std::strlen (s[1]);
        }
    }

    return i;
}

/** The value of a character reference "&#N;" or "&#xN;" at i and the index past its
    ';', or false when none stands there. Eight digits at most, so the value always
    fits (unsigned: no overflow); JUCE's writer writes seven at most. */
bool readReference (const std::string& utf8, size_t i, juce::uint32& value, size_t& end)
{
    if (utf8.compare (i, 2, "&#") != 0)
        return false;

    size_t j = i + 2;
    const bool hex = j < utf8.size() && utf8[j] == 'x';
    if (hex)
        ++j;

    value = 0;
    const auto firstDigit = j;
    for (; j < utf8.size() && j - firstDigit < 8; ++j)
    {
        const auto c = (juce::juce_wchar) (unsigned char) utf8[j];
        const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue (c)
                               : (c >= '0' && c <= '9' ? (int) (c - '0') : -1);
        if (digit < 0)
            break;
        value = value * (hex ? 16u : 10u) + (juce::uint32) digit;
    }

    end = j + 1;
    return j > firstDigit && j < utf8.size() && utf8[j] == ';';
}

/** Puts in the stand-ins and markers; true when anything changed. */
bool insertStandIns (std::string& utf8)
{
    if (utf8.find ("&#") == std::string::npos && utf8.find ("\xf3\xb0\x80") == std::string::npos)
        return false;

    std::string out;
    out.reserve (utf8.size());
    bool changed = false;

    const auto copyMarkingBlockCharacters = [&] (size_t from, size_t to)
    {
        for (auto k = from; k < to; ++k)
        {
            if (blockCharacterAt (utf8.data(), utf8.size(), k) != 0)
            {
                appendUtf8 (out, marker);
                changed = true;
            }
            out += utf8[k];
        }
    };

    for (size_t i = 0; i < utf8.size();)
    {
        if (const auto sectionEnd = endOfUnparsedSection (utf8, i); sectionEnd != i)
        {
            copyMarkingBlockCharacters (i, sectionEnd);
            i = sectionEnd;
            continue;
        }

        juce::uint32 value = 0;
        size_t end = 0;

        if (readReference (utf8, i, value, end))
        {
            const auto c = (juce::juce_wchar) value;

            if (const auto standIn = standInFor (c); standIn != 0)
            {
                appendUtf8 (out, standIn);
                changed = true;
                i = end;
                continue;
            }

            if (isInBlock (c))
            {
                appendUtf8 (out, marker);
                appendUtf8 (out, c);
                changed = true;
                i = end;
                continue;
            }
        }

        copyMarkingBlockCharacters (i, i + 1);
        ++i;
    }

    utf8.swap (out);
    return changed;
}

/** Turns the stand-ins back into their characters and drops the markers. */
std::string removeStandIns (const char* utf8, size_t numBytes)
{
    std::string out;
    out.reserve (numBytes);

    for (size_t i = 0; i < numBytes;)
    {
        const auto c = blockCharacterAt (utf8, numBytes, i);

        if (c == marker && blockCharacterAt (utf8, numBytes, i + 4) != 0)
        {
            out.append (utf8 + i + 4, 4);
            i += 8;
        }
        else if (c != 0 && c != marker)
        {
            appendUtf8 (out, originalOf (c));
            i += 4;
        }
        else
        {
            out += utf8[i++];
        }
    }

    return out;
}

//==============================================================================
/** Turns expat's events into a juce::XmlElement tree without recursion. */
class TreeBuilder
{
public:
    explicit TreeBuilder (bool hasStandIns) : removeStandInsFromText (hasStandIns) {}

    /** After a refusal, elements still open own what was read of them. */
    ~TreeBuilder()
    {
        while (! open.empty())
            closeInnermost();
    }

    /** Parses the whole text in one call (no partial tokens for expat to scan
        again); the tree, or null with the reason set. */
    std::unique_ptr<juce::XmlElement> build (const std::string& utf8)
    {
        auto* parser = XML_ParserCreate ("UTF-8");
        if (parser == nullptr)
        {
            reason = "the parser could not be made";
            return nullptr;
        }

        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, startElement, endElement);
        XML_SetCharacterDataHandler (parser, characters);
        XML_SetCdataSectionHandler (parser, startCdata, endCdata);
        XML_SetStartDoctypeDeclHandler (parser, startDoctype);
        XML_SetEntityDeclHandler (parser, entityDeclared);
        XML_SetSkippedEntityHandler (parser, entitySkipped);
        XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);

        current = parser;
        const auto status = XML_Parse (parser, utf8.data(), (int) utf8.size(), XML_TRUE);

        if (status != XML_STATUS_OK && reason.isEmpty())
            reason = juce::String (XML_ErrorString (XML_GetErrorCode (parser))) + " at line "
                   + juce::String ((juce::int64) XML_GetCurrentLineNumber (parser));

        XML_ParserFree (parser);
        current = nullptr;

        if (reason.isEmpty() && root == nullptr)
            reason = "no element";

        return reason.isEmpty() ? std::move (root) : nullptr;
    }

    juce::String reason;

private:
    struct Open
    {
        juce::XmlElement* element;
        std::vector<juce::XmlElement*> children; // given to the element when it closes: prepending is O(1)
    };

    void refuse (const juce::String& why)
    {
        if (reason.isEmpty())
            reason = why;
        XML_StopParser (current, XML_FALSE);
    }

    juce::String fromUtf8 (const char* utf8, size_t numBytes) const
    {
        if (! removeStandInsFromText)
            return juce::String::fromUTF8 (utf8, (int) numBytes);

        const auto restored = removeStandIns (utf8, numBytes);
        return juce::String::fromUTF8 (restored.data(), (int) restored.size());
    }

    void addChild (juce::XmlElement* child)
    {
        if (open.empty())
            delete child;
        else
            open.back().children.push_back (child);
    }

    void closeInnermost()
    {
        auto& closing = open.back();
        for (auto it = closing.children.rbegin(); it != closing.children.rend(); ++it)
            closing.element->prependChildElement (*it);

        open.pop_back();
    }

    /** Ends the text run so far; like JUCE's reader, a run of white space only is dropped. */
    void flushText()
    {
        if (pendingText.empty())
            return;

        auto text = fromUtf8 (pendingText.data(), pendingText.size());
        pendingText.clear();

        if (text.containsNonWhitespaceChars())
            addChild (juce::XmlElement::createTextElement (text));
    }

    void onStartElement (const XML_Char* name, const XML_Char** attributes)
    {
        flushText();

        if ((int) open.size() >= XmlText::maxDepth)
            return refuse ("it nests deeper than " + juce::String (XmlText::maxDepth) + " levels");

        auto element = std::make_unique<juce::XmlElement> (fromUtf8 (name, std::strlen (name)));

        for (int i = 0; attributes[i] != nullptr; i += 2)
        {
            if (i / 2 >= XmlText::maxAttributes)
                return refuse ("an element has more than " + juce::String (XmlText::maxAttributes) + " attributes");

            element->setAttribute (fromUtf8 (attributes[i], std::strlen (attributes[i])),
                                   fromUtf8 (attributes[i + 1], std::strlen (attributes[i + 1])));
        }

        auto* raw = element.release();

        if (open.empty())
            root.reset (raw);
        else
            open.back().children.push_back (raw);

        open.push_back ({ raw, {} });
    }

    void onEndElement()
    {
        flushText();

        if (! open.empty())
            closeInnermost();
    }

    static void XMLCALL startElement (void* self, const XML_Char* name, const XML_Char** attributes)
    {
        static_cast<TreeBuilder*> (self)->onStartElement (name, attributes);
    }

    static void XMLCALL endElement (void* self, const XML_Char*)
    {
        static_cast<TreeBuilder*> (self)->onEndElement();
    }

    static void XMLCALL characters (void* self, const XML_Char* text, int length)
    {
        auto& builder = *static_cast<TreeBuilder*> (self);
        (builder.inCdata ? builder.cdataText : builder.pendingText).append (text, (size_t) length);
    }

    static void XMLCALL startCdata (void* self)
    {
        auto& builder = *static_cast<TreeBuilder*> (self);
        builder.flushText();
        builder.inCdata = true;
    }

    /** A CDATA section is a text element of its own, even when empty, as in JUCE's reader. */
    static void XMLCALL endCdata (void* self)
    {
        auto& builder = *static_cast<TreeBuilder*> (self);
        builder.addChild (juce::XmlElement::createTextElement (builder.fromUtf8 (builder.cdataText.data(), builder.cdataText.size())));
        builder.cdataText.clear();
        builder.inCdata = false;
    }

    /** Declarations in a document type could define entities or attribute defaults,
        which nothing of ours writes: a document that has any is refused. */
    static void XMLCALL startDoctype (void* self, const XML_Char*, const XML_Char*, const XML_Char*, int hasInternalSubset)
    {
        if (hasInternalSubset != 0)
            static_cast<TreeBuilder*> (self)->refuse ("its document type declares something");
    }

    static void XMLCALL entityDeclared (void* self, const XML_Char*, int, const XML_Char*, int,
                                        const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        static_cast<TreeBuilder*> (self)->refuse ("it declares an entity");
    }

    static void XMLCALL entitySkipped (void* self, const XML_Char* name, int)
    {
        static_cast<TreeBuilder*> (self)->refuse ("it refers to the unknown entity " + juce::String::fromUTF8 (name));
    }

    const bool removeStandInsFromText;
    XML_Parser current = nullptr;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<Open> open;
    std::string pendingText, cdataText;
    bool inCdata = false;
};

//==============================================================================
/** The characters JUCE's writer writes as they are; every other one it escapes. */
bool isWrittenAsIs (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || (c > 0 && c < 128 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr);
}

void appendEscaped (std::string& out, const juce::String& text, bool inAttribute)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (isWrittenAsIs (c))
        {
            out += (char) c;
            continue;
        }

        switch (c)
        {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '>': out += "&gt;"; break;
            case '<': out += "&lt;"; break;
            case '\n':
            case '\r':
                if (! inAttribute)
                {
                    out += (char) c;
                    break;
                }
                [[fallthrough]];
            default:
                out += "&#" + std::to_string ((juce::uint32) c) + ";";
                break;
        }
    }
}

void appendSingleLine (std::string& out, const juce::XmlElement& element)
{
    if (element.isTextElement())
        return appendEscaped (out, element.getText(), false);

    const auto tag = element.getTagName().toStdString();
    out += "<" + tag;

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        out += " " + element.getAttributeName (i).toStdString() + "=\"";
        appendEscaped (out, element.getAttributeValue (i), true);
        out += "\"";
    }

    if (element.getFirstChildElement() == nullptr)
    {
        out += "/>";
        return;
    }

    out += ">";
    for (auto* child : element.getChildIterator())
        appendSingleLine (out, *child);
    out += "</" + tag + ">";
}

std::unique_ptr<juce::XmlElement> refused (const juce::String& reason, bool log)
{
    if (log)
        juce::Logger::writeToLog ("Refused XML: " + reason);
    return nullptr;
}
} // namespace

std::unique_ptr<juce::XmlElement> XmlText::parse (const juce::String& text, bool logRefusal)
{
    if (text.isEmpty())
        return refused ("the text is empty", logRefusal);

    const auto numBytes = text.getNumBytesAsUTF8();
    if (numBytes > maxBytes)
        return refused ("the text is " + juce::String ((juce::int64) numBytes) + " bytes long, more than "
                        + juce::String ((juce::int64) maxBytes), logRefusal);

    std::string utf8 (text.toRawUTF8(), numBytes);
    TreeBuilder builder (insertStandIns (utf8));
    auto root = builder.build (utf8);

    if (root == nullptr)
        return refused (builder.reason, logRefusal);

    return root;
}

juce::String XmlText::toSingleLine (const juce::XmlElement& element)
{
    std::string out;
    appendSingleLine (out, element);
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

} // namespace cvb
