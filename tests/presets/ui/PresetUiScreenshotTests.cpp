#include "PresetUiTestRig.h"

#include "processor/SettingsFile.h"

using presetuitest::BarRig;

namespace
{
bool savePng (const juce::Image& image, const juce::String& name)
{
    auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("screenshots").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

bool menuIsOpen (juce::Component& editor)
{
    for (auto* child : editor.getChildren())
        if (child->isVisible() && juce::String (typeid (*child).name()).contains ("MenuWindow"))
            return true;
    return false;
}
} // namespace

// Pictures for a person to look at: the preset bar, its open menu, the save
// dialog and the search window in each built-in theme, under build/screenshots/.
TEST (PresetUiScreenshots, BarMenuSaveDialogAndSearchInEveryTheme)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    rig.saveThroughDialog ("Warm Muff", "Fuzz");
    rig.saveThroughDialog ("Muffled Lead", "Lead");
    rig.saveThroughDialog ("Velvet Fuzz", "");
    rig.manager.setDirty (true);
    auto& settings = cmn::SettingsFile::getInstance()->getSettingsTree();
    auto* editor = rig.editor;
    auto snap = [&] (const juce::String& name) { return savePng (editor->createComponentSnapshot (editor->getLocalBounds()), name); };

    for (const juce::String theme : { "Default", "Dark", "Light" })
    {
        SCOPED_TRACE (theme);
        settings.setProperty ("theme_name", theme, nullptr);
        testhelpers::runMessageLoopUntil ([] { return false; }, 100);
        EXPECT_TRUE (snap ("presets-bar-" + theme + ".png"));

        rig.bar->getComboBox().showPopup();
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return menuIsOpen (*editor); }));
        testhelpers::runMessageLoopUntil ([] { return false; }, 100);
        EXPECT_TRUE (snap ("presets-menu-" + theme + ".png"));
        juce::PopupMenu::dismissAllActiveMenus();
        testhelpers::runMessageLoopUntil ([&] { return ! menuIsOpen (*editor); });

        rig.bar->getActionToolbar()->saveAsNewPreset();
        testhelpers::runMessageLoopUntil ([] { return false; }, 50);
        EXPECT_TRUE (snap ("presets-save-dialog-" + theme + ".png"));
        rig.dialog().getCancelButton().onClick();

        auto& search = rig.bar->getSearchWindow();
        pdb::buildPresetSearchIndex (search);
        search.getContent().getSearchEditor().setText ("muff", true);
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return search.getContent().getResults().size() == 2; }));
        search.getContent().getResultList().selectRow (0);
        testhelpers::runMessageLoopUntil ([] { return false; }, 50);
        EXPECT_TRUE (snap ("presets-search-" + theme + ".png"));
        search.setVisible (false);
    }

    settings.setProperty ("theme_name", "Default", nullptr);
}
