#include "look/widgets/FloatingWindow.h"

namespace cmn
{

juce::uint32 fnv1aHash (const juce::String& text)
{
    juce::uint32 hash = 0x811c9dc5u;
    for (auto* p = text.toRawUTF8(); *p != 0; ++p)
    {
        // The bytes count as signed: those above 0x7f are sign-extended.
        hash ^= (juce::uint32) (juce::int32) (signed char) *p;
        hash *= 16777619u;
    }
    return hash;
}

} // namespace cmn
