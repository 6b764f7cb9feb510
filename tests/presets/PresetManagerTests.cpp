#include "presets/PresetManager.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

namespace
{

using Listener = testhelpers::CountingListener<cvb::PresetManager>;

struct PresetManagerTest : ::testing::Test
{
    PresetManagerTest()
    {
        // The link file that remembers the chosen folder gets a name of its own here, as
        // setUserPresetFolder really writes it to the application data directory.
        manager.folderLinkName = "test_preset_folder.link";
        manager.addListener (&listener);
    }

    // The listener is declared after the manager and destroyed before it, so it has to be taken
    // off the list first.
    ~PresetManagerTest() override { manager.removeListener (&listener); }

    /** A preset holding the parameter tree with in_level at the given value. */
    cvb::Preset makePreset (const juce::String& name, const juce::String& vendor, float inLevel)
    {
        // The live parameter is changed for the snapshot and then put back. The undo history is
        // cleared at the end, so calling this in the middle of a test also throws away the steps
        // recorded so far.
        const auto saved = processor.getParam ("in_level");
        processor.setParam ("in_level", inLevel);
        auto state = processor.parameters.copyState().createXml();
        processor.setParam ("in_level", saved);
        processor.undoManager.clearUndoHistory();
        return cvb::Preset (name, vendor, *state, {}, {});
    }

    juce::File userFolder() const
    {
        return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("PresetManagerTest");
    }

    // The manager is built from the processor's parameters, so the processor must be declared
    // before it.
    testhelpers::StandInProcessor processor { testhelpers::presetTestLayout() };
    cvb::PresetManager manager { processor.parameters, processor };
    // Tests assign {} to zero the counts. The object keeps its address, so it stays registered
    // with the manager.
    Listener listener;
};

} // namespace

TEST_F (PresetManagerTest, VendorBlocksGiveIdsInOrder)
{
    // addPreset returns the id and the stored preset. Vendor "User" counts from 1000000 and the
    // other vendors share one count from 0, which is why o1 gets 2 after f1 and f2.
    EXPECT_EQ (manager.addPreset (makePreset ("f1", "Corvane", 0)).first, 0);
    EXPECT_EQ (manager.addPreset (makePreset ("u1", "User", 0)).first, 1000000);
    EXPECT_EQ (manager.addPreset (makePreset ("f2", "Corvane", 0)).first, 1);
    EXPECT_EQ (manager.addPreset (makePreset ("u2", "User", 0)).first, 1000001);
    EXPECT_EQ (manager.addPreset (makePreset ("o1", "Other", 0)).first, 2);

    // Only the consecutive run of user ids goes.
    manager.presets[1000003] = std::make_shared<cvb::Preset> (makePreset ("gap", "User", 0));
    manager.removeUserBlock();
    // Six presets were stored. Removal takes 1000000 and 1000001 and stops at the missing 1000002,
    // so 1000003 and the three others remain.
    EXPECT_EQ (manager.presets.size(), 4u);
    EXPECT_EQ (manager.presets.count (1000003), 1u);
}

TEST_F (PresetManagerTest, LoadIsUndoableOnceAPresetIsCurrent)
{
    const auto a = manager.addPreset (makePreset ("A", "Corvane", -6.0f)).second;
    const auto b = manager.addPreset (makePreset ("B", "Corvane", 12.0f)).second;

    manager.loadPreset (*a);
    EXPECT_EQ (manager.currentPreset, a);
    EXPECT_FLOAT_EQ (processor.getParam ("in_level"), -6.0f);
    EXPECT_FALSE (processor.undoManager.canUndo()); // the first load is not kept

    // The base manager counts any parameter: one notice after a load.
    listener = {};
    processor.setParam ("dry_wet", 50.0f);
    processor.setParam ("dry_wet", 40.0f);
    EXPECT_TRUE (manager.isDirty());
    // Two parameter changes give one notice, because only the first one turns the flag on.
    EXPECT_EQ (listener.dirtyChanged, 1);

    manager.loadPreset (*b);
    EXPECT_EQ (manager.currentPreset, b);
    EXPECT_FALSE (manager.isDirty());
    EXPECT_FLOAT_EQ (processor.getParam ("in_level"), 12.0f);

    // The base manager's state replacement is not undoable itself: undo gives back
    // the current preset and the flag.
    listener = {};
    ASSERT_TRUE (processor.undoManager.undo());
    // The flag comes back as true because A had been changed before B was loaded; the undo
    // restores the situation just before the load, not a clean A.
    EXPECT_EQ (manager.currentPreset, a);
    EXPECT_TRUE (manager.isDirty());
    EXPECT_EQ (listener.dirtyChanged, 1);
    EXPECT_EQ (listener.currentChanged, 1);

    ASSERT_TRUE (processor.undoManager.redo());
    EXPECT_EQ (manager.currentPreset, b);
    EXPECT_FALSE (manager.isDirty());

    // A preset that is not stored shows the default preset as current.
    manager.defaultPreset = a;
    // The parameters do come from the unstored preset: in_level becomes 1 although A, shown as
    // current, holds -6.
    manager.loadPreset (makePreset ("Outside", "Corvane", 1.0f));
    EXPECT_EQ (manager.currentPreset, a);
    EXPECT_FLOAT_EQ (processor.getParam ("in_level"), 1.0f);
}

