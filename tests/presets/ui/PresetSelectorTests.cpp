/*
 * Exercises the framework's preset selector through its own calls and menu actions, then checks
 * the user folder on disk and the manager it shares with the toolbar's bar. Each test builds a rig
 * of its own, which starts with an emptied user folder and the default preset loaded, if there is
 * one. Saves and pastes go straight to the selector, while file and folder choices pass through a
 * replaced chooser callback that answers with a file the test has set beforehand.
 */
#include "PresetUiTestRig.h"

#include "presets/PresetXmlIDs.h"

using presetuitest::BarRig;

namespace
{
/** The framework selector beside the bar, over the same manager. */
struct SelectorRig : BarRig
{
    SelectorRig()
    {
        selector = std::make_unique<cvb::PresetsComp> (manager);
        editor->addAndMakeVisible (*selector);
        selector->setBounds (90, 40, 350, 32);
        // Answers at once: done runs with the chosen file before this call returns, so a test must
        // set chosen before it runs the menu action.
        selector->chooser = [this] (const juce::String& title, bool folder, std::function<void (const juce::File&)> done)
        {
            chooserTitles.add (title + (folder ? " (folder)" : ""));
            done (chosen);
        };
    }

    // The selector goes while the editor it is a child of and the manager it was given still
    // exist; BarRig's destructor runs after this one.
    ~SelectorRig() { selector.reset(); }

    std::unique_ptr<cvb::PresetsComp> selector;
    juce::File chosen;
    juce::StringArray chooserTitles;
};
} // namespace

TEST (PresetSelector, TypedRelativeNamesStayInsideTheUserFolder)
{
    MUDHOWL_REQUIRE_DISPLAY();
    SelectorRig rig;

    for (const juce::String name : { "../x", "a/../../b", "sub/dir/c", "/etc/d", "..\\..\\e" })
    {
        SCOPED_TRACE (name);
        // Counted anew for each name: exactly one more file means the save was neither dropped nor
        // written over an earlier one.
        const auto count = rig.presetFiles().size();
        rig.selector->saveCurrentStateAs (name + rig.manager.getPresetFileExtension());
        EXPECT_EQ (rig.presetFiles().size(), count + 1);
        ASSERT_NE (rig.manager.currentPreset, nullptr);
        EXPECT_TRUE (rig.manager.currentPreset->file.isAChildOf (rig.userFolder()));
    }
    for (const auto& f : rig.presetFiles())
        EXPECT_TRUE (f.isAChildOf (rig.userFolder())) << f.getFullPathName();
    // Subfolders in a typed name are kept, so "sub/dir/c" ends up two levels down.
    EXPECT_TRUE (rig.userFolder().getChildFile ("sub/dir/c.mudhowl_preset").existsAsFile());
    // Taken literally, "../x" would land beside the user folder, which is where this looks.
    EXPECT_FALSE (rig.userFolder().getSiblingFile ("x.mudhowl_preset").exists());
}

TEST (PresetSelector, PasteKeepsNoFileFromOutsideTheUserFolder)
{
    MUDHOWL_REQUIRE_DISPLAY();
    SelectorRig rig;
    juce::TemporaryFile outside (".mudhowl_preset");
    ASSERT_TRUE (outside.getFile().replaceWithText ("x"));

    // Starting from the selector's own text leaves the name and the file path as the only
    // differences from a preset it wrote itself.
    auto xml = juce::parseXML (rig.selector->getCurrentPresetText());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute (cvb::PresetXmlIDs::name, "Pasted");
    // The path names a file that exists, so the empty file expected below cannot be put down to a
    // missing one.
    xml->setAttribute (cvb::PresetXmlIDs::presetFile, outside.getFile().getFullPathName());

    rig.selector->pastePresetText (xml->toString());
    ASSERT_NE (rig.manager.externalPreset, nullptr);
    EXPECT_EQ (rig.manager.externalPreset->name, "Pasted");
    EXPECT_EQ (rig.manager.externalPreset->file, juce::File());

    // Text that is no XML changes nothing.
    const auto before = rig.manager.externalPreset;
    rig.selector->pastePresetText ("<Preset name=\"broken\"");
    EXPECT_EQ (rig.manager.externalPreset, before);
}

TEST (PresetSelector, ChoosersAreInjectedForLoadingAndForTheFolder)
{
    MUDHOWL_REQUIRE_DISPLAY();
    SelectorRig rig;
    rig.selector->saveCurrentStateAs ("Saved" + rig.manager.getPresetFileExtension());
    const auto saved = rig.userFolder().getChildFile ("Saved.mudhowl_preset");
    ASSERT_TRUE (saved.existsAsFile());

    // Looks through the top level of the menu only, and gives an empty function when no row has
    // both the text and an action.
    auto menuAction = [&] (const juce::String& text)
    {
        for (juce::PopupMenu::MenuItemIterator it (*rig.selector->getComboBox().getRootMenu()); it.next();)
            if (it.getItem().text == text && it.getItem().action)
                return it.getItem().action;
        return std::function<void()>();
    };

    rig.chosen = saved;
    auto load = menuAction ("Load Preset From File");
    ASSERT_TRUE (load);
    // Moves away from the saved preset first, so that its name below comes from the load action.
    if (auto fallback = rig.manager.defaultPreset)
        rig.manager.loadPreset (*fallback);
    load();
    EXPECT_EQ (rig.manager.externalPreset->name, "Saved");
    EXPECT_EQ (rig.chooserTitles, juce::StringArray { "Load Preset" });

    juce::TemporaryFile other;
    ASSERT_TRUE (other.getFile().createDirectory());
    rig.chosen = other.getFile();
    auto choose = menuAction ("Choose Preset Folder...");
    ASSERT_TRUE (choose);
    choose();
    EXPECT_EQ (rig.manager.getUserPresetFolder(), other.getFile());
    // The rig's destructor deletes whichever folder the manager names at that time, so the
    // original one, where the saved file lies, is put back.
    rig.manager.setUserPresetFolder (saved.getParentDirectory());
}

TEST (PresetSelector, MenuGroupsByVendorAndShowsTheDirtyMark)
{
    MUDHOWL_REQUIRE_DISPLAY();
    SelectorRig rig;
    // Saved in the order b, A, so the menu order checked below cannot simply be the order of
    // saving.
    rig.selector->saveCurrentStateAs ("b" + rig.manager.getPresetFileExtension());
    rig.selector->saveCurrentStateAs ("A" + rig.manager.getPresetFileExtension());

    const auto rows = BarRig::rowsOf (*rig.selector->getComboBox().getRootMenu(), {});
    const auto a = rows.indexOf ("User/A");
    const auto b = rows.indexOf ("User/b");
    // A missing row gives -1, and then b at 0 would still pass the next check.
    ASSERT_GE (a, 0);
    EXPECT_EQ (b, a + 1);
    EXPECT_TRUE (rows.contains ("Save Preset"));
    EXPECT_TRUE (rows.contains ("Delete Preset"));

    rig.manager.setDirty (true);
    // The result of the wait is ignored because the check after it reports the actual text on a
    // mismatch.
    testhelpers::runMessageLoopUntil ([&] { return rig.selector->getComboBox().getText() == "A*"; });
    EXPECT_EQ (rig.selector->getComboBox().getText(), "A*");
}
