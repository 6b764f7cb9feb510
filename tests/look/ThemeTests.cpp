/*
 * Applies themes and fonts to the program's shared look and compares what comes out with the table
 * the colours are written in. Theme trees come from the settings file through the fixture, go into
 * the look by applyTheme or applyThemeAndFont, and are read back with findColour, by pixels drawn
 * into images, or from the font store. The look, the settings and cmn::CurrentThemeName are shared
 * state that outlives a single test, so the fixture puts the theme name, the stored font and the
 * default look in place before each one. Tests that read colours apply a theme first, because the
 * fixture resets the name but not the colours.
 */
#include "constants/StateKeys.h"
#include "constants/ThemeColourTable.h"
#include "look/LookWithCurrentTheme.h"
#include "processor/SettingsFile.h"

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

using cmn::CvLook;

namespace
{

// Gives the expected value straight from the table, without going through the look under test. A
// theme name other than "Dark" or "Light" falls through to the default column, so "Default" needs
// no case of its own.
juce::Colour tableColour (int key, const juce::String& theme)
{
    const auto& entry = cmn::ThemeColourTable.at (key);
    const auto& text = theme == "Dark" ? entry.colourDark : theme == "Light" ? entry.colourLight : entry.colourDefault;
    // The text is read as hex in the order alpha, red, green, blue: "ff102030" would be an opaque
    // colour with red 0x10. getHexValue32 returns a signed int, which is negative for such opaque
    // values, hence the cast to the unsigned type that juce::Colour takes.
    return juce::Colour ((juce::uint32) text.getHexValue32());
}

/** Counts the look-and-feel changes it hears. */
struct Listening : juce::Component
{
    // JUCE calls this when the component's look is replaced or when a look-and-feel change is sent
    // through it, so the count tells how often the editor was told.
    void lookAndFeelChanged() override { ++changes; }
    int changes = 0;
};

class ThemeTest : public ::testing::Test
{
protected:
    // gtest builds a new fixture for each test, but settings and look point at shared instances,
    // so what an earlier test left in them has to be overwritten here.
    void SetUp() override
    {
        // This sets the name alone. The look keeps the colours of the theme applied last until a
        // test applies another.
        cmn::CurrentThemeName = "Default";
        settings->getSettingsTree().setProperty (cmn::StateKeys::defaultFont, "Inter", nullptr);
        juce::LookAndFeel::setDefaultLookAndFeel (look.get());
        editor.setLookAndFeel (look.get());
        // Setting the look above already tells the component of a change, so the count goes back
        // to zero only after that. Done earlier, the tests would start from 1.
        editor.changes = 0;
    }

    void TearDown() override
    {
        // The component and JUCE's default both let go of the look before the fixture drops its
        // pointer, since JUCE expects no user of a look to remain when it is deleted.
        editor.setLookAndFeel (nullptr);
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        cmn::CurrentThemeName = "Default";
    }

    juce::ValueTree theme (const juce::String& name) { return cmn::getThemeTree (*settings, name); }

    std::shared_ptr<cmn::SettingsFile> settings = cmn::SettingsFile::getInstance();
    std::shared_ptr<CvLook> look = CvLook::getSharedInstance();
    // Declared last and so destroyed first, while the look and the settings are still held.
    Listening editor;
};

} // namespace

