/*
 * Compares the theme colour table with a full written-out copy of its rows, and checks the theme
 * names and the current theme. Rows are looked up by key, then their texts are compared and each
 * colour is checked for form by isOpaqueArgbText. A further test probes keys that must be absent.
 * The last test writes to the current theme name, which is shared by the whole program, and puts
 * it back before it ends.
 */
#include "constants/ThemeColourTable.h"
#include "tests/constants/OtherFileConstants.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>

namespace
{
// One expected table entry: the map key followed by the texts that the entry must hold.
struct Row
{
    // The number the table is searched by. It is independent of the id: key 5 belongs to "cr02"
    // and key 1 to "cr03".
    int key;
    const char* id;
    const char* description;
    const char* group;
    const char* colourDefault;
    const char* colourDark;
    const char* colourLight;
};

// Ordered by id, while the keys jump about. The ids have gaps, with no cr19, cr20 or cr26, so
// neither an id nor a key can be worked out from a row's position.
const Row expectedRows[] = {
    { 0,  "cr01", "Toolbar background",           "Toolbar",          "ff333333", "ff191919", "ffebebeb" },
    { 5,  "cr02", "Outline",                      "Toolbar",          "ff393939", "ff2f2f2f", "ffdfdfdf" },
    { 1,  "cr03", "Toolbar text",                 "Toolbar",          "ffe4e4e4", "ffe1e1e1", "ff373737" },
    { 4,  "cr04", "Toolbar hover",                "Toolbar",          "ff424242", "ff282828", "ffe0e0e0" },
    { 2,  "cr05", "Toolbar active text",          "Toolbar",          "ff72aedf", "ff42a2c8", "ff007aff" },
    { 3,  "cr06", "Toolbar accented text",        "Toolbar",          "ffff0000", "ffff0000", "ffff0000" },
    { 6,  "cr07", "Selected tab background",      "Toolbar",          "ff494949", "ff2e2e2e", "ffe0e0e0" },
    { 36, "cr08", "Popup menu background",        "Popup Menu",       "ff333333", "ff191919", "ffe8e8e8" },
    { 37, "cr09", "Popup menu background active", "Popup Menu",       "ff72aedf", "ff282828", "ffdcdcdc" },
    { 38, "cr10", "Popup menu text",              "Popup Menu",       "ffe4e4e4", "ffe1e1e1", "ff373737" },
    { 16, "cr11", "Popup menu outline",           "Popup Menu",       "ff393939", "ff393939", "ffd0d0d0" },
    { 23, "cr12", "Dialog background",            "Other",            "ff3b3b3b", "ff191919", "ffebebeb" },
    { 42, "cr13", "Text editor caret",            "Other",            "ff72aedf", "ff42a2c8", "ff007aff" },
    { 39, "cr14", "Scrollbar thumb",              "Other",            "ffa9a9a9", "ff7f7f7f", "ffa9a9a9" },
    { 30, "cr15", "Panel background",             "Properties Panel", "ff4f4f4f", "ff2c2c2c", "fff7f7f7" },
    { 31, "cr16", "Panel foreground",             "Properties Panel", "ff3f3f3f", "ff1f1f1f", "fffdfdfd" },
    { 32, "cr17", "Panel text",                   "Properties Panel", "ffe4e4e4", "ffe1e1e1", "ff373737" },
    { 33, "cr18", "Panel background active",      "Properties Panel", "ff525252", "ff373737", "ffececec" },
    { 27, "cr21", "Level meter active",           "Level Meter",      "ff72aedf", "ff42a2c8", "ff007aff" },
    { 28, "cr22", "Level meter track",            "Level Meter",      "ff494949", "ff2e2e2e", "ffe1e1e1" },
    { 29, "cr23", "Level meter thumb",            "Level Meter",      "ffe4e4e4", "ffe3e3e3", "ff9a9a9a" },
    { 7,  "cr24", "Canvas background",            "Canvas",           "ff4d4d4d", "ff232323", "fffafafa" },
    { 8,  "cr25", "Canvas text",                  "Canvas",           "ffe5e5e5", "ffe1e1e1", "ff4d4d4d" },
    { 24, "cr27", "Sidebar background",           "Sidebar",          "ff3e3e3e", "ff191919", "ffefefef" },
    { 25, "cr28", "Sidebar text",                 "Sidebar",          "ffe4e4e4", "ffe1e1e1", "ff373737" },
    { 26, "cr29", "Sidebar background active",    "Sidebar",          "ff4f4f4f", "ff282828", "ffe4e4e4" },
};

// Eight lower-case hex digits, alpha first, fully opaque.
bool isOpaqueArgbText (const juce::String& text)
{
    // For "ff333333" the hex value is 0xff333333, which is negative as a signed 32-bit number. The
    // cast to unsigned makes the shift by 24 give 0xff; a signed shift would carry the sign along
    // and the comparison would fail. A text such as "80333333" gives 0x80 and is rejected.
    return text.length() == 8
        && text.containsOnly ("0123456789abcdef")
        && (static_cast<juce::uint32> (text.getHexValue32()) >> 24) == 0xffu;
}
} // namespace

