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
/** XML 1.0 forbids most control characters, U+FFFE, U+FFFF and lone surrogates
    even as character references, yet JUCE's writer puts them into text and
    attributes as "&#7;". Before expat sees the text, each such reference becomes
    a stand-in, standInBase + the character's code, in a private-use plane, and
    the builder turns the stand-ins back.

    A text (a preset's name, say) may already hold one of those private-use
    characters. So that no text reads back as another, every stand-in that is in the document
    itself, and the escape character, gets the escape character in front; the
    builder drops the escape and keeps the character after it as it is. The
    escape is standInBase itself, which stands in for nothing (a reference to
    character 0 is refused). Files keep the format JUCE's writer gives them: only
    the reading side maps. */
constexpr juce::juce_wchar standInBase = 0xf0000;
constexpr juce::juce_wchar escapeChar = standInBase;

bool isForbiddenReference (juce::uint32 c) noexcept
{
    return (c > 0 && c < 32 && c != '\t' && c != '\n' && c != '\r')
        || (c >= 0xd800 && c <= 0xdfff) || c == 0xfffe || c == 0xffff;
}

bool isStandIn (juce::uint32 c) noexcept
{
    return c > standInBase && c < standInBase + 0x10000 && isForbiddenReference (c - standInBase);
}

/** Characters that carry the escape in front of them. */
bool needsEscape (juce::uint32 c) noexcept
{
    return c == escapeChar || isStandIn (c);
}

void appendUtf8 (std::string& out, juce::juce_wchar c)
{
    char bytes[8] = {};
    juce::CharPointer_UTF8 (bytes).write (c);
    out += bytes;
}

/** The code point of the four-byte UTF-8 sequence at i (every stand-in and the
    escape have one); 0 when there is none there. */
juce::uint32 fourByteCharAt (const std::string& utf8, size_t i) noexcept
{
    const auto byte = [&] (size_t k) { return (juce::uint32) (unsigned char) utf8[i + k]; };

    if (i + 3 >= utf8.size() || (byte (0) & 0xf8) != 0xf0)
        return 0;

    for (size_t k = 1; k < 4; ++k)
        if ((byte (k) & 0xc0) != 0x80)
            return 0;

    return ((byte (0) & 0x07) << 18) | ((byte (1) & 0x3f) << 12) | ((byte (2) & 0x3f) << 6) | (byte (3) & 0x3f);
}

/** The reference a tab, line feed or carriage return written as it is inside an
    attribute value becomes: XML reads each as a space (a CR LF pair as one), JUCE's
    reader keeps it. */
const char* whiteSpaceReference (char c) noexcept
{
    switch (c)
    {
        case '\t': return "&#9;";
        case '\n': return "&#10;";
        case '\r': return "&#13;";
        default:   return nullptr;
    }
}

/** Rewrites the text for expat as described above, and white space inside
    attribute values as whiteSpaceReference gives it; true when a stand-in or
    escape was written (the builder must then turn them back). References mean
    nothing inside comments, processing instructions and CDATA sections, so
    those are copied as they are, apart from the escapes that literal stand-ins
    in CDATA need. */
