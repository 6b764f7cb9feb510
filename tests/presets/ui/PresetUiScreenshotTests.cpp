/*
 * Renders the editor with its preset bar, open menu, save dialog and search window to PNG files,
 * once for each of three themes, and checks contrast and glyph coverage along the way. The theme
 * is switched through a property of the shared settings tree, after which the message loop runs
 * for a while before a picture is taken. Each overlay is closed again before the next step, so
 * that it does not show in later pictures. Both tests set the theme back to "Default" at the end,
 * because the settings object outlives them.
 */
#include "PresetUiTestRig.h"

#include "constants/ThemeColourTable.h"
#include "look/FallbackTypeface.h"
#include "look/ContrastProbe.h"
#include "processor/SettingsFile.h"

using presetuitest::BarRig;

namespace
{
// Writes into a "screenshots" folder beside the test executable, and gives false when the file
// cannot be opened or the image cannot be written.
bool savePng (const juce::Image& image, const juce::String& name)
{
    auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("screenshots").getChildFile (name);
    file.getParentDirectory().createDirectory();
    // A JUCE file stream starts at the end of an existing file, so without this a second run would
    // append its picture to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

// Finds JUCE's popup by a part of its runtime type name, since that window class is internal to
// JUCE and cannot be named in a cast. Only direct children of the editor are searched, so a menu
// opened as a desktop window of its own would not be found.
juce::Component* openMenu (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (child->isVisible() && juce::String (typeid (*child).name()).contains ("MenuWindow"))
            return child;
    return nullptr;
}

bool menuIsOpen (juce::Component& editor)
{
    return openMenu (editor) != nullptr;
}

/** The editor's picture at 100% and at 150%. */
bool snapEditor (juce::Component& editor, const juce::String& name)
{
    // The second picture is drawn at scale 1.5, so an editor 800 wide gives an image 1200 wide. It
    // is skipped when the first could not be written.
    return savePng (editor.createComponentSnapshot (editor.getLocalBounds()), name + ".png")
        && savePng (editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.5f), name + "-150.png");
}

/** Opens the bar's menu and highlights its third row, as the pointer would. */
bool openMenuAtThirdRow (BarRig& rig)
{
    auto* editor = rig.editor;
    rig.bar->getComboBox().showPopup();
    const auto opened = testhelpers::runMessageLoopUntil ([&] { return menuIsOpen (*editor); });
    if (auto* menu = openMenu (*editor))
        for (int i = 0; i < 3; ++i)
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    // The condition is never true, so the loop runs until its limit and the highlighted row gets
    // painted before the picture.
    testhelpers::runMessageLoopUntil ([] { return false; }, 100);
    return opened;
}

// Waits until the popup has left the editor, as dismissing a menu only asks it to close.
void closeMenu (BarRig& rig)
{
    juce::PopupMenu::dismissAllActiveMenus();
    testhelpers::runMessageLoopUntil ([&] { return ! menuIsOpen (*rig.editor); });
}
} // namespace

// Pictures for a person to look at: the preset bar, its open menu, the save
// dialog and the search window in each built-in theme, under build/screenshots/.
TEST (PresetUiScreenshots, BarMenuSaveDialogAndSearchInEveryTheme)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    // Two of the three names contain "muff", which is the count the search below waits for.
    rig.saveThroughDialog ("Warm Muff", "Fuzz");
    rig.saveThroughDialog ("Muffled Lead", "Lead");
    rig.saveThroughDialog ("Velvet Fuzz", "");
    rig.manager.setDirty (true);
    // The one settings instance of the process: a theme set here stays in force after the test
    // unless it is set back.
    auto& settings = cmn::SettingsFile::getInstance()->getSettingsTree();
    auto* editor = rig.editor;
    auto snap = [&] (const juce::String& name) { return snapEditor (*editor, name); };

    for (const juce::String theme : { "Default", "Dark", "Light" })
    {
        SCOPED_TRACE (theme);
        settings.setProperty ("theme_name", theme, nullptr);
        testhelpers::runMessageLoopUntil ([] { return false; }, 100);
        EXPECT_TRUE (snap ("presets-bar-" + theme));

        EXPECT_TRUE (openMenuAtThirdRow (rig));
        EXPECT_TRUE (snap ("presets-menu-" + theme));
        closeMenu (rig);

        rig.bar->getActionToolbar()->saveAsNewPreset();
        testhelpers::runMessageLoopUntil ([] { return false; }, 50);
        EXPECT_TRUE (snap ("presets-save-dialog-" + theme));
        // Cancelling instead of pressing OK adds no preset, so the search finds the same two in
        // each theme.
        rig.dialog().getCancelButton().onClick();

        auto& search = rig.bar->getSearchWindow();
        pdb::buildPresetSearchIndex (search);
        // The second argument sends the change notification, as typing would.
        search.getContent().getSearchEditor().setText ("muff", true);
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return search.getContent().getResults().size() == 2; }));
        auto& list = search.getContent().getResultList();
        list.selectRow (0);
        testhelpers::runMessageLoopUntil ([] { return false; }, 50);
        EXPECT_TRUE (snap ("presets-search-" + theme));

        {
            SCOPED_TRACE ("the selected row and the column lines stand out, the text reads");
            // Taken at scale 1 from the editor's own bounds, so a point in editor coordinates is
            // also the pixel position in the image.
            const auto shot = editor->createComponentSnapshot (editor->getLocalBounds());
            const auto background = search.getContent().findColour (cmn::ThemeColours::sidebarBackground);
            const auto row = editor->getLocalArea (&list, list.getRowPosition (0, true));
            // The vendor column is taken as a quarter of the row: in a row 400 wide it is 100, so
            // the fill is read at 50 and the separator at 99.
            const auto vendorWidth = list.getVisibleRowWidth() / 4;
            // Three pixels below the row's top edge, to read the fill above the text.
            const auto fill = shot.getPixelAt (row.getX() + vendorWidth / 2, row.getY() + 3);
            EXPECT_GE (cmn::contrast::ratio (fill, background), cmn::contrast::forState);
            // The text is measured against the row's own fill instead of the window background,
            // and the inset of 4 and 6 pixels keeps the row's edges out of it.
            EXPECT_GE (contrastprobe::strongest (shot, row.reduced (4, 6), fill), cmn::contrast::forText);

            // Below the two results the separator lies on the bare background.
            const auto below = editor->getLocalPoint (&list, juce::Point<int> (vendorWidth - 1, list.getHeight() - 12));
            EXPECT_GE (cmn::contrast::ratio (shot.getPixelAt (below.x, below.y), background), cmn::contrast::forState);
        }
        // Hidden before the next round, which begins with a picture of the bar alone.
        search.setVisible (false);
    }

    settings.setProperty ("theme_name", "Default", nullptr);
}

