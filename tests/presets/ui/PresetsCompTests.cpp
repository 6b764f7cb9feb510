/*
 * Checks the framework's preset selector together with the alert boxes it raises, above all that
 * deleting a preset needs a clear yes and stays within the user folder. A test saves a preset,
 * runs a menu row's action directly, finds the resulting alert among JUCE's modal components and
 * answers it. It then waits for the box to be deleted before looking at the disk and the manager.
 * Further tests cover typed names, pasted text, injected choosers and the menu's contents.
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
        // No dialog opens: the callback receives the file set in advance, and the title is
        // recorded with " (folder)" added when a folder was asked for.
        selector->chooser = [this] (const juce::String& title, bool folder, std::function<void (const juce::File&)> done)
        {
            chooserTitles.add (title + (folder ? " (folder)" : ""));
            done (chosen);
        };
    }

    // Releases the selector ahead of BarRig's teardown, which closes its parent editor.
    ~SelectorRig() { selector.reset(); }

    /** Saves the live state as a user preset through the selector; its file. */
    juce::File saveUserPreset (const juce::String& name)
    {
        // The returned path is put together from the name and not read back from the manager, so
        // it fits plain names only. Callers check that the file exists.
        selector->saveCurrentStateAs (name + manager.getPresetFileExtension());
        return userFolder().getChildFile (name + manager.getPresetFileExtension());
    }

    std::unique_ptr<cvb::PresetsComp> selector;
    juce::File chosen;
    juce::StringArray chooserTitles;
};

/** The alert box on screen: on Linux the native message boxes are JUCE's. */
juce::AlertWindow* shownAlert()
{
    // Goes through the modal components from the front, so with several alerts open the frontmost
    // is returned.
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (i)))
            return alert;
    return nullptr;
}

juce::Button* buttonOf (juce::AlertWindow& alert, const juce::String& label)
{
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == label)
            return button;
    return nullptr;
}

/** The action of the selector's menu row with that text; empty when there is none. */
std::function<void()> menuAction (cvb::PresetsComp& selector, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (*selector.getComboBox().getRootMenu()); it.next();)
        if (it.getItem().text == text && it.getItem().action)
            return it.getItem().action;
    return {};
}

/** Runs the "Delete Preset" row; false when the menu has none. */
bool chooseDelete (cvb::PresetsComp& selector)
{
    const auto action = menuAction (selector, "Delete Preset");
    if (action)
        action();
    // True says only that the row was there and its action ran; the box it raised still waits for
    // an answer.
    return (bool) action;
}

/** Waits until the box is deleted, which happens after its callback ran. */
bool waitUntilGone (juce::AlertWindow* alert)
{
    // A safe pointer turns null when its component is deleted, where the raw pointer would dangle.
    // The lambda holds its own copy.
    juce::Component::SafePointer<juce::AlertWindow> held (alert);
    return testhelpers::runMessageLoopUntil ([held] { return held == nullptr; });
}
} // namespace

TEST (PresetSelector, DeletingTakesOnlyOkAsAYes)
{
    MUDHOWL_REQUIRE_DISPLAY();
    SelectorRig rig;
    const auto file = rig.saveUserPreset ("Doomed");
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_EQ (rig.manager.currentPreset->file, file);

    // Three ways to refuse. The label names the failing one in the trace, and each answer is given
    // to a box opened afresh.
    const struct
    {
        const char* what;
        std::function<void (juce::Component&)> answer;
    } noes[] = {
        { "Cancel", [] (juce::Component& a) { buttonOf (dynamic_cast<juce::AlertWindow&> (a), "Cancel")->triggerClick(); } },
        // Through the component, as the window system reaches the box.
        { "Escape", [] (juce::Component& a) { a.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); } },
        { "closing the box", [] (juce::Component& a) { a.userTriedToCloseWindow(); } },
    };

    for (const auto& no : noes)
    {
        SCOPED_TRACE (no.what);
        ASSERT_TRUE (chooseDelete (*rig.selector));
        auto* alert = shownAlert();
        ASSERT_NE (alert, nullptr);
        // Two buttons mark this as the question; the warning for a file outside the folder has
        // just one.
        ASSERT_NE (buttonOf (*alert, "OK"), nullptr);
        ASSERT_NE (buttonOf (*alert, "Cancel"), nullptr);
        no.answer (*alert);
        // The selector's callback has run by then, so a file that is still there was really
        // spared.
        ASSERT_TRUE (waitUntilGone (alert));
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (rig.manager.currentPreset->file, file);
    }

    ASSERT_TRUE (chooseDelete (*rig.selector));
    auto* alert = shownAlert();
    ASSERT_NE (alert, nullptr);
    buttonOf (*alert, "OK")->triggerClick();
    ASSERT_TRUE (waitUntilGone (alert));
    EXPECT_FALSE (file.exists());
    // With its file gone, the deleted preset must no longer be current, and the very same default
    // object takes its place.
    EXPECT_EQ (rig.manager.currentPreset, rig.manager.defaultPreset);
}

