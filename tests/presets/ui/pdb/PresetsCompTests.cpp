/*
 * Drives the preset bar as a user would, by way of its save dialog, menu, search window and
 * buttons, and compares what the bar shows with the manager's state and the files on disk. Every
 * test checks for a display first and then builds a BarRig of its own, so no preset is handed from
 * one test to the next through the rig. Saving makes the new preset current, and many tests start
 * from that. Several results arrive only through the message loop, so the tests run it until a
 * condition holds before they check. A message box is closed with rig.answer before the test goes
 * on.
 */
#include "presets/ui/PresetUiTestRig.h"

#include "look/ButtonTimers.h"
#include "look/ExternalOpener.h"
#include "look/FakeOpener.h"

#include <atomic>
#include <cstdlib>
#include <thread>

using presetuitest::BarRig;

namespace
{
// Runs one search and returns the names in the order of the results, so comparing with a whole
// StringArray also checks that nothing else matched.
juce::StringArray searchNames (BarRig& rig, const juce::String& query)
{
    auto& window = rig.bar->getSearchWindow();
    // The index is built here, after the caller's saves, so that presets saved a moment ago can be
    // found.
    pdb::buildPresetSearchIndex (window);
    auto& content = window.getContent();
    // Passing true sends the text change message as typing does; without it the search would not
    // hear of the query.
    content.getSearchEditor().setText (query, true);
    // The wait ends at the first label text other than the zero count. A query without hits
    // therefore uses up the whole limit and gives an empty list, and a count left by an earlier
    // search would end the wait at once, so search once per rig.
    testhelpers::runMessageLoopUntil ([&] { return content.getResultCountLabel().getText() != "Found: 0 preset(s)"; }, 300);
    juce::StringArray found;
    for (const auto& p : content.getResults())
        found.add (p->name);
    return found;
}
} // namespace

TEST (PresetBar, SavedPresetIsCurrentListedAndFound)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;

    rig.saveThroughDialog ("Crunchy", "Fuzz");

    // The category becomes a folder below the vendor folder, and the name becomes the file's stem.
    const auto file = rig.userVendorFolder().getChildFile ("Fuzz/Crunchy.mudhowl_preset");
    EXPECT_TRUE (file.existsAsFile());
    // The lines below dereference the pointer, so a null one has to stop the test here.
    ASSERT_NE (rig.manager.currentPreset, nullptr);
    EXPECT_EQ (rig.manager.currentPreset->name, "Crunchy");
    EXPECT_EQ (rig.manager.currentPreset->file, file);
    EXPECT_FALSE (rig.manager.isDirty());
    EXPECT_FALSE (rig.bar->getSaveDialogWindow().isVisible());

    // The user's presets come after the factory rows and a separator.
    const auto rows = rig.menuRows();
    EXPECT_EQ (rows[0], "[actions]");
    // Counted from the end, so the number of factory rows does not matter: a closing separator,
    // the one user preset, and the separator before it.
    EXPECT_EQ (rows[rows.size() - 1], "--");
    EXPECT_EQ (rows[rows.size() - 2], "Fuzz/Crunchy");
    EXPECT_EQ (rows[rows.size() - 3], "--");

    EXPECT_TRUE (searchNames (rig, "crunch").contains ("Crunchy"));
    // The box may get its text only once messages are handled. The outcome of the wait is ignored
    // because the next line reports the actual text on failure.
    testhelpers::runMessageLoopUntil ([&] { return rig.bar->getComboBox().getText() == "Crunchy"; });
    EXPECT_EQ (rig.bar->getComboBox().getText(), "Crunchy");
}