bool mapStandIns (std::string& utf8)
{
    // Every stand-in and the escape start with the byte 0xf3; white space can be
    // in an attribute value only where a line or a tab is.
    if (utf8.find ("&#") == std::string::npos && utf8.find ('\xf3') == std::string::npos
        && utf8.find_first_of ("\t\n\r") == std::string::npos)
        return false;

    std::string out;
    out.reserve (utf8.size() + 64);
    bool changed = false;
    size_t i = 0;

    // Copies one byte, or one literal stand-in with its escape when escapes is set.
    const auto copyOne = [&] (bool escapes)
    {
        if (escapes && needsEscape (fourByteCharAt (utf8, i)))
        {
            appendUtf8 (out, escapeChar);
            out.append (utf8, i, 4);
            i += 4;
            changed = true;
            return;
        }

        out += utf8[i++];
    };

    // Copies a construct from its opening through its closing text (or to the end).
    const auto copySection = [&] (size_t openingLength, const char* closing, bool escapes)
    {
        out.append (utf8, i, openingLength);
        i += openingLength;
        const auto end = utf8.find (closing, i);
        const auto stop = end == std::string::npos ? utf8.size() : end + std::strlen (closing);
        while (i < stop)
            copyOne (escapes);
    };

    // Inside markup other than a comment, a processing instruction or CDATA (a tag
    // or a declaration, whose quoted literals may hold '>'), whether it is a tag
    // with attributes, and the quote of the value being read (0 between values).
    bool inTag = false, hasAttributes = false;
    char quote = 0;

    while (i < utf8.size())
    {
        const auto byte = utf8[i];

        if (inTag)
        {
            if (quote == 0 && (byte == '"' || byte == '\''))
                quote = byte;
            else if (quote == 0 && byte == '>')
                inTag = false;
            else if (byte == quote)
                quote = 0;
            else if (const auto* reference = quote != 0 && hasAttributes ? whiteSpaceReference (byte) : nullptr)
            {
                out += reference;
                ++i;
                continue;
            }
        }
        else if (byte == '<')
        {
            if (utf8.compare (i, 4, "<!--") == 0)
            {
                copySection (4, "-->", false);
                continue;
            }

            if (utf8.compare (i, 2, "<?") == 0)
            {
                copySection (2, "?>", false);
                continue;
            }

            if (utf8.compare (i, 9, "<![CDATA[") == 0)
            {
                copySection (9, "]]>", true);
                continue;
            }

            inTag = true;
            hasAttributes = utf8.compare (i, 2, "</") != 0 && utf8.compare (i, 2, "<!") != 0;
        }

        if (utf8.compare (i, 2, "&#") == 0)
        {
            size_t j = i + 2;
            const bool hex = j < utf8.size() && utf8[j] == 'x';
            if (hex)
                ++j;

            // Any number of digits (leading zeros included); the value stops growing
            // past the last code point, so it cannot overflow.
            juce::uint32 value = 0;
            const auto firstDigit = j;
            for (; j < utf8.size(); ++j)
            {
                const auto c = (juce::juce_wchar) (unsigned char) utf8[j];
                const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue (c)
                                       : (c >= '0' && c <= '9' ? (int) (c - '0') : -1);
                if (digit < 0)
                    break;
                value = juce::jmin (value * (hex ? 16u : 10u) + (juce::uint32) digit, (juce::uint32) 0x110000);
            }

            if (j > firstDigit && j < utf8.size() && utf8[j] == ';')
            {
                if (isForbiddenReference (value))
                {
                    appendUtf8 (out, standInBase + (juce::juce_wchar) value);
                    i = j + 1;
                    changed = true;
                    continue;
                }

                if (needsEscape (value))
                {
                    appendUtf8 (out, escapeChar);
                    out.append (utf8, i, j + 1 - i);
                    i = j + 1;
                    changed = true;
                    continue;
                }
            }
        }

        copyOne (true);
    }

    utf8.swap (out);
    return changed;
}

/** Turns stand-ins back into the characters they stand for and drops escapes. */
juce::String restoreStandIns (const juce::String& text)
{
    if (std::strchr (text.toRawUTF8(), '\xf3') == nullptr)
        return text;

    juce::String out;
    out.preallocateBytes (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        auto c = p.getAndAdvance();

        if (c == escapeChar && ! p.isEmpty())
            c = p.getAndAdvance();
        else if (isStandIn ((juce::uint32) c))
            c -= standInBase;

        out += c;
    }

    return out;
}

//==============================================================================
/** Turns expat's events into a juce::XmlElement tree without recursion. */
class TreeBuilder
{
public:
    explicit TreeBuilder (bool mappedStandIns) : restoreStandInChars (mappedStandIns) {}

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
        auto text = juce::String::fromUTF8 (utf8, (int) numBytes);
        return restoreStandInChars ? restoreStandIns (text) : text;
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

    const bool restoreStandInChars;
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

} // namespace

std::unique_ptr<juce::XmlElement> XmlText::parse (const juce::String& text, bool logRefusal)
{
    juce::String reason;
    auto root = parse (text, reason);

    if (root == nullptr && logRefusal)
        juce::Logger::writeToLog ("Refused XML: " + reason);

    return root;
}

std::unique_ptr<juce::XmlElement> XmlText::parse (const juce::String& text, juce::String& reason)
{
    reason.clear();

    if (text.isEmpty())
    {
        reason = "the text is empty";
        return nullptr;
    }

    const auto numBytes = text.getNumBytesAsUTF8();
    if (numBytes > maxBytes)
    {
        reason = "the text is " + juce::String ((juce::int64) numBytes) + " bytes long, more than "
               + juce::String ((juce::int64) maxBytes);
        return nullptr;
    }

    std::string utf8 (text.toRawUTF8(), numBytes);
    const auto mapped = mapStandIns (utf8);

    TreeBuilder builder (mapped);
    auto root = builder.build (utf8);

    if (root == nullptr)
        reason = builder.reason;

    return root;
}

juce::String XmlText::toSingleLine (const juce::XmlElement& element)
{
    std::string out;
    appendSingleLine (out, element);
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

const juce::XmlElement* XmlText::firstChildElement (const juce::XmlElement& parent)
{
    for (auto* child : parent.getChildIterator())
        if (! child->isTextElement())
            return child;

    return nullptr;
}

} // namespace cvb