// After the user picks another preset folder, the current preset still names
// its file in the old one: that file is no longer the user folder's to delete.
TEST (PresetSelector, APresetFromOutsideTheUserFolderIsNotDeleted)
{
    MUDHOWL_REQUIRE_DISPLAY();
    SelectorRig rig;
    // Kept now, because userFolder() follows the manager and will name the other folder after the
    // switch.
    const auto firstFolder = rig.userFolder();
    const auto away = rig.saveUserPreset ("Away");
    ASSERT_TRUE (away.existsAsFile());

    juce::TemporaryFile otherFolder;
    ASSERT_TRUE (otherFolder.getFile().createDirectory());
    rig.manager.setUserPresetFolder (otherFolder.getFile());
    ASSERT_NE (rig.manager.currentPreset, nullptr);
    // Confirms the situation under test: changing the folder leaves the current preset and its old
    // path as they were.
    ASSERT_EQ (rig.manager.currentPreset->file, away);

    ASSERT_TRUE (chooseDelete (*rig.selector));
    auto* alert = shownAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getNumButtons(), 1) << "the warning, no question";
    // Ends the box without a button click, since there is nothing to choose.
    alert->exitModalState (0);
    ASSERT_TRUE (waitUntilGone (alert));
    EXPECT_TRUE (away.existsAsFile());
    EXPECT_EQ (rig.manager.currentPreset->file, away);

    // Back to the first folder, so that the rig's destructor removes that one together with the
    // saved preset.
    rig.manager.setUserPresetFolder (firstFolder);
    // JUCE's temporary file removes a directory only when it is empty, so the contents are deleted
    // here.
    otherFolder.getFile().deleteRecursively();
}

TEST (PresetSelector, TypedRelativeNamesStayInsideTheUserFolder)
{
    MUDHOWL_REQUIRE_DISPLAY();
    SelectorRig rig;

    // Covers leading and inner steps upwards, plain subfolders, an absolute path and Windows
    // separators.
    for (const juce::String name : { "../x", "a/../../b", "sub/dir/c", "/etc/d", "..\\..\\e" })
    {
        SCOPED_TRACE (name);
        const auto count = rig.presetFiles().size();
        rig.selector->saveCurrentStateAs (name + rig.manager.getPresetFileExtension());
        // One file more after each save shows that the name was changed to fit, not refused, and
        // that no two names met in one file.
        EXPECT_EQ (rig.presetFiles().size(), count + 1);
        ASSERT_NE (rig.manager.currentPreset, nullptr);
        EXPECT_TRUE (rig.manager.currentPreset->file.isAChildOf (rig.userFolder()));
    }
    for (const auto& f : rig.presetFiles())
        EXPECT_TRUE (f.isAChildOf (rig.userFolder())) << f.getFullPathName();
    EXPECT_TRUE (rig.userFolder().getChildFile ("sub/dir/c.mudhowl_preset").existsAsFile());
    // The place "../x" would reach if it were joined to the folder unchanged.
    EXPECT_FALSE (rig.userFolder().getSiblingFile ("x.mudhowl_preset").exists());
}

