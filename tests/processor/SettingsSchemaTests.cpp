/*
 * Checks what a settings tree holds once a hand-written settings file has been loaded: which
 * missing or empty values are filled in, and which are left as stored. Each test writes a small
 * file through load, takes the store from getInstance and looks at the returned tree, at the store
 * itself, at the desktop's scale factor or at the file on disk. The store, the settings folder and
 * the scale factor outlast a single load, so a test that loads again lets the store go first, and
 * the fixture resets all three between tests.
 */
#include "processor/SettingsFile.h"

#include "constants/ThemeColourTable.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

using cmn::SettingsFile;

namespace
{
// The tree loaded from a valid file; the schema pass completes it.
class SettingsSchemaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder().deleteRecursively();
    }

    void TearDown() override
    {
        // The store goes before its folder is deleted, so that whatever it may write as it goes
        // cannot leave a file for the next test.
        store.reset();
        // The scale factor belongs to the whole process, and a load can change it.
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        folder().deleteRecursively();
    }

    static juce::File folder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Corvane");
    }

    static juce::File settingsFile() { return folder().getChildFile ("Corvane-MudHowl_plugin.config"); }

    /** Loads a file with the given root attributes and children. */
    juce::ValueTree load (const juce::String& rootAttributes,
                          const juce::String& colours = {},
                          const juce::String& activeThemes = {})
    {
        // SetUp deleted the folder, so it must exist again before the file can be written. The
        // arguments go into the XML as they are, so they must already be escaped.
        folder().createDirectory();
        settingsFile().replaceWithText ("<GlobalSettings " + rootAttributes + "><RecentPaths/><Colours>" + colours
                                        + "</Colours><ActiveThemes " + activeThemes + "/></GlobalSettings>");
        store = SettingsFile::getInstance();
        return store->getSettingsTree();
    }

    // Searches the rows by their id, whatever the table's own key is. An unknown id throws, so a
    // mistyped one fails the test.
    static const ThemeColourEntry& row (const char* id)
    {
        for (const auto& entry : cmn::ThemeColourTable)
            if (entry.second.id == id)
                return entry.second;

        throw std::runtime_error ("no such colour");
    }

    std::shared_ptr<SettingsFile> store;
};
} // namespace

TEST_F (SettingsSchemaTest, CurrentThemeFollowsTheActivePair)
{
    struct Case
    {
        const char* root;
        const char* active;
        const char* expectedTheme;
        juce::StringArray expectedNames;
    };

    // The current theme is kept if it is one of the active pair, else the pair's first name is
    // taken. In the fourth row the missing second name becomes Dark, so the pair is Light and Dark
    // and the current Dark stays; in the fifth, Default is not in Mine and Light, so Mine is
    // taken.
    const Case cases[] = {
        { "theme_name=\"Light\"", "", "Default", { "Default", "Dark" } },
        { "theme_name=\"\"", "", "Default", { "Default", "Dark" } },
        { "theme_name=\"Light\"", "first=\"Dark\" second=\"Light\"", "Light", { "Dark", "Light" } },
        { "theme_name=\"Dark\"", "first=\"Light\"", "Dark", { "Light", "Dark" } },
        { "theme_name=\"Default\"", "first=\"Mine\" second=\"Light\"", "Mine", { "Mine", "Light" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.root) + " " + c.active);
        auto tree = load (c.root, {}, c.active);
        EXPECT_EQ (tree["theme_name"].toString(), c.expectedTheme);
        EXPECT_EQ (store->getActiveThemeNames(), c.expectedNames);
        store.reset();
    }
}

TEST_F (SettingsSchemaTest, EmptyTopLevelValuesTakeDefaultsAndOthersStay)
{
    // Being empty is what counts, not being unusable: the empty view_mode becomes 0, while abc
    // stays as the view_scale.
    auto tree = load ("view_mode=\"\" default_font=\"Mono\" show_all_audio_device_rates=\"0\" view_scale=\"abc\"");

    EXPECT_EQ (tree["view_mode"].toString(), "0");
    EXPECT_EQ (tree["default_font"].toString(), "Mono");
    EXPECT_EQ (tree["show_all_audio_device_rates"].toString(), "0");
    EXPECT_EQ (tree["view_scale"].toString(), "abc");
    EXPECT_FALSE (tree.hasProperty ("global_scale"));
    store.reset();

    EXPECT_EQ (load ("view_mode=\"7\"")["view_mode"].toString(), "7");
}

