/*
 * Pins the exact identifier texts of the state trees and checks StateVersion in both directions,
 * from dotted text to three numbers and back.
 */
#include "effects/EffectsChainIDs.h"
#include "effects/StateVersion.h"

#include <gtest/gtest.h>

TEST (EffectsChainIDs, TextsOfTheStateTrees)
{
    using namespace pdb::EffectsChainIDs;
    EXPECT_EQ (effect, "effect");
    EXPECT_EQ (uid, "uid");
    EXPECT_EQ (inst, "inst");
    EXPECT_EQ (name, "name");
    EXPECT_EQ (effect_chain.toString(), "effect_chain");
    EXPECT_EQ (state_version.toString(), "state_version");
    EXPECT_EQ (state.toString(), "state");
}

TEST (StateVersion, ReadsDottedTextAndCountsMissingPartsAsZero)
{
    // The braced value needs its own parentheses, as the macro would otherwise split its arguments
    // at the commas.
    EXPECT_EQ (pdb::StateVersion::fromString ("1.0.7"), (pdb::StateVersion { 1, 0, 7 }));
    EXPECT_EQ (pdb::StateVersion::fromString ("2"), (pdb::StateVersion { 2, 0, 0 }));
    EXPECT_EQ (pdb::StateVersion::fromString ("junk"), (pdb::StateVersion { 0, 0, 0 }));
    EXPECT_EQ ((pdb::StateVersion { 1, 0, 5 }).toString(), "1.0.5");
}
