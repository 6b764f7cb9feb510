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
/** XML 1.0 forbids most control characters even as character references, yet
    JUCE's writer puts them into text and attributes as "&#7;". Before expat sees
    the text, each such reference becomes a character of a private-use block, and
    the builder turns those back, so what the program wrote reads back the same. */
constexpr juce::juce_wchar controlStandIn = 0xf0000;

bool isForbiddenControl (juce::juce_wchar c) noexcept
{
    return c > 0 && c < 32 && c != '\t' && c != '\n' && c != '\r';
}

/** Replaces "&#N;" and "&#xN;" naming a forbidden control character by its stand-in;
    true when anything was replaced. */
bool replaceControlReferences (std::string& utf8)
{
    if (utf8.find ("&#") == std::string::npos)
        return false;

    std::string out;
    out.reserve (utf8.size());
    bool replaced = false;

    for (size_t i = 0; i < utf8.size();)
    {
        if (utf8[i] == '&' && i + 1 < utf8.size() && utf8[i + 1] == '#')
        {
            size_t j = i + 2;
            const bool hex = j < utf8.size() && utf8[j] == 'x';
            if (hex)
                ++j;

            // Eight digits at most, so the value always fits (unsigned: no overflow).
            juce::uint32 value = 0;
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

            if (j > firstDigit && j < utf8.size() && utf8[j] == ';' && value < 32
                && isForbiddenControl ((juce::juce_wchar) value))
            {
                out += juce::String::charToString (controlStandIn + (juce::juce_wchar) value).toStdString();
                i = j + 1;
                replaced = true;
                continue;
            }
        }

        out += utf8[i++];
    }

    utf8.swap (out);
    return replaced;
}

juce::String restoreControls (juce::String text)
{
    for (juce::juce_wchar c = 1; c < 32; ++c)
        if (isForbiddenControl (c))
            text = text.replace (juce::String::charToString (controlStandIn + c), juce::String::charToString (c));

    return text;
}

//==============================================================================
/** Turns expat's events into a juce::XmlElement tree without recursion. */
class TreeBuilder
{
public:
    explicit TreeBuilder (bool mapControls) : restoreControlChars (mapControls) {}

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
        return restoreControlChars ? restoreControls (text) : text;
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

    const bool restoreControlChars;
    XML_Parser current = nullptr;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<Open> open;
    std::string pendingText, cdataText;
    bool inCdata = false;
};

std::unique_ptr<juce::XmlElement> refused (const juce::String& reason)
{
    juce::Logger::writeToLog ("Refused XML: " + reason);
    return nullptr;
}
} // namespace

std::unique_ptr<juce::XmlElement> XmlText::parse (const juce::String& text)
{
    if (text.isEmpty())
        return refused ("the text is empty");

    const auto numBytes = text.getNumBytesAsUTF8();
    if (numBytes > maxBytes)
        return refused ("the text is " + juce::String ((juce::int64) numBytes) + " bytes long, more than "
                        + juce::String ((juce::int64) maxBytes));

    std::string utf8 (text.toRawUTF8(), numBytes);
    const auto mapped = replaceControlReferences (utf8);

    TreeBuilder builder (mapped);
    auto root = builder.build (utf8);

    if (root == nullptr)
        return refused (builder.reason);

    return root;
}

} // namespace cvb
