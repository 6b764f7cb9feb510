/*
 * Ties the oversampling enums to their display texts and holds the parameter ID suffixes. The name
 * lookups read the same constants in both directions, so a name made from a valid value leads back
 * to that value.
 */
#include "processor/OversamplingChoices.h"

namespace cmn
{
// Definition order is construction order: factor names, mode names, suffixes.
const juce::String OversamplingChoices::offName { "Off" };
const juce::String OversamplingChoices::x2Name { "2x" };
const juce::String OversamplingChoices::x4Name { "4x" };
const juce::String OversamplingChoices::x8Name { "8x" };
const juce::String OversamplingChoices::x16Name { "16x" };

// These texts are also what getModeFromName() compares with, so after a change here the old text
// of linearPhase would be read as minPhase.
const juce::String OversamplingChoices::minPhaseName { "Min. Phase" };
const juce::String OversamplingChoices::linearPhaseName { "Linear Phase" };

const juce::String OversamplingChoices::factorSuffix { "_factor" };
const juce::String OversamplingChoices::modeSuffix { "_mode" };
const juce::String OversamplingChoices::renderFactorSuffix { "_render_factor" };
const juce::String OversamplingChoices::renderModeSuffix { "_render_mode" };
const juce::String OversamplingChoices::renderSameSuffix { "_render_same" };

juce::String OversamplingChoices::getFactorName (Factor factor)
{
    switch (factor)
    {
        case off: return offName;
        case x2:  return x2Name;
        case x4:  return x4Name;
        case x8:  return x8Name;
        case x16: return x16Name;
    }

    // Reached only by a number cast to Factor from outside off..x16.
    return {};
}

juce::String OversamplingChoices::getModeName (Mode mode)
{
    switch (mode)
    {
        case minPhase:    return minPhaseName;
        case linearPhase: return linearPhaseName;
    }

    return {};
}

OversamplingChoices::Factor OversamplingChoices::getFactorFromName (const juce::String& name)
{
    // Comparing through getFactorName() avoids a second table: "4x" matches on the third pass and
    // gives x4, while "4X" matches nothing. A new factor must be added to this list too.
    for (auto factor : { off, x2, x4, x8, x16 })
        if (name == getFactorName (factor))
            return factor;

    return off;
}

OversamplingChoices::Mode OversamplingChoices::getModeFromName (const juce::String& name)
{
    return name == linearPhaseName ? linearPhase : minPhase;
}
} // namespace cmn