// Goes from the theme's own keys to JUCE's identifiers, then to the derived colour scheme, and
// last to menus that are really drawn. The expected values come from the table throughout, so
// editing a theme's colours there does not break the test.
TEST_F (ThemeTest, JuceWidgetsTakeTheThemeThroughTheirColourIdentifiers)
{
    using namespace cmn::ThemeColours;
    look->applyTheme (theme ("Dark"));
    EXPECT_EQ (cmn::CurrentThemeName, "Dark");

    // The table's keys serve as colour identifiers of the look as well, so findColour takes them
    // directly.
    for (const auto& [key, entry] : cmn::ThemeColourTable)
        EXPECT_EQ (look->findColour (key), tableColour (key, "Dark")) << entry.id;

    struct Row
    {
        int id;
        int key;          // -1: transparent black
        const char* what;
    };

    // Many identifiers share one key: for instance both the caret and the focused outline of a
    // text editor follow textEditorCaret. A widget given a different key in the look needs its row
    // changed here.
    const Row rows[] = {
        { juce::PopupMenu::highlightedBackgroundColourId, panelBackgroundActive, "menu highlight" },
        { juce::DirectoryContentsDisplayComponent::highlightColourId, panelBackgroundActive, "file highlight" },
        { juce::TextButton::textColourOnId, toolbarText, "button text on" },
        { juce::Slider::thumbColourId, levelMeterThumb, "slider thumb" },
        { juce::Slider::trackColourId, levelMeterTrack, "slider track" },
        { juce::ScrollBar::thumbColourId, scrollbarThumb, "scroll thumb" },
        { juce::CaretComponent::caretColourId, textEditorCaret, "caret" },
        { juce::TextEditor::focusedOutlineColourId, textEditorCaret, "focused outline" },
        { juce::TextButton::buttonColourId, toolbarBackground, "button" },
        { juce::TextButton::buttonOnColourId, toolbarBackground, "button on" },
        { juce::ComboBox::backgroundColourId, toolbarBackground, "combo background" },
        { juce::ListBox::backgroundColourId, toolbarBackground, "list background" },
        { juce::TooltipWindow::backgroundColourId, panelBackground, "tooltip background" },
        { juce::FileBrowserComponent::currentPathBoxBackgroundColourId, panelBackground, "path box" },
        { juce::FileBrowserComponent::filenameBoxBackgroundColourId, panelBackground, "filename box" },
        { juce::ResizableWindow::backgroundColourId, canvasBackground, "window" },
        { juce::ScrollBar::backgroundColourId, canvasBackground, "scroll background" },
        { juce::Slider::backgroundColourId, canvasBackground, "slider background" },
        { juce::TextEditor::backgroundColourId, canvasBackground, "editor background" },
        { juce::TooltipWindow::textColourId, panelText, "tooltip text" },
        { juce::TextButton::textColourOffId, panelText, "button text off" },
        { juce::ComboBox::textColourId, panelText, "combo text" },
        { juce::ListBox::textColourId, panelText, "list text" },
        { juce::Label::textColourId, panelText, "label" },
        { juce::Label::textWhenEditingColourId, panelText, "label editing" },
        { juce::TextEditor::textColourId, panelText, "editor text" },
        { juce::PropertyComponent::labelTextColourId, panelText, "property label" },
        { juce::PopupMenu::textColourId, panelText, "menu text" },
        { juce::KeyMappingEditorComponent::textColourId, panelText, "key mapping" },
        { juce::DirectoryContentsDisplayComponent::textColourId, panelText, "file text" },
        { juce::Slider::textBoxTextColourId, panelText, "slider text box" },
        { juce::FileBrowserComponent::currentPathBoxTextColourId, panelText, "path box text" },
        { juce::FileBrowserComponent::currentPathBoxArrowColourId, panelText, "path box arrow" },
        { juce::FileBrowserComponent::filenameBoxTextColourId, panelText, "filename text" },
        { juce::FileChooserDialogBox::titleTextColourId, panelText, "chooser title" },
        { juce::AlertWindow::textColourId, panelText, "alert text" },
        { juce::DirectoryContentsDisplayComponent::highlightedTextColourId, panelText, "file highlighted text" },
        { juce::TooltipWindow::outlineColourId, popupMenuOutline, "tooltip outline" },
        { juce::ComboBox::outlineColourId, popupMenuOutline, "combo outline" },
        { juce::TextEditor::outlineColourId, popupMenuOutline, "editor outline" },
        { juce::ListBox::outlineColourId, popupMenuOutline, "list outline" },
        { juce::Slider::textBoxOutlineColourId, -1, "slider text box outline" },
        { juce::TreeView::backgroundColourId, -1, "tree background" },
    };

    // The sign is tested before the table is asked, so the -1 rows never reach the lookup in
    // tableColour, which has no entry to give them.
    for (const auto& row : rows)
        EXPECT_EQ (look->findColour (row.id), row.key < 0 ? juce::Colours::transparentBlack : tableColour (row.key, "Dark"))
            << row.what;

    const auto panel = tableColour (panelBackground, "Dark");
    // The identifier holds the panel colour at alpha 0xfc, 252 of 255, so it is not quite opaque.
    // It also differs from what the menus below are filled with, which is popupMenuBackground.
    EXPECT_EQ (look->findColour (juce::PopupMenu::backgroundColourId), panel.withAlpha ((juce::uint8) 0xfc));
    EXPECT_EQ (look->getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::widgetBackground), panel);

    // A menu inside the editor: its panel shows the theme's popup background.
    juce::Image menu (juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g (menu);
        look->drawPopupMenuBackgroundWithOptions (g, 200, 100, juce::PopupMenu::Options().withParentComponent (&editor));
    }
    EXPECT_EQ (menu.getPixelAt (100, 50), tableColour (popupMenuBackground, "Dark"));
    EXPECT_NE (menu.getPixelAt (5, 50), tableColour (popupMenuBackground, "Dark")); // the outline
    // 0x40 is 64 of 255, so the corner may be at most about a quarter opaque.
    EXPECT_LT (menu.getPixelAt (1, 1).getAlpha(), 0x40); // only the soft shadow out there

    // A menu in a window of its own cannot show a drawn shadow here: it fills its window.
    juce::Image desktopMenu (juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g (desktopMenu);
        look->drawPopupMenuBackgroundWithOptions (g, 200, 100, juce::PopupMenu::Options());
    }
    // Only 3 pixels in from the left edge the background has already begun, while the menu inside
    // the editor still showed something else at 5.
    EXPECT_EQ (desktopMenu.getPixelAt (3, 50), tableColour (popupMenuBackground, "Dark"));

    // Widgets the identifiers above leave out follow the theme through JUCE's scheme.
    look->applyTheme (theme ("Light"));
    EXPECT_EQ (look->findColour (juce::ToggleButton::textColourId), tableColour (panelText, "Light"));
    EXPECT_EQ (look->findColour (juce::PropertyComponent::backgroundColourId), tableColour (panelBackground, "Light"));
}