TEST (PresetBar, MenuAndActionRowFollowTheCurrentPreset)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    auto* toolbar = rig.bar->getActionToolbar();

    // A factory preset: no save or delete, and they take no room.
    toolbar->setSize (300, 32);
    rig.bar->presetListChanged();
    EXPECT_FALSE (toolbar->saveButton->isVisible());
    EXPECT_FALSE (toolbar->deleteButton->isVisible());
    EXPECT_EQ (toolbar->resetButton->getBounds(), juce::Rectangle<int> (4, 0, 32, 32));
    // Reset ends at 4 + 32 = 36 and a gap of 10 gives 46, so the hidden save button has left no
    // hole.
    EXPECT_EQ (toolbar->saveAsButton->getX(), 46);

    rig.saveThroughDialog ("Mine", "");
    toolbar->setSize (300, 32);
    rig.bar->presetListChanged();
    EXPECT_TRUE (toolbar->saveButton->isVisible());
    // Save now takes the place at 46 that save-as had while a factory preset was current.
    EXPECT_EQ (toolbar->saveButton->getX(), 46);
    // Delete is placed from the right edge, at x = 264 for a width of 300.
    EXPECT_EQ (toolbar->deleteButton->getBounds(), juce::Rectangle<int> (300 - 4 - 32, 0, 32, 32));
    // Without a category the row is the bare name, with no folder part before it.
    EXPECT_EQ (rig.menuRows()[rig.menuRows().size() - 2], "Mine");
}

TEST (PresetBar, EditingWithoutChangesRewritesTheSameFileWithoutAQuestion)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    rig.saveThroughDialog ("Keeper", "Lead");
    ASSERT_EQ (rig.presetFiles().size(), 1);

    // The last argument, true, edits the current preset instead of saving a new one, so finding
    // its own file at the destination is no conflict.
    rig.saveThroughDialog ("Keeper", "Lead", true);
    EXPECT_EQ (rig.shownMessage(), nullptr);
    EXPECT_EQ (rig.presetFiles().size(), 1);
    EXPECT_EQ (rig.manager.currentPreset->name, "Keeper");

    // Changing only the category moves the file.
    rig.saveThroughDialog ("Keeper", "Rhythm", true);
    EXPECT_EQ (rig.shownMessage(), nullptr);
    // A count of one shows that the file under Lead is gone, not just that a copy was made under
    // Rhythm.
    ASSERT_EQ (rig.presetFiles().size(), 1);
    EXPECT_EQ (rig.presetFiles()[0], rig.userVendorFolder().getChildFile ("Rhythm/Keeper.mudhowl_preset"));
}

TEST (PresetBar, RenamingOntoAnotherPresetAsksAndCancelKeepsBoth)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    rig.saveThroughDialog ("First", "");
    rig.saveThroughDialog ("Second", "");
    const auto second = rig.userVendorFolder().getChildFile ("Second.mudhowl_preset");
    const auto first = rig.userVendorFolder().getChildFile ("First.mudhowl_preset");
    // The contents are kept, since a file that was overwritten would still exist and pass a check
    // for existence.
    juce::MemoryBlock secondBytes;
    ASSERT_TRUE (second.loadFileAsData (secondBytes));

    // Saving Second made it current, so First has to be loaded again before it can be the one
    // renamed.
    for (const auto& [id, p] : rig.manager.presets)
        if (p->name == "First")
            rig.manager.loadPreset (*p);
    ASSERT_EQ (rig.manager.currentPreset->name, "First");

    rig.saveThroughDialog ("Second", "", true);
    ASSERT_NE (rig.shownMessage(), nullptr);
    ASSERT_TRUE (rig.answer ("Cancel"));

    EXPECT_TRUE (first.existsAsFile());
    juce::MemoryBlock after;
    ASSERT_TRUE (second.loadFileAsData (after));
    EXPECT_EQ (after, secondBytes);
    // First must still be current after the cancel, as the second attempt below renames the
    // current preset again.
    EXPECT_EQ (rig.manager.currentPreset->name, "First");

    // "Okay" replaces Second with First's sound and removes First's old file.
    rig.saveThroughDialog ("Second", "", true);
    ASSERT_TRUE (rig.answer ("Okay"));
    EXPECT_FALSE (first.existsAsFile());
    EXPECT_TRUE (second.existsAsFile());
    EXPECT_EQ (rig.presetFiles().size(), 1);
}

