/*
 * Checks the icon constants against a table of expected code points. The first test walks the
 * table and proves that each constant is a single character, has the listed code, falls in the
 * ranges accepted by iconFontMaps and is not used by a second constant. The second test compares
 * addresses instead of text, using the pointers handed out by the othertu functions, to show that
 * the constants are single objects across source files.
 */
#include "constants/Icons.h"
#include "tests/constants/OtherFileConstants.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
struct GlyphCase
{
    const char* name;
    // A reference, so building the table at start-up only binds to the constant and does not read
    // or copy its text; the text is first read when the test runs.
    const juce::String& glyph;
    juce::juce_wchar codePoint;
};

const GlyphCase glyphCases[] = {
    { "mainMenu",         cmn::Icons::mainMenu,         0x21 },
    { "undo",             cmn::Icons::undo,             0x36 },
    { "redo",             cmn::Icons::redo,             0x37 },
    { "stateA",           cmn::Icons::stateA,           0x52 },
    { "stateB",           cmn::Icons::stateB,           0x54 },
    { "syncA",            cmn::Icons::syncA,            0x53 },
    { "syncB",            cmn::Icons::syncB,            0x55 },
    { "scale",            cmn::Icons::scale,            0x65 },
    { "bypass",           cmn::Icons::bypass,           0x4B },
    { "cpuMeter",         cmn::Icons::cpuMeter,         0x51 },
    { "dryWet",           cmn::Icons::dryWet,           0x69 },
    { "oversampling",     cmn::Icons::oversampling,     0x66 },
    { "savePreset",       cmn::Icons::savePreset,       0x28 },
    { "savePresetAs",     cmn::Icons::savePresetAs,     0x29 },
    { "deletePreset",     cmn::Icons::deletePreset,     0x4C },
    { "openPresetFolder", cmn::Icons::openPresetFolder, 0x6B },
    { "resetToDefaults",  cmn::Icons::resetToDefaults,  0x39 },
    { "search",           cmn::Icons::search,           0x41 },
    { "previous",         cmn::Icons::previous,         0x3B },
    { "next",             cmn::Icons::next,             0x3C },
    { "aboutLink",        cmn::Icons::aboutLink,        0x4F },
    { "clearSearch",      cmn::Icons::clearSearch,      0x24 },
    { "audioSettings",    cmn::Icons::audioSettings,    0x43 },
    { "showMore",         cmn::Icons::showMore,         0x3E },
    { "showFewer",        cmn::Icons::showFewer,        0x3D },
    { "messageBox",       cmn::Icons::messageBox,       0x47 },
    { "askUser",          cmn::Icons::askUser,          0x48 },
    { "upToDate",         cmn::Icons::upToDate,         0x2E },
};

bool iconFontMaps (juce::juce_wchar c)
{
    // Both ranges include their ends, and the codes between them, 0x6F to 0xA0, count as unmapped.
    // The codes listed above run from 0x21 to 0x6B, so they all fall in the first range.
    return (c >= 0x21 && c <= 0x6E) || (c >= 0xA1 && c <= 0xAD);
}
} // namespace

TEST (Icons, EveryGlyphIsOneMappedCharacterWithItsCodePoint)
{
    std::set<juce::juce_wchar> seen;

    for (const auto& c : glyphCases)
    {
        SCOPED_TRACE (c.name);
        // Has to be an assertion that stops the test, because the lines below read character 0 and
        // would say nothing useful about an empty string.
        ASSERT_EQ (c.glyph.length(), 1);
        EXPECT_EQ (c.glyph[0], c.codePoint);
        EXPECT_TRUE (iconFontMaps (c.glyph[0]));
        // insert reports false in second when the code is already in the set, which catches two
        // constants with the same glyph even if the table lists the same code for both.
        EXPECT_TRUE (seen.insert (c.glyph[0]).second) << "glyph shared with another constant";
    }

    // Equals the number of rows in glyphCases, so adding or removing a row means changing this
    // number too.
    EXPECT_EQ (seen.size(), 28u);
}

TEST (Icons, ShortcutsAndOtherFilesSeeTheSameInstances)
{
    // The message-box names used by the processor's dialogs are the same glyphs.
    EXPECT_EQ (&cmn::Icons::messageBoxIcon, &cmn::Icons::messageBox);
    EXPECT_EQ (&cmn::Icons::askUserIcon, &cmn::Icons::askUser);

    // One program-wide instance, not a copy per source file.
    EXPECT_EQ (othertu::mainMenuIcon(), &cmn::Icons::mainMenu);
    // Compares pointers, not text: two separate strings with the same glyph would fail here.
    EXPECT_EQ (othertu::upToDateIcon(), &cmn::Icons::upToDate);
}
