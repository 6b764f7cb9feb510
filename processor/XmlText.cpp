#include "processor/XmlText.h"

#include <algorithm>

namespace cvb
{

namespace
{
/** A character of an element or attribute name, as JUCE's XML reader takes it. */
bool isXmlNameChar (juce::juce_wchar c) noexcept
{
    if (c < 160)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == ':' || c == '.';

    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

/** The length of the entity at p (which points at '&'), '&' and ';' included: one
    of the five predefined entities or a decimal or hexadecimal character
    reference of the form the XML writer makes. 0 for anything else, whose extent
    the reader judges in ways that are not worth following. */
int entityLength (juce::String::CharPointerType p) noexcept
{
    ++p;

    for (auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
    {
        const auto n = (int) std::strlen (name);
        if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), n) == 0)
            return 1 + n;
    }

    if (*p != '#')
        return 0;

    ++p;
    const bool hex = *p == 'x' || *p == 'X';
    if (hex)
        ++p;

    int digits = 0;
    for (; *p != ';'; ++p, ++digits)
        if (hex ? juce::CharacterFunctions::getHexDigitValue (*p) < 0 : ! juce::CharacterFunctions::isDigit (*p))
            return 0;

    if (digits == 0 || digits > (hex ? 8 : 12))
        return 0;

    return (hex ? 3 : 2) + digits + 1;
}

/** Skips white space, comments and processing instructions the way the XML
    reader does between the parts of a tag; false when the text ends. */
bool skipXmlWhiteSpace (juce::String::CharPointerType& p) noexcept
{
    for (;;)
    {
        p.incrementToEndOfWhitespace();

        if (p.isEmpty())
            return false;

        if (*p == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-')
        {
            p += 4;
            const auto end = p.indexOf (juce::CharPointer_ASCII ("-->"));
            if (end < 0)
                return false;
            p += end + 3;
            continue;
        }

        if (*p == '<' && p[1] == '?')
        {
            p += 2;
            const auto end = p.indexOf (juce::CharPointer_ASCII ("?>"));
            if (end < 0)
                return false;
            p += end + 2;
            continue;
        }

        return true;
    }
}

/** How deep JUCE's recursive XML reader would nest elements reading text: an
    upper bound, found by following its reading of tags, quoted values, comments
    and CDATA, so that a "/>" in text or inside a value cannot pass for the end of
    an element. -1 for text the reader cannot be trusted with: an entity other
    than the predefined ones and plain character references (the reader may skip
    any distance over those), or a processing instruction inside an element. */
int estimateXmlDepth (const juce::String& text)
{
    int depth = 0, deepest = 0;
    auto p = text.getCharPointer();

    auto open = [&] { deepest = std::max (deepest, ++depth); };
    auto close = [&] { depth = std::max (0, depth - 1); };
    auto skipPast = [&p] (const char* end)
    {
        const auto found = p.indexOf (juce::CharPointer_ASCII (end));
        if (found < 0)
            return false;
        p += found + (int) std::strlen (end);
        return true;
    };

    while (! p.isEmpty())
    {
        if (*p == '&')
        {
            const auto n = entityLength (p);
            if (n == 0)
                return -1;
            p += n;
            continue;
        }

        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (p[1] == '/')
        {
            close();
            if (! skipPast (">"))
                break;
            continue;
        }

        if (p[1] == '?')
        {
            // Inside an element, a processing instruction followed by text sends
            // the reader round the same characters for ever.
            if (depth > 0)
                return -1;

            p += 2;
            if (! skipPast ("?>"))
                break;
            continue;
        }

        if (p[1] == '!' && p[2] == '-' && p[3] == '-')
        {
            p += 4;
            if (! skipPast ("-->"))
                break;
            continue;
        }

        if (p.compareUpTo (juce::CharPointer_ASCII ("<![CDATA["), 9) == 0)
        {
            p += 9;
            if (! skipPast ("]]>"))
                break;
            continue;
        }

        // An element begins (or something the reader refuses; counting it costs nothing).
        open();
        ++p;
        if (! isXmlNameChar (*p) && ! skipXmlWhiteSpace (p))
            return deepest;
        while (isXmlNameChar (*p))
            ++p;

        // Its attributes, as the reader takes them; anything it does not expect
        // ends the element there, without children.
        for (;;)
        {
            if (! skipXmlWhiteSpace (p))
                return deepest;

            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                close();
                break;
            }

            if (*p == '>')
            {
                ++p;
                break;
            }

            if (! isXmlNameChar (*p))
            {
                close();
                break;
            }

            while (isXmlNameChar (*p))
                ++p;

            if (! skipXmlWhiteSpace (p))
                return deepest;

            if (*p != '=')
            {
                ++p;
                close();
                break;
            }

            ++p;
            if (! skipXmlWhiteSpace (p))
                return deepest;

            const auto quote = *p;
            if (quote != '"' && quote != '\'')
            {
                close();
                break;
            }

            for (++p;; )
            {
                if (p.isEmpty())
                    return deepest;

                if (*p == quote)
                {
                    ++p;
                    break;
                }

                if (*p == '&')
                {
                    const auto n = entityLength (p);
                    if (n == 0)
                        return -1;
                    p += n;
                    continue;
                }

                ++p;
            }
        }
    }

    return deepest;
}
} // namespace

std::unique_ptr<juce::XmlElement> XmlText::parse (const juce::String& text)
{
    if (text.isEmpty())
        return nullptr;

    const auto depth = estimateXmlDepth (text);

    if (depth < 0)
    {
        juce::Logger::writeToLog ("Refused XML with an unknown entity or a processing instruction inside an element");
        return nullptr;
    }

    if (depth > maxDepth)
    {
        juce::Logger::writeToLog ("Refused XML nested deeper than " + juce::String (maxDepth) + " levels");
        return nullptr;
    }

    juce::XmlDocument document (text);
    auto element = document.getDocumentElement();

    if (element == nullptr)
        juce::Logger::writeToLog ("Unable to parse XML: " + document.getLastParseError());

    return element;
}

} // namespace cvb
