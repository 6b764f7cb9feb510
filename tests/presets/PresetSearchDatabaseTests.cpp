#include "presets/PresetSearchDatabase.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
cvb::PresetManager::PresetMap makePresets (const std::vector<std::array<const char*, 3>>& rows)
{
    const juce::XmlElement state ("effect_chain");
    cvb::PresetManager::PresetMap presets;
    int id = 0;
    for (const auto& row : rows)
        presets[id++] = std::make_shared<cvb::Preset> (row[0], row[1], state, row[2], juce::File());
    return presets;
}

juce::StringArray names (const cvb::PresetManager::PresetMap& presets, const std::vector<int>& ids)
{
    juce::StringArray out;
    for (auto id : ids)
        out.add (presets.at (id)->name);
    return out;
}

float similarity (const char* q, const char* t)
{
    return pdb::PresetSearchDatabase::tokenSimilarity (q, std::strlen (q), t, std::strlen (t));
}
} // namespace

TEST (PresetSearchDatabase, TokenSimilarityFollowsTheLengthCases)
{
    struct Case
    {
        const char* query;
        const char* token;
        float expected;
    };
    const Case cases[] {
        { "fuzz", "fuzz", 1.0f },
        { "fuz", "fuzzy", 1.0f / 1.04f },                        // short query, found at the start
        { "uzz", "fuzz", 1.0f / (1.02f + 0.02f) },               // found at the end
        { "muffin", "muff", 0.7f / 1.04f },                      // token shorter than the query
        { "frank", "crank", 1.0f - (4.0f / 4.5f) / 5.0f },       // one substitution before a shared suffix
        { "fuzz", "clean", 0.0f },                               // no letter in common
        { "fuzz", "fuzzdistortion", 1.0f / (1.0f + 0.02f * 10) }, // much longer token, found at 0
        { "ab", "a", 0.0f },                                     // token shorter than a short query
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.query) + " / " + c.token);
        EXPECT_NEAR (similarity (c.query, c.token), c.expected, 1e-5f);
    }
}

TEST (PresetSearchDatabase, RanksPresetsByNameVendorAndCategory)
{
    const auto presets = makePresets ({
        { "Fuzz Face", "Corvane", "Fuzz" },
        { "Big Muff", "Corvane", "Fuzz" },
        { "Crank It", "User", "Drive" },
        { "Frank Drive", "User", "" },
        { "Muffin Top", "Other", "Clean" },
        { "Clean Boost", "Corvane", "Clean" },
    });
    pdb::PresetSearchDatabase db;
    db.build (presets);

    struct Case
    {
        const char* query;
        juce::StringArray expected;
    };
    const Case cases[] {
        { "fuzz", { "Fuzz Face", "Big Muff" } },   // name and category beat category alone
        { "FUZZ", { "Fuzz Face", "Big Muff" } },   // case does not matter
        { "muff", { "Big Muff", "Muffin Top" } },  // exact before similar
        { "frank", { "Frank Drive", "Crank It" } },
        { "face fuzz", { "Fuzz Face" } },          // reversed order still matches, every token must
        { "big face", {} },
        { "", {} },
        { "?!,", {} },
        { "\xc3\xbc", {} },                        // non-ASCII letters separate tokens
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.query);
        EXPECT_EQ (names (presets, db.query (juce::String::fromUTF8 (c.query))), c.expected);
    }

    // A vendor match weighs 0.9 of a name match: all three factory presets, none else.
    auto corvane = names (presets, db.query ("corvane"));
    corvane.sort (false);
    EXPECT_EQ (corvane, (juce::StringArray { "Big Muff", "Clean Boost", "Fuzz Face" }));

    EXPECT_TRUE (db.query (juce::String::repeatedString ("f", 101)).empty());
    EXPECT_FALSE (db.query ("fuzz " + juce::String::repeatedString (" ", 95)).empty());
}

TEST (PresetSearchDatabase, ScoresAndInversionsAsSpecified)
{
    const auto presets = makePresets ({ { "Fuzz Face", "X", "" } });
    pdb::PresetSearchDatabase db;
    db.build (presets);
    ASSERT_EQ (db.getNumRecords(), 1);

    // fuzz matches its own token exactly: best 1, sum 1, three postings.
    std::vector<float> sims ((size_t) db.getNumTokens(), 0.0f);
    for (int t = 0; t < db.getNumTokens(); ++t)
        if (db.getToken (t) == "fuzz")
            sims[(size_t) t] = 1.0f;
    uint32_t best = 99;
    const auto score = db.scorePostings (db.getRecord (0), best, sims.data(), sims.size());
    EXPECT_NEAR (score, (1.0f + 0.125f * 0.5f) / (1.0f + 0.005f * 3), 1e-5f);
    EXPECT_EQ (best, 0u);
}

TEST (PresetSearchDatabase, AFieldTooLargeForTheArenaIsSkippedNotOverrun)
{
    // 17 bytes of arena per byte of a field: 2000 bytes do not fit 16384.
    juce::String huge;
    for (int i = 0; i < 1000; ++i)
        huge << "q ";
    const auto presets = makePresets ({ { huge.toRawUTF8(), "Corvane", "Fuzz" }, { "Quiet", "User", "" } });

    pdb::PresetSearchDatabase db;
    db.build (presets);

    EXPECT_EQ (names (presets, db.query ("quiet")), (juce::StringArray { "Quiet" }));
    EXPECT_EQ (names (presets, db.query ("fuzz")).size(), 1);   // the huge preset's other fields still count
    EXPECT_EQ (db.getArenaSize(), 24u * 2u + 4u * (size_t) db.getNumTokens() + 3072u);
}