// Shows the parsing rule by its edge cases, then that a theme tree must carry a name to have an
// effect.
TEST_F (ThemeTest, StoredColoursParseAsHexDigitsOnly)
{
    // Characters that are not hex digits are skipped, and the digits shift into 32 bits from the
    // right. Seven digits leave the top one zero, so "ff12345" becomes 0x0ff12345 with alpha 0x0f.
    // Of nine digits the first is pushed out, so "1ff123456" becomes 0xff123456.
    const std::pair<const char*, juce::uint32> cases[] = {
        { "#FF123456", 0xff123456 }, { "ff12345", 0x0ff12345 }, { "1ff123456", 0xff123456 },
        { "", 0 }, { "xyz", 0 }, { " ff 00 00 ff ", 0xff0000ff },
    };

    for (const auto& [text, argb] : cases)
        EXPECT_EQ (CvLook::parseColour (text), argb) << text;

    // A node without a name changes nothing, even with colours in it.
    juce::ValueTree nameless ("Theme");
    nameless.setProperty ("cr08", "ff00ff00", nullptr);
    // A known theme goes on first, so that an effect of the nameless node would show in the theme
    // name or in the colour read below.
    look->applyTheme (theme ("Light"));
    look->applyTheme (nameless);
    EXPECT_EQ (cmn::CurrentThemeName, "Light");
    EXPECT_EQ (look->findColour (cmn::ThemeColours::popupMenuBackground), tableColour (cmn::ThemeColours::popupMenuBackground, "Light"));
}

TEST_F (ThemeTest, TheSwitchAppliesOnlyWhatChanged)
{
    // The name is passed as a variable because applyThemeAndFont can write to it: further down, an
    // unknown name comes back as "Default".
    juce::String name = "Dark";
    EXPECT_TRUE (cmn::applyThemeAndFont (*look, *settings, editor, name, true));
    // Theme and font are applied in one call, yet the editor hears of a single change.
    EXPECT_EQ (editor.changes, 1);

    // Unforced, the current theme again: nothing is applied and nobody is told.
    look->setColour (cmn::ThemeColours::panelText, juce::Colours::red);
    // The red set just before is a marker. Applying the theme would overwrite it, so its survival
    // shows that the look was left alone, beyond what the return value says.
    EXPECT_FALSE (cmn::applyThemeAndFont (*look, *settings, editor, name, false));
    EXPECT_EQ (editor.changes, 1);
    EXPECT_EQ (look->findColour (cmn::ThemeColours::panelText), juce::Colours::red);

    // Forced, it re-applies.
    EXPECT_TRUE (cmn::applyThemeAndFont (*look, *settings, editor, name, true));
    EXPECT_EQ (editor.changes, 2);
    EXPECT_EQ (look->findColour (cmn::ThemeColours::panelText), tableColour (cmn::ThemeColours::panelText, "Dark"));

    // A name no theme carries is "Default".
    name = "NoSuchTheme";
    // This goes through without force because the fallback "Default" differs from the current
    // "Dark".
    EXPECT_TRUE (cmn::applyThemeAndFont (*look, *settings, editor, name, false));
    EXPECT_EQ (name, "Default");
    EXPECT_EQ (cmn::CurrentThemeName, "Default");
    EXPECT_EQ (look->findColour (cmn::ThemeColours::canvasBackground), tableColour (cmn::ThemeColours::canvasBackground, "Default"));

    // A font change re-applies the current theme, so the colours stay.
    const auto family = juce::Font::findAllTypefaceNames().contains ("DejaVu Sans") ? juce::String ("DejaVu Sans")
                                                                                    : juce::Font::findAllTypefaceNames()[0];
    // Only the stored setting changes here. The font takes effect when applyThemeAndFont runs
    // below.
    settings->getSettingsTree().setProperty (cmn::StateKeys::defaultFont, family, nullptr);
    look->applyTheme (theme ("Light"));
    // applyTheme has just made "Light" current, so the name passed on equals the current theme.
    // Unforced, that call would do nothing and the new font would not be taken up, hence the true.
    name = cmn::CurrentThemeName;
    EXPECT_TRUE (cmn::applyThemeAndFont (*look, *settings, editor, name, true));
    EXPECT_EQ (look->findColour (cmn::ThemeColours::canvasBackground), tableColour (cmn::ThemeColours::canvasBackground, "Light"));
    EXPECT_EQ (cmn::Fonts::instance->getTypeface (cmn::Fonts::defaultFace)->getName(), family);
}

