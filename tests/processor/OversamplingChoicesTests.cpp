/*
 * Pins the numeric values, display names and parameter-id suffixes of the oversampling choices.
 * Two tables list each enumerator with its expected number and text, and the tests walk them to
 * check the conversions in both directions. The remaining tests cover input outside the tables:
 * numbers without an enumerator, and texts that match no name.
 */
#include "processor/OversamplingChoices.h"

#include <gtest/gtest.h>

using OC = cmn::OversamplingChoices;

namespace
{
// The number and the literal text are written out apart from the enumerator and its constant, so
// reordering the enumerators or rewording a name fails the test.
struct FactorCase
{
    OC::Factor factor;
    int value;
    const juce::String& nameConstant;
    const char* name;
};

const FactorCase factorCases[] = {
    { OC::off, 0, OC::offName, "Off" },
    { OC::x2,  1, OC::x2Name,  "2x" },
    { OC::x4,  2, OC::x4Name,  "4x" },
    { OC::x8,  3, OC::x8Name,  "8x" },
    { OC::x16, 4, OC::x16Name, "16x" },
};

struct ModeCase
{
    OC::Mode mode;
    int value;
    const juce::String& nameConstant;
    const char* name;
};

const ModeCase modeCases[] = {
    { OC::minPhase,    0, OC::minPhaseName,    "Min. Phase" },
    { OC::linearPhase, 1, OC::linearPhaseName, "Linear Phase" },
};
} // namespace

TEST (OversamplingChoices, FactorsHaveTheirValuesAndNamesBothWays)
{
    for (const auto& c : factorCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (static_cast<int> (c.factor), c.value);
        EXPECT_EQ (c.nameConstant, c.name);
        EXPECT_EQ (OC::getFactorName (c.factor), c.name);
        EXPECT_EQ (OC::getFactorFromName (c.name), c.factor);
    }
}

TEST (OversamplingChoices, ModesHaveTheirValuesAndNamesBothWays)
{
    for (const auto& c : modeCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (static_cast<int> (c.mode), c.value);
        EXPECT_EQ (c.nameConstant, c.name);
        EXPECT_EQ (OC::getModeName (c.mode), c.name);
        EXPECT_EQ (OC::getModeFromName (c.name), c.mode);
    }
}

TEST (OversamplingChoices, ValuesOutsideTheEnumerationsHaveNoName)
{
    // -1 and 5 lie just outside the factors' 0 to 4; for the modes below, the neighbours of 0 to 1
    // are -1 and 2.
    for (const int value : { -1, 5, 100 })
        EXPECT_TRUE (OC::getFactorName (static_cast<OC::Factor> (value)).isEmpty()) << value;

    for (const int value : { -1, 2 })
        EXPECT_TRUE (OC::getModeName (static_cast<OC::Mode> (value)).isEmpty()) << value;
}

// An unknown factor text gives the same result as "Off", so a caller cannot tell the two apart
// from the return value.
TEST (OversamplingChoices, UnknownNamesFallBackToOffAndMinPhase)
{
    // Matching is exact and case-sensitive.
    for (const char* text : { "16X", " 16x", "16x ", "", "OFF", "x16", "16" })
        EXPECT_EQ (OC::getFactorFromName (text), OC::off) << '"' << text << '"';

    for (const char* text : { "Linear phase", "linear phase", " Linear Phase", "", "Min Phase" })
        EXPECT_EQ (OC::getModeFromName (text), OC::minPhase) << '"' << text << '"';
}

// The underscore belongs to the suffix, so a prefix is joined without a separator: "os" +
// "_factor" is "os_factor".
TEST (OversamplingChoices, SuffixesFollowAnyPrefixDirectly)
{
    const std::pair<const juce::String&, const char*> suffixes[] = {
        { OC::factorSuffix,       "_factor" },
        { OC::modeSuffix,         "_mode" },
        { OC::renderFactorSuffix, "_render_factor" },
        { OC::renderModeSuffix,   "_render_mode" },
        { OC::renderSameSuffix,   "_render_same" },
    };

    for (const auto& [suffix, text] : suffixes)
    {
        EXPECT_EQ (suffix, text);
        EXPECT_EQ (juce::String() + suffix, text);
        EXPECT_EQ ("os" + suffix, juce::String ("os") + text);
    }
}
