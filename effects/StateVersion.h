#pragma once

#include <juce_core/juce_core.h>

namespace pdb
{

/** The version of a saved chain state ("1.0.5"), handed to each effect's state loader. */
struct StateVersion
{
    int majorVersion = 1;
    int minorVersion = 0;
    int patchVersion = 0;

    /** Reads "major.minor.patch"; missing or unreadable parts count as 0. */
    static StateVersion fromString (const juce::String& text)
    {
        juce::StringArray parts;
        parts.addTokens (text, ".", {});
        auto part = [&parts] (int i) { return i < parts.size() ? parts[i].getIntValue() : 0; };
        return { part (0), part (1), part (2) };
    }

    juce::String toString() const
    {
        return juce::String (majorVersion) + "." + juce::String (minorVersion) + "." + juce::String (patchVersion);
    }

    bool operator== (const StateVersion&) const = default;
};

} // namespace pdb
