#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace cvb
{

/** XML text that came from outside (preset files, pasted presets, saved states,
    chain states, the settings file, the standalone application's properties).

    Such text is read by expat, a streaming, non-recursive parser made for
    untrusted input; a small builder turns its events into the juce::XmlElement
    tree the rest of the program uses. JUCE's own reader never sees outside text:
    it recurses per level, loops on some processing instructions and can read past
    the end of its string. Every refusal is logged here, once, with its reason. */
struct XmlText
{
    /** Elements nested deeper than this are refused. */
    static constexpr int maxDepth = 200;

    /** Text longer than this (UTF-8 bytes) is refused: twice the largest preset or
        state blob, and the properties file's own cap. */
    static constexpr size_t maxBytes = 16u * 1024u * 1024u;

    /** Attributes of one element beyond this are refused: juce::XmlElement looks
        each new attribute up among the earlier ones, so an element with very many
        would take quadratic time to build. Ours carry a few dozen at most. */
    static constexpr int maxAttributes = 512;

    /** Parses text into an element; null and one log line for text that is not
        well-formed XML, is longer than maxBytes, nests deeper than maxDepth, has an
        element with more than maxAttributes attributes, declares anything in a
        document type (entities above all), or refers to an unknown entity.

        The tree is the one JUCE's reader gives for the text it reads correctly:
        text runs that are all white space are dropped, each CDATA section is a text
        element of its own, comments and processing instructions are skipped (text
        on either side of them is one text element), a tab, line feed or carriage
        return written as it is inside an attribute value is kept (XML would read
        each as a space, and a CR LF pair as one). Character references that XML
        forbids but JUCE's writer writes (most control characters, lone surrogates, U+FFFE, U+FFFF)
        read as those characters. A caller that only asks whether text is XML may
        leave the log line out. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text, bool logRefusal = true);

    /** The same, without the log line: a refusal leaves its reason in reason (as
        "not well-formed (invalid token) at line 3"), for a caller that
        tells it itself; reason is cleared when the text is read. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text, juce::String& reason);

    /** The element as JUCE's single-line writer gives it without a header, also where
        that writer fails: it writes a null line end, and crashes, for an element
        after text that holds elements or long attributes. */
    static juce::String toSingleLine (const juce::XmlElement& element);

    /** The first child of parent that is an element rather than a text node; null
        when there is none. */
    static const juce::XmlElement* firstChildElement (const juce::XmlElement& parent);
};

} // namespace cvb