TEST_F (SettingsSchemaTest, BuiltInThemeIsRepairedColourByColour)
{
    // In a built-in theme 00000000 counts as missing, like an empty or absent colour, but the
    // opaque black ff000000 is kept. The themes not in the file are added after the one that is.
    auto tree = load ("", R"(<Theme theme_name="Dark" cr01="00000000" cr02="" cr04="ff000000"/>)");
    auto colours = tree.getChildWithName ("Colours");

    ASSERT_EQ (colours.getNumChildren(), 3);
    EXPECT_EQ (colours.getChild (0)["theme_name"].toString(), "Dark");
    EXPECT_EQ (colours.getChild (1)["theme_name"].toString(), "Default");
    EXPECT_EQ (colours.getChild (2)["theme_name"].toString(), "Light");

    auto dark = colours.getChild (0);
    EXPECT_EQ (dark["cr01"].toString(), row ("cr01").colourDark);
    EXPECT_EQ (dark["cr02"].toString(), row ("cr02").colourDark);
    EXPECT_EQ (dark["cr03"].toString(), row ("cr03").colourDark);
    EXPECT_EQ (dark["cr04"].toString(), "ff000000");
    // One property for each row of the table, and theme_name.
    EXPECT_EQ (dark.getNumProperties(), (int) cmn::ThemeColourTable.size() + 1);

    for (const auto& [key, entry] : cmn::ThemeColourTable)
    {
        EXPECT_EQ (colours.getChild (1)[juce::Identifier (entry.id)].toString(), entry.colourDefault);
        EXPECT_EQ (colours.getChild (2)[juce::Identifier (entry.id)].toString(), entry.colourLight);
    }
}

TEST_F (SettingsSchemaTest, CustomThemeKeepsItsColoursAndGainsFlags)
{
    // The same 00000000 and empty values that are repaired in a built-in theme stay in a custom
    // one, and cr04 is not added.
    auto tree = load ("", R"(<Theme theme_name="Mine" cr01="ff010101" cr02="00000000" cr03="" other="x"/>)");
    auto mine = tree.getChildWithName ("Colours").getChild (0);

    EXPECT_EQ (mine["cr01"].toString(), "ff010101");
    EXPECT_EQ (mine["cr02"].toString(), "00000000");
    EXPECT_EQ (mine["cr03"].toString(), "");
    EXPECT_FALSE (mine.hasProperty ("cr04"));
    EXPECT_EQ (mine["other"].toString(), "x");

    // The flags are looked for in the file once the store is gone, so a save made as it goes
    // counts too.
    store.reset();
    auto xml = juce::XmlDocument::parse (settingsFile());
    ASSERT_NE (xml, nullptr);
    auto* saved = xml->getChildByName ("Colours")->getChildElement (0);

    const std::pair<const char*, const char*> flags[] = {
        { "straight_connections", "0" }, { "connection_style", "1" }, { "square_iolets", "0" },
        { "square_object_corners", "0" }, { "object_flag_outlined", "0" }, { "iolet_spacing_edge", "0" },
        { "highlight_syntax", "1" },
    };

    // The fallback tells a flag that was not written from one with a wrong value.
    for (const auto& [flag, value] : flags)
        EXPECT_EQ (saved->getStringAttribute (flag, "absent"), value) << flag;
}

TEST_F (SettingsSchemaTest, GlobalScaleIsUsedOnlyWhenSane)
{
    // The accepted range reaches at least from 0.25 to 4, and excludes 0.1 and 100. The nan needs
    // its own case, since it compares false with both limits.
    const std::pair<const char*, float> cases[] = {
        { "1.5", 1.5f }, { "0.25", 0.25f }, { "4", 4.0f },
        { "abc", 1.0f }, { "0", 1.0f }, { "-2", 1.0f }, { "100", 1.0f }, { "nan", 1.0f }, { "inf", 1.0f }, { "0.1", 1.0f },
    };

    for (const auto& [stored, expected] : cases)
    {
        SCOPED_TRACE (stored);
        auto tree = load ("global_scale=\"" + juce::String (stored) + "\"");
        EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), expected);
        EXPECT_EQ (tree["global_scale"].toString(), stored) << "the stored value is left as it is";
        store.reset();
        // Otherwise the 4 accepted in one case could still be set when the next, refused one
        // expects 1.
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    }

    load ("");
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.0f);
}