TEST (PresetSelector, PasteKeepsNoFileFromOutsideTheUserFolder)
{
    MUDHOWL_REQUIRE_DISPLAY();
    SelectorRig rig;
    juce::TemporaryFile outside (".mudhowl_preset");
    ASSERT_TRUE (outside.getFile().replaceWithText ("x"));

    // A valid preset text to begin with, so the paste is not turned down for some other reason.
    auto xml = juce::parseXML (rig.selector->getCurrentPresetText());
    ASSERT_NE (xml, nullptr);
    xml->setAttribute (cvb::PresetXmlIDs::name, "Pasted");
    xml->setAttribute (cvb::PresetXmlIDs::presetFile, outside.getFile().getFullPathName());

    rig.selector->pastePresetText (xml->toString());
    ASSERT_NE (rig.manager.externalPreset, nullptr);
    EXPECT_EQ (rig.manager.externalPreset->name, "Pasted");
    // The pasted preset is accepted, but with no file attached, so the path from the text is not
    // carried into the manager.
    EXPECT_EQ (rig.manager.externalPreset->file, juce::File());

    // Text that is no XML changes nothing.
    const auto before = rig.manager.externalPreset;
    // The tag is never closed, so parsing fails.
    rig.selector->pastePresetText ("<Preset name=\"broken\"");
    EXPECT_EQ (rig.manager.externalPreset, before);
}

TEST (PresetSelector, ChoosersAreInjectedForLoadingAndForTheFolder)
{
    MUDHOWL_REQUIRE_DISPLAY();
    SelectorRig rig;
    const auto saved = rig.saveUserPreset ("Saved");
    ASSERT_TRUE (saved.existsAsFile());

    rig.chosen = saved;
    auto load = menuAction (*rig.selector, "Load Preset From File");
    ASSERT_TRUE (load);
    // Without this the saved preset would still be current before the load.
    if (auto fallback = rig.manager.defaultPreset)
        rig.manager.loadPreset (*fallback);
    load();
    EXPECT_EQ (rig.manager.externalPreset->name, "Saved");
    // One entry without " (folder)" shows that the chooser was asked once, and for a file.
    EXPECT_EQ (rig.chooserTitles, juce::StringArray { "Load Preset" });

    juce::TemporaryFile other;
    ASSERT_TRUE (other.getFile().createDirectory());
    // Set before the action runs, since the chooser answers during the call.
    rig.chosen = other.getFile();
    auto choose = menuAction (*rig.selector, "Choose Preset Folder...");
    ASSERT_TRUE (choose);
    choose();
    EXPECT_EQ (rig.manager.getUserPresetFolder(), other.getFile());
    // Restores the folder that the rig is to delete at the end.
    rig.manager.setUserPresetFolder (saved.getParentDirectory());
}

TEST (PresetSelector, MenuGroupsByVendorAndShowsTheDirtyMark)
{
    MUDHOWL_REQUIRE_DISPLAY();
    SelectorRig rig;
    rig.selector->saveCurrentStateAs ("b" + rig.manager.getPresetFileExtension());
    // Saved second, so "A" is the current preset and the name that gets the dirty mark below.
    rig.selector->saveCurrentStateAs ("A" + rig.manager.getPresetFileExtension());

    const auto rows = BarRig::rowsOf (*rig.selector->getComboBox().getRootMenu(), {});
    const auto a = rows.indexOf ("User/A");
    const auto b = rows.indexOf ("User/b");
    // Rules out -1 for a missing "User/A", with which b at 0 would look like its neighbour.
    ASSERT_GE (a, 0);
    EXPECT_EQ (b, a + 1);
    EXPECT_TRUE (rows.contains ("Save Preset"));
    EXPECT_TRUE (rows.contains ("Delete Preset"));

    rig.manager.setDirty (true);
    // The combo box may take the new text only once messages have run, so the loop gets time
    // before the check.
    testhelpers::runMessageLoopUntil ([&] { return rig.selector->getComboBox().getText() == "A*"; });
    EXPECT_EQ (rig.selector->getComboBox().getText(), "A*");
}