// The second look picks up the theme that is current when it is built and holds the colours
// itself. Changing the shared look afterwards must not reach it, so it has to be built after the
// theme it is meant to show.
TEST_F (ThemeTest, ALookOfItsOwnTakesTheCurrentThemeAndKeepsIt)
{
    look->applyTheme (theme ("Dark"));
    cmn::LookWithCurrentTheme own (*settings);
    EXPECT_EQ (own.findColour (cmn::ThemeColours::panelText), tableColour (cmn::ThemeColours::panelText, "Dark"));

    look->applyTheme (theme ("Light"));
    EXPECT_EQ (own.findColour (cmn::ThemeColours::panelText), tableColour (cmn::ThemeColours::panelText, "Dark"));
}

namespace
{

// Measures whether text leaves ink at all. The image starts out transparent and only the text is
// drawn, so a pixel's alpha is the coverage of a glyph; counting those above 128 leaves out the
// faint edges of anti-aliasing.
int litPixels (const juce::String& text)
{
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (16.0f)); // JUCE's default sans-serif: the default face
    g.drawText (text, image.getBounds(), juce::Justification::centred);

    int lit = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            lit += image.getPixelAt (x, y).getAlpha() > 128 ? 1 : 0;
    return lit;
}

} // namespace

TEST_F (ThemeTest, TheDefaultFontIsInterAnInstalledFamilyOrInterForAnUnknownName)
{
    // Typefaces are compared as pointers below, so the default has to be this very object and not
    // merely a font of the same name.
    const auto inter = cmn::Fonts::instance->getTypeface (cmn::Fonts::interRegular);

    for (const auto* name : { "", "Inter", "NoSuchFont" })
    {
        SCOPED_TRACE (name);
        CvLook::applyDefaultFont (name);
        EXPECT_EQ (cmn::Fonts::instance->getTypeface (cmn::Fonts::defaultFace), inter);
        // This font names no family, so it checks that JUCE's own default sans-serif leads to the
        // same face as the program's font store.
        EXPECT_EQ (juce::Font (16.0f).getTypefacePtr(), inter);
        // A face can be found and still draw nothing. The limit of 40 pixels only tells drawn text
        // from an empty image and does not fix the glyph shapes.
        EXPECT_GT (litPixels ("Fuzz 123"), 40);
    }

    // The loop keeps the last family that is not Inter; which one it is does not matter. A machine
    // with no other family stops at the assertion, as the rest would prove nothing.
    const auto families = juce::Font::findAllTypefaceNames();
    juce::String installed;
    for (const auto& family : families)
        if (family != "Inter")
            installed = family;
    ASSERT_TRUE (installed.isNotEmpty());

    // The loop above left Inter as the default, so finding this family afterwards shows a real
    // switch.
    CvLook::applyDefaultFont (installed);
    const auto face = cmn::Fonts::instance->getTypeface (cmn::Fonts::defaultFace);
    EXPECT_EQ (face->getName(), installed);
    EXPECT_EQ (juce::Font (16.0f).getTypefacePtr(), face);
}