TEST (PresetBar, AFailedWriteIsReportedAndLosesNothing)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    rig.saveThroughDialog ("Old", "");
    const auto old = rig.userVendorFolder().getChildFile ("Old.mudhowl_preset");
    ASSERT_TRUE (old.existsAsFile());
    const auto presetsBefore = rig.manager.presets.size();
    // Comparing the pointer, and not only the name, also catches a current preset that was swapped
    // for another of the same name.
    const auto currentBefore = rig.manager.currentPreset;

    // A regular file where the category's folder must go stops the write even for root.
    ASSERT_TRUE (rig.userVendorFolder().getChildFile ("Blocked").replaceWithText ("not a folder"));

    // This is a move from no category into Blocked. The old file may go only after the new one is
    // written, and here that write cannot succeed.
    rig.saveThroughDialog ("Old", "Blocked", true);
    auto* box = rig.shownMessage();
    ASSERT_NE (box, nullptr);
    // A single button makes it a notice; a question would offer Cancel as well.
    EXPECT_EQ (box->getButtons().size(), 1);
    EXPECT_NE (editortest::buttonLabelled (*box, "Okay"), nullptr);
    ASSERT_TRUE (rig.answer ("Okay"));

    EXPECT_TRUE (old.existsAsFile());
    EXPECT_EQ (rig.manager.presets.size(), presetsBefore);
    EXPECT_EQ (rig.manager.currentPreset, currentBefore);
    EXPECT_EQ (rig.manager.currentPreset->name, "Old");

    // A new preset into the blocked category: the same message, nothing added.
    rig.saveThroughDialog ("New", "Blocked");
    ASSERT_TRUE (rig.answer ("Okay"));
    EXPECT_EQ (rig.manager.presets.size(), presetsBefore);
    EXPECT_EQ (rig.manager.currentPreset, currentBefore);
}

TEST (PresetBar, AHugeNameIsCutInTheFileOnlyAndOthersStayFound)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    rig.saveThroughDialog ("Other", "");
    // Each n is one byte in UTF-8, so the name has 10000 bytes, far more than common file systems
    // take for one file name.
    const auto typed = juce::String::repeatedString ("n", 10000);
    rig.saveThroughDialog (typed, "");

    ASSERT_EQ (rig.presetFiles().size(), 2);
    for (const auto& f : rig.presetFiles())
        EXPECT_LE ((int) f.getFileNameWithoutExtension().getNumBytesAsUTF8(), pdb::PresetManager::maxNameBytes);

    // The full name survives although the file's stem is cut, so a preset's name must not be
    // worked out from its file name.
    EXPECT_EQ (rig.manager.currentPreset->name, typed);
    EXPECT_TRUE (rig.menuRows().contains ("Other"));
    EXPECT_TRUE (rig.menuRows().contains (typed));
    EXPECT_EQ (searchNames (rig, "other"), juce::StringArray { "Other" });
}

TEST (PresetBar, TypedPathsStayInsideTheVendorFolder)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    const auto home = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    // Lists every file below the documents folder except those in the user's preset folder. The
    // paths are sorted because the order of a folder scan is not fixed, and two snapshots have to
    // compare equal.
    auto outsideFiles = [&]
    {
        juce::StringArray paths;
        for (const auto& f : home.findChildFiles (juce::File::findFiles, true))
            if (! f.isAChildOf (rig.userFolder()))
                paths.add (f.getFullPathName());
        paths.sort (false);
        return paths;
    };
    const auto before = outsideFiles();

    // Joined as typed, "a/../../b" would enter a, leave it and climb one folder above the vendor
    // folder; "../../d" climbs two. JUCE's getChildFile takes an absolute path such as "/tmp" as
    // it is and drops the parent.
    for (auto [name, category] : { std::pair { "../x", "" }, { "a/../../b", "" }, { "c", "../../d" }, { "/etc/e", "/tmp" } })
    {
        SCOPED_TRACE (juce::String (name) + " in " + category);
        rig.saveThroughDialog (name, category);
        ASSERT_NE (rig.manager.currentPreset, nullptr);
        // The snapshots cover only the documents folder, so this check is the one that would
        // notice a file put under /tmp or /etc.
        EXPECT_TRUE (rig.manager.currentPreset->file.isAChildOf (rig.userVendorFolder()));
        // Only the path is altered; the preset keeps the name exactly as typed.
        EXPECT_EQ (rig.manager.currentPreset->name, name);
    }
    for (const auto& f : rig.presetFiles())
        EXPECT_TRUE (f.isAChildOf (rig.userVendorFolder())) << f.getFullPathName();
    EXPECT_EQ (outsideFiles(), before);
}