TEST_F (PresetManagerTest, SelectNextAndPreviousWrapAround)
{
    manager.selectNextPreset (true); // empty store: nothing

    const auto a = manager.addPreset (makePreset ("A", "Corvane", 1.0f)).second;
    manager.loadPreset (*a);
    manager.selectNextPreset (true); // one preset: nothing is loaded
    // A is already current, so loading it once more would have left an undo step; an empty history
    // shows that no load took place.
    EXPECT_FALSE (processor.undoManager.canUndo());

    const auto b = manager.addPreset (makePreset ("B", "Corvane", 2.0f)).second;
    const auto c = manager.addPreset (makePreset ("C", "Corvane", 3.0f)).second;

    // false steps backwards: from id 0 it wraps to C at id 2. The two forward steps then go from 2
    // round to 0 and on to 1.
    manager.selectNextPreset (false);
    EXPECT_EQ (manager.currentPreset, c);
    manager.selectNextPreset (true);
    EXPECT_EQ (manager.currentPreset, a);
    manager.selectNextPreset (true);
    EXPECT_EQ (manager.currentPreset, b);
    EXPECT_FLOAT_EQ (processor.getParam ("in_level"), 2.0f);
}

TEST_F (PresetManagerTest, ChosenFolderIsRememberedAndScanned)
{
    const auto folder = userFolder();
    // createDirectory makes the missing parent as well. The valid preset lies one level down, so
    // the scan has to look into subfolders.
    folder.getChildFile ("sub").createDirectory();
    auto kept = makePreset ("Mine", "User", 3.0f);
    kept.saveToFile (folder.getChildFile ("sub/Mine.cv_preset"));
    folder.getChildFile ("junk.cv_preset").replaceWithText ("not a preset");

    // An empty File stands for no choice and is ignored, without a notice to listeners.
    manager.setUserPresetFolder ({});
    EXPECT_EQ (listener.listChanged, 0);

    manager.setUserPresetFolder (folder);
    const auto link = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Corvane").getChildFile (manager.folderLinkName);
    EXPECT_EQ (link.loadFileAsString(), folder.getFullPathName());
    EXPECT_EQ (manager.getUserPresetFolder(), folder);
    EXPECT_EQ (listener.listChanged, 1);
    // Only the valid file is listed; the junk file is skipped and takes no id.
    ASSERT_EQ (manager.presets.size(), 1u);
    EXPECT_EQ (manager.presets.at (1000000)->name, "Mine");

    // The current preset stays a live object across a rescan and follows its uid.
    manager.loadPreset (*manager.presets.at (1000000));
    // This copy shares ownership, so the old object can still be read after the rescan has filled
    // the map anew. The manager itself must by then point at the entry now stored in the map.
    const auto before = manager.currentPreset;
    manager.scanPresetFolder (folder);
    ASSERT_NE (manager.currentPreset, nullptr);
    EXPECT_EQ (manager.currentPreset, manager.presets.at (1000000));
    EXPECT_EQ (before->name, "Mine");

    // A damaged link file gives no folder.
    link.replaceWithText ("relative/path");
    // Only an absolute path is accepted from the link file.
    EXPECT_EQ (manager.getUserPresetFolder(), juce::File());
    folder.deleteRecursively();
}