TEST (ThemeColourTable, HoldsExactlyEveryRowWithItsThreeColours)
{
    const auto& table = cmn::ThemeColourTable;
    // The keys in expectedRows are all different, so an equal size here plus a successful find for
    // each row below means that the table has no additional entries.
    ASSERT_EQ (table.size(), std::size (expectedRows));

    std::set<juce::String> ids;

    for (const auto& row : expectedRows)
    {
        SCOPED_TRACE (row.id);
        const auto found = table.find (row.key);
        // Stops the test on a missing key, since found is dereferenced next and the end iterator
        // must not be.
        ASSERT_NE (found, table.end());

        const auto& entry = found->second;
        EXPECT_EQ (entry.id, row.id);
        EXPECT_EQ (entry.description, row.description);
        EXPECT_EQ (entry.group, row.group);
        EXPECT_EQ (entry.colourDefault, row.colourDefault);
        EXPECT_EQ (entry.colourDark, row.colourDark);
        EXPECT_EQ (entry.colourLight, row.colourLight);

        for (const auto* colour : { &entry.colourDefault, &entry.colourDark, &entry.colourLight })
            EXPECT_TRUE (isOpaqueArgbText (*colour)) << *colour;

        // The map already keeps keys unique but says nothing about ids, so these are collected
        // separately.
        EXPECT_TRUE (ids.insert (entry.id).second) << "id used twice";
    }
}

// Uses count, which gives 0 or 1 for this kind of map and never inserts. The probes sit right
// beside real keys, for example 15 and 17 around key 16, and 43 just after the highest key, 42.
TEST (ThemeColourTable, KeysOutsideTheListFindNothing)
{
    // Gaps between keys and values just outside them.
    for (const int key : { -1, 9, 15, 17, 19, 22, 34, 35, 40, 41, 43, 100 })
        EXPECT_EQ (cmn::ThemeColourTable.count (key), 0u) << key;
}

TEST (ThemeColourTable, ThemeNamesAndCurrentThemeStartAtTheBuiltInThemes)
{
    // StringArray equality covers the order and the number of names as well as their text.
    EXPECT_EQ (cmn::ThemeNames, juce::StringArray ("Default", "Dark"));
    EXPECT_EQ (cmn::CurrentThemeName, "Default");

    // The table and both names are one program-wide instance each, so a theme
    // applied in one source file is current in every other.
    EXPECT_EQ (othertu::themeColourTable(), &cmn::ThemeColourTable);
    EXPECT_EQ (othertu::themeNames(), &cmn::ThemeNames);
    // Stops the test if the pointers differ, because the write below goes through the pointer and
    // the check after it relies on both names meaning the same string.
    ASSERT_EQ (othertu::currentThemeName(), &cmn::CurrentThemeName);

    *othertu::currentThemeName() = "Dark";
    // Written through the other file's pointer and read here by name, which shows the sharing at
    // work and not just equal addresses.
    EXPECT_EQ (cmn::CurrentThemeName, "Dark");
    // The string outlives this test, so leaving "Dark" in it would affect later tests in the same
    // process, and this one too if it is repeated.
    cmn::CurrentThemeName = "Default";
}