TEST (PresetBar, PreviousAndNextWrapAround)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    rig.saveThroughDialog ("Zed", "");
    // With a single preset, first and last would be the same and a wrap could not be told from
    // standing still.
    ASSERT_GE (rig.manager.presets.size(), 2u);
    const auto first = rig.manager.presets.begin()->second->uid;
    const auto last = rig.manager.presets.rbegin()->second->uid;
    // The map is ordered by id, and the preset just saved has to be its last entry, so that one
    // step forward must wrap.
    ASSERT_EQ (rig.manager.currentPreset->uid, last);

    rig.bar->getNextButton()->onClick();
    EXPECT_EQ (rig.manager.currentPreset->uid, first);
    rig.bar->getPrevButton()->onClick();
    EXPECT_EQ (rig.manager.currentPreset->uid, last);
    EXPECT_EQ (rig.bar->getPrevButton()->getTooltip(), "Go to previous preset");

    // The combo box's arrow keys step too; with a modifier held they are left alone.
    auto& box = rig.bar->getComboBox();
    // A true result tells JUCE the key was used. The shifted key below has to give false, so that
    // it can travel on to other components.
    EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (rig.manager.currentPreset->uid, first);
    EXPECT_TRUE (box.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (rig.manager.currentPreset->uid, last);
    EXPECT_FALSE (box.keyPressed (juce::KeyPress (juce::KeyPress::upKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (rig.manager.currentPreset->uid, last);
}

TEST (PresetBar, DeletingAsksThenLoadsTheDefaultAndKeepsSearchResultsValid)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    rig.saveThroughDialog ("Doomed", "");
    // Copied now, because the current preset is a different one after the delete.
    const auto file = rig.manager.currentPreset->file;

    // The search window stays open over the delete and its result still loads.
    ASSERT_EQ (searchNames (rig, "doomed"), juce::StringArray { "Doomed" });
    // Taken before the delete and read again after it, when the preset has already left the disk
    // and the menu.
    auto held = rig.bar->getSearchWindow().getContent().getResults()[0];

    rig.bar->safeDeleteCurrentPreset();
    ASSERT_TRUE (rig.answer ("Cancel"));
    EXPECT_TRUE (file.existsAsFile());

    rig.bar->safeDeleteCurrentPreset();
    ASSERT_TRUE (rig.answer ("Okay"));
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_EQ (rig.manager.currentPreset, rig.manager.defaultPreset);
    EXPECT_FALSE (rig.menuRows().contains ("Doomed"));

    auto* list = &rig.bar->getSearchWindow().getContent().getResultList();
    // The delete does not refresh the open search, so the row of the deleted preset can still be
    // chosen.
    ASSERT_EQ (list->getModel()->getNumRows(), 1);
    list->getModel()->returnKeyPressed (0);
    EXPECT_EQ (held->name, "Doomed");
    EXPECT_NE (rig.manager.currentPreset, nullptr);

    // A preset whose file vanished meanwhile: the message, nothing deleted.
    rig.saveThroughDialog ("Gone", "");
    // Deleted behind the manager's back, so the preset is still current while its file is missing.
    rig.manager.currentPreset->file.deleteFile();
    rig.bar->safeDeleteCurrentPreset();
    auto* box = rig.shownMessage();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getButtons().size(), 1);
}

TEST (PresetBar, SearchResultsLoadUndoably)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    rig.saveThroughDialog ("Alpha Fuzz", "");
    // Beta is saved last and is therefore current when the search loads Alpha Fuzz; one undo must
    // lead back to it.
    rig.saveThroughDialog ("Beta", "");
    ASSERT_EQ (searchNames (rig, "alpha"), juce::StringArray { "Alpha Fuzz" });
    auto& content = rig.bar->getSearchWindow().getContent();
    EXPECT_EQ (content.getResultCountLabel().getText(), "Found: 1 preset(s)");
    // The window is as high as the editor but at most 470, and 70 of that is not content: an
    // editor 600 high gives 400, one 400 high gives 330.
    EXPECT_EQ (content.getHeight(), juce::jmin (rig.editor->getHeight(), 470) - 70);
    EXPECT_TRUE (rig.bar->getSearchWindow().isVisible());

    content.getResultList().getModel()->returnKeyPressed (0);
    EXPECT_EQ (rig.manager.currentPreset->name, "Alpha Fuzz");
    rig.processor.getUndoManager().undo();
    EXPECT_EQ (rig.manager.currentPreset->name, "Beta");

    content.getSearchEditor().getClearButton().onClick();
    testhelpers::runMessageLoopUntil ([&] { return content.getResults().empty(); });
    EXPECT_EQ (content.getResults().size(), 0u);
    EXPECT_EQ (content.getResultCountLabel().getText(), "Found: 0 preset(s)");
}