namespace
{
/** True when the font's face has a glyph other than the missing one for every
    character of the text, drawing what Inter lacks with the system face. */
bool drawsEveryCharacter (const juce::Font& font, const juce::String& text)
{
    // A font with any other kind of face counts as a failure, even if that face could draw the
    // text.
    auto* face = dynamic_cast<cmn::FallbackTypeface*> (font.getTypefacePtr().get());
    if (face == nullptr)
        return false;
    // Steps by whole characters, not bytes, so a Korean syllable of three UTF-8 bytes is asked for
    // once. Spaces need a glyph too, and an empty text passes.
    for (auto t = text.getCharPointer(); ! t.isEmpty();)
        if (! face->hasGlyph (t.getAndAdvance()))
            return false;
    return true;
}

// A JUCE combo box shows its text in a child label, whose font is the one the bar really draws
// with.
juce::Label* labelOf (juce::Component& box)
{
    for (auto* child : box.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}
} // namespace

// Chinese, Japanese and Korean names in the bar, its menu and the search
// window, drawn with the system face where Inter has no glyph.
TEST (PresetUiScreenshots, NamesInOtherScriptsInEveryTheme)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    const auto current = juce::String::fromUTF8 ("温暖的失真 夜");
    // Korean and Japanese in one string, so a single check covers both scripts.
    const auto others = juce::String::fromUTF8 ("퍼즈ファズ");
    rig.saveThroughDialog (juce::String::fromUTF8 ("퍼즈"), "Fuzz");
    rig.saveThroughDialog (juce::String::fromUTF8 ("ファズ Lead"), juce::String::fromUTF8 ("ファズ"));
    // Saved last, which makes it the current preset whose name the bar's label is expected to
    // show.
    rig.saveThroughDialog (current, juce::String::fromUTF8 ("ファズ"));
    auto& settings = cmn::SettingsFile::getInstance()->getSettingsTree();
    auto* editor = rig.editor;

    {
        SCOPED_TRACE ("the bar, the menu and the search rows draw with faces that have every character");
        auto* label = labelOf (rig.bar->getComboBox());
        ASSERT_NE (label, nullptr);
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return label->getText() == current; }));
        EXPECT_TRUE (drawsEveryCharacter (label->getFont(), current));
        EXPECT_TRUE (drawsEveryCharacter (editor->getLookAndFeel().getPopupMenuFont(), current + others));
        // Built from a height alone, this font has the default typeface, so the check covers the
        // default face at the height of the search rows.
        EXPECT_TRUE (drawsEveryCharacter (juce::Font (pdb::PresetSearchWindow::itemFontHeight), current + others));
    }

    for (const juce::String theme : { "Default", "Dark", "Light" })
    {
        SCOPED_TRACE (theme);
        settings.setProperty ("theme_name", theme, nullptr);
        testhelpers::runMessageLoopUntil ([] { return false; }, 100);
        EXPECT_TRUE (snapEditor (*editor, "presets-cjk-bar-" + theme));

        EXPECT_TRUE (openMenuAtThirdRow (rig));
        EXPECT_TRUE (snapEditor (*editor, "presets-cjk-menu-" + theme));
        closeMenu (rig);

        auto& search = rig.bar->getSearchWindow();
        pdb::buildPresetSearchIndex (search);
        // The user's vendor column finds the three names.
        search.getContent().getSearchEditor().setText ("user", true);
        // None of the three names or categories contains "user", so the matches have to come from
        // the vendor.
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return search.getContent().getResults().size() == 3; }));
        search.getContent().getResultList().selectRow (0);
        testhelpers::runMessageLoopUntil ([] { return false; }, 50);
        EXPECT_TRUE (snapEditor (*editor, "presets-cjk-search-" + theme));
        search.setVisible (false);
    }

    settings.setProperty ("theme_name", "Default", nullptr);
}
