/*
 * Pins the parameter ID texts and the way the ID objects are shared between source files. The
 * first two tests compare text: the literal IDs, then the oversampling IDs rebuilt from a prefix
 * and the suffixes of OversamplingChoices. The last two compare addresses as well, because some
 * IDs are expected to be one object for the whole program and others separate objects with equal
 * text.
 */
#include "constants/ParamIDs.h"
#include "constants/RefreshParamTreeID.h"
#include "processor/OversamplingChoices.h"
#include "tests/constants/OtherFileConstants.h"

#include <gtest/gtest.h>

#include <set>

TEST (ParamIDs, TextsAreTheFrameworkParameterIDs)
{
    // The first member is a reference, so the constants themselves are read and not copies made
    // for the table.
    const std::pair<const juce::String&, const char*> cases[] = {
        { cmn::ParamIDs::bypass,         "bypass" },
        { cmn::ParamIDs::inLevel,        "in_level" },
        { cmn::ParamIDs::outLevel,       "out_level" },
        { cmn::ParamIDs::inMode,         "in_mode" },
        { cmn::ParamIDs::dryWet,         "dry_wet" },
        { cmn::ParamIDs::osFactor,       "os_factor" },
        { cmn::ParamIDs::osMode,         "os_mode" },
        { cmn::ParamIDs::osRenderFactor, "os_render_factor" },
        { cmn::ParamIDs::osRenderMode,   "os_render_mode" },
        { cmn::ParamIDs::osRenderSame,   "os_render_same" },
        { cmn::ParamIDs::onOff,          "on_off" },
        { pdb::RefreshParamTreeID,       "refresh_param_tree" },
    };

    std::set<juce::String> seen;

    for (const auto& [id, text] : cases)
    {
        EXPECT_EQ (id, text);
        // Equal texts collide in the set even when they come from different objects, so two
        // constants can't name the same parameter unnoticed.
        EXPECT_TRUE (seen.insert (id).second) << text << " used twice";
    }
}

TEST (ParamIDs, OversamplingIDsArePrefixPlusChoiceSuffix)
{
    using OC = cmn::OversamplingChoices;
    const juce::String prefix { "os" };

    // "os" plus the suffix must give "os_factor", so the suffix has to bring its own underscore;
    // the prefix has none.
    EXPECT_EQ (prefix + OC::factorSuffix, cmn::ParamIDs::osFactor);
    EXPECT_EQ (prefix + OC::modeSuffix, cmn::ParamIDs::osMode);
    EXPECT_EQ (prefix + OC::renderFactorSuffix, cmn::ParamIDs::osRenderFactor);
    EXPECT_EQ (prefix + OC::renderModeSuffix, cmn::ParamIDs::osRenderMode);
    EXPECT_EQ (prefix + OC::renderSameSuffix, cmn::ParamIDs::osRenderSame);
}

TEST (ParamIDs, FrameworkIDsArePerFileSharedKeysAreProgramWide)
{
    // A private copy of each framework ID in every source file, equal in text.
    EXPECT_NE (othertu::bypassParamID(), &cmn::ParamIDs::bypass);
    EXPECT_EQ (*othertu::bypassParamID(), cmn::ParamIDs::bypass);

    // onOff sits in the same namespace as bypass but is expected at one address in both files,
    // unlike bypass above.
    EXPECT_EQ (othertu::onOffParamID(), &cmn::ParamIDs::onOff);
    EXPECT_EQ (othertu::refreshParamTreeID(), &pdb::RefreshParamTreeID);
    EXPECT_EQ (othertu::controlBypassParamID(), &cmn::ControlParamIDs::bypass);
}

TEST (ParamIDs, ControlIDsAreSeparateObjectsWithTheFrameworkTexts)
{
    const std::pair<const juce::String&, const juce::String&> cases[] = {
        { cmn::ControlParamIDs::inLevel,  cmn::ParamIDs::inLevel },
        { cmn::ControlParamIDs::bypass,   cmn::ParamIDs::bypass },
        { cmn::ControlParamIDs::outLevel, cmn::ParamIDs::outLevel },
    };

    for (const auto& [control, framework] : cases)
    {
        EXPECT_EQ (control, framework);
        // The references in the pair keep the original addresses; a pair of copied strings would
        // make this check pass whatever the constants are.
        EXPECT_NE (&control, &framework);
    }
}