TEST (PresetBar, OpenFolderRunsTheOpenerFoundOnPathWithTheFolderAsItsArgument)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;

    // The stand-in is found by name on PATH, as the desktop's opener would be.
    testhelpers::FakeOpener fake;
    // Copied into a String because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const juce::String oldPath (std::getenv ("PATH"));
    ::setenv ("PATH", (fake.folder.getFile().getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    // A bare name, not a path, is what forces the lookup through PATH, where the fake's folder now
    // comes first.
    cmn::ExternalOpener::setOpenerProgram ("xdg-open");

    rig.bar->getActionToolbar()->openFolderButton->onClick();
    // The opener is a separate process, so its arguments arrive later. PATH is put back only after
    // this wait, as the lookup needs the changed value.
    const auto lines = fake.waitForArguments();
    ::setenv ("PATH", oldPath.toRawUTF8(), 1);

    // Comparing the whole array shows that the folder's path arrived as exactly one argument.
    EXPECT_EQ (lines, juce::StringArray { rig.userFolder().getFullPathName() });
}

TEST (PresetBar, MenuPutsFactoryOnTopOtherVendorsInSubmenusAndUserLast)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    const juce::XmlElement state ("effect_chain");
    // Emptied so that the rows below come from the hand-made presets alone.
    rig.manager.presets.clear();
    auto add = [&] (int id, const char* name, const char* vendor, const char* category)
    { rig.manager.presets[id] = std::make_shared<cvb::Preset> (name, vendor, state, category, juce::File()); };
    add (1, "Crush", "CORVANE", "Fuzz");
    add (2, "Glass", "Corvane", "Clean");   // two factory spellings: the later in code-point order wins
    add (3, "Z1", "Zeta", "");
    add (4, "a1", "alpha", "");
    add (5, "B", "User", "");
    add (7, "A", "User", "");
    add (8, "u1", "user", "");
    rig.bar->presetListChanged();

    // Capitals sort before small letters, so Zeta precedes alpha. Crush is absent because its
    // spelling, CORVANE, sorts before Corvane and loses. Vendor names are matched by case: "user"
    // gets a submenu like any vendor, while "User" is the last group, in order of id (B is 5, A is
    // 7) and not of name.
    EXPECT_EQ (rig.menuRows(), (juce::StringArray { "[actions]", "--", "Zeta/Z1", "alpha/a1", "user/u1", "Clean/Glass",
                                                    "--", "B", "A", "--" }));
    // The highest id is 8, which gives 9. Id 6 is left out on purpose to tell this from a count,
    // as there are only seven presets.
    EXPECT_EQ (rig.bar->createPresetsMenu (0), 9);   // row ids are preset ids + 1

    rig.manager.presets.clear();
    rig.bar->presetListChanged();
    EXPECT_EQ (rig.menuRows(), (juce::StringArray { "[actions]", "--" }));
    // Fills the manager from the folder again after the map was emptied by hand.
    rig.manager.scanPresetFolder (rig.userFolder());
}

