#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace cvb
{

/** XML text that came from outside (preset files, saved states, the settings file). */
struct XmlText
{
    /** Elements nested deeper than this are refused before parsing, so a hostile
        file cannot exhaust the stack of JUCE's recursive XML reader. */
    static constexpr int maxDepth = 200;

    /** Parses text into an element; null (and a log line) for text that is not XML,
        nests deeper than maxDepth, or holds what the reader would loop on (an
        unknown entity, a processing instruction inside an element). */
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text);
};

} // namespace cvb