// Deleting is tried on everything that must be refused before the one file that may go. Each
// refused entry breaks a different condition: place, link target, extension, being a file,
// existing, or being given at all.
TEST_F (PresetManagerTest, OnlyPresetFilesInsideTheUserFolderAreDeleted)
{
    const auto folder = userFolder();
    folder.createDirectory();
    manager.setUserPresetFolder (folder);
    const juce::TemporaryFile elsewhere;
    elsewhere.getFile().createDirectory();

    const auto mine = folder.getChildFile ("Mine.cv_preset");
    const auto away = elsewhere.getFile().getChildFile ("Away.cv_preset");
    const auto link = folder.getChildFile ("Link.cv_preset");
    const auto notes = folder.getChildFile ("notes.txt");
    // The folder carries the preset extension, so its name alone would let it pass.
    const auto subfolder = folder.getChildFile ("sub.cv_preset");
    ASSERT_TRUE (makePreset ("Mine", "User", 3.0f).saveToFile (mine));
    ASSERT_TRUE (makePreset ("Away", "User", 3.0f).saveToFile (away));
    // The link is created at link and points to away: its own path lies inside the user folder,
    // the file it leads to does not.
    ASSERT_TRUE (away.createSymbolicLink (link, true));
    ASSERT_TRUE (notes.replaceWithText ("x"));
    ASSERT_TRUE (subfolder.createDirectory());

    const auto fallback = manager.addPreset (makePreset ("Factory", "Corvane", 0.0f)).second;
    manager.defaultPreset = fallback;
    // The folder was empty when it was chosen, so the files made since then need another scan to
    // be listed.
    manager.scanPresetFolder (folder);

    const struct
    {
        const char* what;
        juce::File file;
    } refused[] = {
        { "a preset file elsewhere", away },
        { "a link inside that leads elsewhere", link },
        { "another kind of file", notes },
        { "a folder", subfolder },
        { "a missing file", folder.getChildFile ("Gone.cv_preset") },
        { "no file", {} },
    };

    for (const auto& r : refused)
    {
        SCOPED_TRACE (r.what);
        EXPECT_FALSE (manager.isDeletableUserPresetFile (r.file));
        // The delete call has to refuse by itself and must not count on the caller having asked
        // isDeletableUserPresetFile first.
        EXPECT_FALSE (manager.deleteUserPresetFile (r.file));
    }
    EXPECT_TRUE (away.existsAsFile());
    EXPECT_TRUE (link.existsAsFile());
    EXPECT_TRUE (notes.existsAsFile());
    EXPECT_TRUE (subfolder.isDirectory());

    // The user's own file goes; the default preset is loaded and the list follows.
    for (const auto& [id, preset] : manager.presets)
        if (preset->name == "Mine")
            manager.loadPreset (*preset);
    ASSERT_NE (manager.currentPreset, nullptr);
    ASSERT_EQ (manager.currentPreset->file, mine);
    EXPECT_TRUE (manager.deleteUserPresetFile (mine));
    EXPECT_FALSE (mine.exists());
    // The deleted file belonged to the current preset, so the manager cannot stay on it and loads
    // the default.
    EXPECT_EQ (manager.currentPreset, fallback);
    for (const auto& [id, preset] : manager.presets)
        EXPECT_NE (preset->name, "Mine");

    // TemporaryFile removes its path when it goes out of scope, but that does not work for a
    // folder with files in it, so the folder is emptied and deleted here.
    elsewhere.getFile().deleteRecursively();
    folder.deleteRecursively();
}

TEST_F (PresetManagerTest, SwitchAndSyncABStates)
{
    // Without a current preset neither does anything.
    manager.switchABStates();
    manager.syncABStates();
    EXPECT_FALSE (manager.isStateB);
    EXPECT_EQ (manager.stateA, nullptr);
    EXPECT_FALSE (processor.undoManager.canUndo());

    const auto a = manager.addPreset (makePreset ("A", "Corvane", -3.0f)).second;
    manager.loadPreset (*a);

    // First switch: B is filled with the live sound, so nothing is heard to change.
    manager.switchABStates();
    // The switch fills both slots, which were null until now: A keeps the sound being left and B
    // starts as a copy of it.
    EXPECT_TRUE (manager.isStateB);
    ASSERT_NE (manager.stateA, nullptr);
    ASSERT_NE (manager.stateB, nullptr);
    EXPECT_FLOAT_EQ (processor.getParam ("in_level"), -3.0f);

    // B now differs; switching stores it and loads A, keeping A's identity.
    processor.setParam ("in_level", 9.0f);
    manager.switchABStates();
    EXPECT_FALSE (manager.isStateB);
    EXPECT_FLOAT_EQ (processor.getParam ("in_level"), -3.0f);
    EXPECT_EQ (manager.currentPreset, a);
    // A slot carries the uid of the preset it came from even after its sound was changed. That is
    // how a switch finds the stored preset to show as current.
    EXPECT_EQ (manager.stateB->uid, a->uid);
    EXPECT_FALSE (manager.isDirty());

    manager.switchABStates();
    EXPECT_TRUE (manager.isStateB);
    // The 9 was set while B was active and stored by the switch to A, so returning to B brings it
    // back.
    EXPECT_FLOAT_EQ (processor.getParam ("in_level"), 9.0f);

    // A switch is one undo step, which also covers the flag that tells the active slot.
    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_FALSE (manager.isStateB);
    ASSERT_TRUE (processor.undoManager.redo());
    EXPECT_TRUE (manager.isStateB);

    // Sync copies the live sound into the other slot; a switch then changes nothing.
    processor.setParam ("in_level", 5.0f);
    // B is active with 5, so the sync overwrites A, which held -3 until now; the switch to A then
    // finds 5 there too.
    manager.syncABStates();
    manager.switchABStates();
    EXPECT_FALSE (manager.isStateB);
    EXPECT_FLOAT_EQ (processor.getParam ("in_level"), 5.0f);

    // Undoing the switch and the sync gives A its old content back.
    ASSERT_TRUE (processor.undoManager.undo());
    // The first undo takes back the switch, this one the sync.
    ASSERT_TRUE (processor.undoManager.undo());
    ASSERT_NE (manager.stateA, nullptr);
    // The slot's stored XML is read directly, because undo does not replace the live parameters
    // and in_level would not tell what A holds.
    auto* param = manager.stateA->state->getChildByAttribute ("id", "in_level");
    ASSERT_NE (param, nullptr);
    EXPECT_FLOAT_EQ ((float) param->getDoubleAttribute ("value"), -3.0f);
}