TEST (PresetBar, AnEmptyNameKeepsTheDialogOpenAndSavesNothing)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    rig.saveThroughDialog ("", "Fuzz");
    ASSERT_NE (rig.shownMessage(), nullptr);
    // The dialog stays open so that the name can be corrected, and the next step types into that
    // same dialog.
    EXPECT_TRUE (rig.bar->getSaveDialogWindow().isVisible());
    EXPECT_TRUE (rig.presetFiles().isEmpty());
    ASSERT_TRUE (rig.answer ("Okay"));

    // One space is not an empty name: it is accepted, the dialog closes and a file is written.
    rig.dialog().getNameEditor().setText (" ", false);
    rig.dialog().getOkButton().onClick();
    EXPECT_FALSE (rig.bar->getSaveDialogWindow().isVisible());
    EXPECT_EQ (rig.presetFiles().size(), 1);
}

TEST (PresetBar, ACurrentPresetChangeFromAnotherThreadRebuildsUnderTheMessageLock)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    rig.saveThroughDialog ("Threaded", "");
    // Emptied by hand, so the row checked at the end can only come from a rebuild.
    rig.bar->getComboBox().getRootMenu()->clear();

    std::atomic<bool> done { false };
    std::thread other ([&]
    {
        rig.bar->currentPresetChanged();
        done = true;
    });
    // The message loop has to run here. The other thread needs the message lock, and joining it
    // straight away would leave both threads waiting for each other.
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return done.load(); }));
    other.join();
    EXPECT_TRUE (rig.menuRows().contains ("Threaded"));
}

// The preset search opened from the preset menu's row of buttons and closed
// by its close button leaves no timer of a button running: the search button
// leaves with the menu, and the close button with the search, each before it
// was drawn again, and each kept the press it showed, on a timer that woke the
// program ten times a second, until it was shown again.
TEST (PresetBar, TheSearchOpenedFromTheMenuAndClosedLeavesNoButtonTimerRunning)
{
    MUDHOWL_REQUIRE_DISPLAY();
    BarRig rig;
    auto& row = *rig.bar->getActionToolbar();
    auto& search = rig.bar->getSearchWindow();
    // Checks that the click did start a timer; otherwise finding none running at the end would
    // prove nothing. The ASSERT leaves only this lambda, not the test.
    auto clickOnce = [] (juce::Button& b)
    {
        editortest::click (b, b.getLocalBounds().getCentre());
        ASSERT_TRUE (testhelpers::buttonTimerRuns (b)) << "a quick click no longer starts JUCE's flash";
    };

    rig.bar->getComboBox().showPopup();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return row.searchButton->isShowing(); }));
    clickOnce (*row.searchButton);
    // Both conditions matter: the search must be up and the menu gone, since the button's leaving
    // with the menu is the case under test.
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return search.isShowing() && ! row.isShowing(); }));
    clickOnce (*search.getDismissButton());
    ASSERT_FALSE (search.isVisible());

    // The row is searched on its own because it was shown in the menu, so a walk from the editor
    // need not reach it.
    auto running = [&]
    {
        auto names = testhelpers::buttonsWithTimerRunning (*rig.editor);
        names.addArray (testhelpers::buttonsWithTimerRunning (row));
        return names;
    };
    // A flash may still be ending by itself, hence the wait. On failure the names of the buttons
    // whose timers still run are printed.
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return running().isEmpty(); }))
        << running().joinIntoString (", ");
}
