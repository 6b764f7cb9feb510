#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{
/**
    The oversampling factors and filter modes the processor offers, their
    display names (which are also the parameters' choice texts) and the
    suffixes that, after an owner's ID prefix, name the five oversampling
    parameters ("os" + "_factor" gives "os_factor").

    The constants are built once, before main, and never change, so any thread
    may read them and call the name operations.
*/
struct OversamplingChoices
{
    OversamplingChoices() = delete;

    /** Number of cascaded 2x stages, the factor argument of
        juce::dsp::Oversampling; the ratio is 2 to the power of the value. */
    enum Factor : int
    {
        off = 0, ///< ratio 1, no oversampling
        x2  = 1,
        x4  = 2,
        x8  = 3,
        x16 = 4
    };

    /** The kind of half-band filter used in every stage. */
    enum Mode : int
    {
        minPhase    = 0, ///< polyphase IIR half-band filters
        linearPhase = 1  ///< equiripple FIR half-band filters
    };

    static const juce::String offName;  ///< "Off"
    static const juce::String x2Name;   ///< "2x"
    static const juce::String x4Name;   ///< "4x"
    static const juce::String x8Name;   ///< "8x"
    static const juce::String x16Name;  ///< "16x"

    static const juce::String minPhaseName;    ///< "Min. Phase"
    static const juce::String linearPhaseName; ///< "Linear Phase"

    static const juce::String factorSuffix;       ///< "_factor": factor while playing live
    static const juce::String modeSuffix;         ///< "_mode": filter mode while playing live
    static const juce::String renderFactorSuffix; ///< "_render_factor": factor while rendering offline
    static const juce::String renderModeSuffix;   ///< "_render_mode": filter mode while rendering offline
    static const juce::String renderSameSuffix;   ///< "_render_same": offline rendering uses the live pair

    /** The display name of a factor; empty for a value outside off..x16. */
    static juce::String getFactorName (Factor factor);

    /** The display name of a mode; empty for a value outside minPhase..linearPhase. */
    static juce::String getModeName (Mode mode);

    /** The factor whose name equals the text exactly (case-sensitive); off for any other text. */
    static Factor getFactorFromName (const juce::String& name);

    /** The mode whose name equals the text exactly (case-sensitive); minPhase for any other text. */
    static Mode getModeFromName (const juce::String& name);
};
} // namespace cmn
