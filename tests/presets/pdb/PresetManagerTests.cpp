/*
 * Runs the preset manager against a real effects chain and real files. The fixture empties the
 * user preset folder, starts the manager, which loads the factory preset, and then lets each test
 * change gains, save, scan, load, undo or rename. The chain is observed by walking its connections
 * and by reading plain parameter values. Saving a file does not update the manager's list; a scan
 * does. A parameter change in the chain marks the current preset as changed, and loading, undo and
 * redo carry that mark along with the sound.
 */
#include "effects/AddOrRemoveEffect.h"
#include "effects/registry/EffectRegistry.h"
#include "effects/EffectsChain.h"
#include "effects/circuits/BigMuffDrive.h"
#include "effects/circuits/BigMuffTone.h"
#include "effects/circuits/Gate.h"
#include "effects/circuits/MuffClipper.h"
#include "effects/circuits/TubeScreamer.h"
#include "presets/pdb/PresetManager.h"
#include "processor/IAppAdapter.h"
#include "resources/PresetResources.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace
{

/** The processor as the preset manager sees it: a parameter tree with an undo
    manager, the effects chain, and the preset manager as the chain's changed mark. */
struct ChainProcessor : testhelpers::StandInProcessor
{
    ChainProcessor() : testhelpers::StandInProcessor (testhelpers::presetTestLayout())
    {
        // Made in the body, when the parameter tree and the chain it is given are complete.
        presetManager = std::make_unique<pdb::PresetManager> (parameters, *this, chain, *cmn::getAppAdapter());
    }

    // The manager goes first, while the chain, the parameters and the undo manager still exist.
    ~ChainProcessor() override { presetManager.reset(); }

    // Gives null while the manager's own constructor runs, because the pointer is stored only
    // afterwards.
    pdb::PresetChangedMark* getPresetChangedMark() noexcept override { return presetManager.get(); }

    pdb::EffectsChain chain { *this, pdb::EffectRegistry::getEntries() };
    std::unique_ptr<pdb::PresetManager> presetManager;
};

using Listener = testhelpers::CountingListener<cvb::PresetManager>;

struct ChainPresetManagerTest : ::testing::Test
{
    ChainPresetManagerTest()
    {
        // Files left by an interrupted run would change the list and the ids, so they are removed
        // before initialise. The listener is added last, so notices sent during start-up are not
        // counted.
        userFolder().deleteRecursively();
        linkFile().deleteFile();
        manager.initialise();
        manager.addListener (&listener);
    }

    ~ChainPresetManagerTest() override
    {
        manager.removeListener (&listener);
        userFolder().deleteRecursively();
        linkFile().deleteFile();
    }

    // This is the folder the app adapter names, not a temporary one. Its content is deleted before
    // and after each test.
    static juce::File userFolder() { return cmn::IAppAdapter::getPresetFolderName(); }

    static juce::File linkFile()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile ("Corvane").getChildFile (pdb::PresetManager::defaultFolderLinkName);
    }

    /** The node that port 0 of node feeds, or null. */
    static pdb::EffectBase* next (const pdb::EffectBase& node)
    {
        // The port count is checked first, so port 0 is not asked for on a node without outputs.
        // Only the first connection is followed, so parallel branches do not appear in a walk.
        if (node.getNumOutputPorts() == 0 || node.getConnections (0).isEmpty())
            return nullptr;

        return node.getConnections (0).getFirst().target;
    }

    /** Type name (and instance) of every node from the input node along port 0. */
    juce::String walk (bool withInstances = true)
    {
        static const std::map<juce::String, juce::String> names {
            { pdb::InputProcessor::typeUid, "Input" },
            { pdb::OutputProcessor::typeUid, "Output" },
            { pdb::Gate::typeUid, "NoiseGate" },
            { pdb::TubeScreamer::typeUid, "Tube Screamer" },
            { pdb::MuffClipper::typeUid, "Muff 1Stage" },
            { pdb::BigMuffDrive::typeUid, "Muff Drive" },
            { pdb::BigMuffTone::typeUid, "Muff Tone" },
            { pdb::CleanGain::typeUid, "Clean Gain" },
        };

        juce::StringArray order;
        const pdb::EffectBase* node = &processor.chain.getInputNode();

        // The limit of 20 nodes ends the walk even if the connections form a loop, so a wrong
        // chain fails the comparison and does not hang the test.
        for (int steps = 0; node != nullptr && steps < 20; ++steps, node = next (*node))
        {
            // An unlisted type appears as its raw identifier, which makes the comparison fail
            // visibly.
            const auto found = names.find (node->getUid());
            auto text = found != names.end() ? found->second : node->getUid();
            if (withInstances)
                text << "/" << node->getInstanceNumber();
            order.add (text);
        }

        return order.joinIntoString (",");
    }

    // Input and output nodes are not among the chain's effects and cannot be found this way.
    // Callers get null when nothing matches.
    pdb::EffectBase* findEffect (const juce::String& uid, int instance)
    {
        for (auto* e : processor.chain.getEffects())
            if (e->getUid() == uid && e->getInstanceNumber() == instance)
                return e;

        return nullptr;
    }

    static float plainValue (pdb::EffectBase& effect, const juce::String& id)
    {
        return effect.getParameters().getRawParameterValue (id)->load();
    }

    // The value is in the parameter's own units, such as dB, and is converted to the 0 to 1 range
    // the call needs. The notification is what marks the preset as changed.
    static void setPlainValue (pdb::EffectBase& effect, const juce::String& id, float value)
    {
        auto* p = effect.getParameters().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    /** Saves the live chain as a user preset, as the preset bar's save does. */
    juce::File saveUserPreset (const juce::String& name, const juce::String& category = {})
    {
        // The preset keeps the name as typed, while getUserPresetFile makes a path from a cleaned
        // version of it. The manager's list does not show the new preset until scanPresetFolder is
        // called.
        auto state = manager.createCurrentStateXml();
        const auto file = manager.getUserPresetFile (manager.userVendor, category, name);
        cvb::Preset preset (name, manager.userVendor, *state, category, file);
        EXPECT_TRUE (preset.saveToFile (file));
        return file;
    }

    // Gives entries such as "1000000:Mine", so that one comparison covers ids, names and order.
    juce::StringArray listNames() const
    {
        juce::StringArray names;
        for (const auto& [id, preset] : manager.presets)
            names.add (juce::String (id) + ":" + preset->name);
        return names;
    }

    // Must stay before the reference below, which is taken from it.
    ChainProcessor processor;
    pdb::PresetManager& manager = *processor.presetManager;
    Listener listener;
};

} // namespace

TEST_F (ChainPresetManagerTest, StartsWithTheFactoryPresetLoaded)
{
    ASSERT_EQ (manager.presets.size(), 1u);
    const auto factory = manager.presets.at (0);
    EXPECT_EQ (factory->name, "Default");
    EXPECT_EQ (factory->vendor, "Corvane");
    EXPECT_EQ (factory->uid, "{3267D62F-8A51-C4B9-9491-3EC34A1D5FC5}");
    EXPECT_EQ (manager.defaultPreset, factory);
    EXPECT_EQ (manager.currentPreset, factory);
    EXPECT_FALSE (manager.isDirty());
    // Loading the first preset must not leave an undo step, or the user could undo into a chain
    // that was never shown.
    EXPECT_FALSE (processor.undoManager.canUndo());

    // Instance numbers tell effects of one type apart and do not follow the signal order: Muff
    // 1Stage 2 comes before Muff 1Stage 0. Input and output carry -1.
    EXPECT_EQ (walk(), "Input/-1,NoiseGate/0,Tube Screamer/0,Muff 1Stage/2,Muff 1Stage/0,Muff Drive/0,"
                       "Muff Tone/0,Clean Gain/0,Clean Gain/1,Output/-1");

    auto* gain0 = findEffect (pdb::CleanGain::typeUid, 0);
    ASSERT_NE (gain0, nullptr);
    EXPECT_FLOAT_EQ (plainValue (*gain0, "gain"), -18.0f);

    // The default user folder was made at start-up.
    EXPECT_TRUE (userFolder().isDirectory());
}

TEST_F (ChainPresetManagerTest, UserPresetIsSavedAsABlobFoundAndLoaded)
{
    auto* gain0 = findEffect (pdb::CleanGain::typeUid, 0);
    // The factory value is -18 dB, so -6 dB tells the two presets apart after each load.
    setPlainValue (*gain0, "gain", -6.0f);
    const auto file = saveUserPreset ("Mine");

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (juce::String (static_cast<const char*> (bytes.getData()), 4), "CVPB");
    EXPECT_TRUE (file.isAChildOf (userFolder().getChildFile ("User")));

    manager.scanPresetFolder (manager.getUserPresetFolder());
    // Factory presets are numbered from 0 and those of the user's vendor from 1000000.
    EXPECT_EQ (listNames().joinIntoString (","), "0:Default,1000000:Mine");

    manager.loadPreset (*manager.presets.at (0));
    // The effect is looked up again after each load, because loading can replace the effects and
    // leave older pointers invalid.
    EXPECT_FLOAT_EQ (plainValue (*findEffect (pdb::CleanGain::typeUid, 0), "gain"), -18.0f);

    manager.loadPreset (*manager.presets.at (1000000));
    EXPECT_EQ (manager.currentPreset, manager.presets.at (1000000));
    EXPECT_FLOAT_EQ (plainValue (*findEffect (pdb::CleanGain::typeUid, 0), "gain"), -6.0f);

    // Deleting its file and rescanning drops it; the current preset object lives on.
    const auto current = manager.currentPreset;
    ASSERT_TRUE (manager.getUserPresetFile ("User", {}, "Mine").deleteFile());
    // The scan removes the list entry, but the manager and this test still share the preset
    // object, so its name remains readable.
    manager.scanPresetFolder (manager.getUserPresetFolder());
    EXPECT_EQ (listNames().joinIntoString (","), "0:Default");
    EXPECT_EQ (manager.currentPreset, current);
    EXPECT_EQ (current->name, "Mine");
}

TEST_F (ChainPresetManagerTest, LoadThenUndoGivesBackTheChainAndItsValues)
{
    setPlainValue (*findEffect (pdb::CleanGain::typeUid, 1), "gain", -2.0f);
    // Types and order only; the instance numbers are checked through findEffect after the undo.
    const auto before = walk (false);
    ASSERT_TRUE (manager.isDirty());

    // A preset of a bare chain that is not in the store.
    const cvb::Preset bare (mudhowl::resources::fallbackPresetBlob, mudhowl::resources::fallbackPresetBlobSize);
    manager.loadPreset (bare);
    EXPECT_EQ (walk (false), "Input,Output");
    EXPECT_TRUE (processor.chain.getEffects().isEmpty());
    // A loaded preset that is not in the list cannot be the current one, so the default preset
    // takes that place.
    EXPECT_EQ (manager.currentPreset, manager.defaultPreset);
    EXPECT_FALSE (manager.isDirty());

    // Clears the counts, so that the check below sees only the notices of the undo.
    listener = {};
    // One undo brings back the effects, their values and the changed mark. The gain was -2 dB
    // before the load, so the restored chain counts as changed again.
    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_EQ (walk (false), before);
    ASSERT_NE (findEffect (pdb::CleanGain::typeUid, 1), nullptr);
    EXPECT_FLOAT_EQ (plainValue (*findEffect (pdb::CleanGain::typeUid, 1), "gain"), -2.0f);
    EXPECT_FLOAT_EQ (plainValue (*findEffect (pdb::CleanGain::typeUid, 0), "gain"), -18.0f);
    EXPECT_TRUE (manager.isDirty());
    EXPECT_GE (listener.currentChanged, 1);

    ASSERT_TRUE (processor.undoManager.redo());
    EXPECT_EQ (walk (false), "Input,Output");
    EXPECT_FALSE (manager.isDirty());
}

TEST_F (ChainPresetManagerTest, ChangedMarkFollowsTheChainNotTheProcessorParameters)
{
    // These two belong to the processor's own tree. They are not part of a chain preset and must
    // not mark it.
    processor.setParam ("in_level", 6.0f);
    processor.setParam ("dry_wet", 30.0f);
    EXPECT_FALSE (manager.isDirty());
    EXPECT_EQ (listener.dirtyChanged, 0);

    setPlainValue (*findEffect (pdb::CleanGain::typeUid, 0), "gain", -3.0f);
    EXPECT_TRUE (manager.isDirty());
    // The notice is sent when the mark changes, not for each value written.
    EXPECT_EQ (listener.dirtyChanged, 1);

    // An added effect marks a clean preset; undoing the addition clears the mark again.
    manager.loadPreset (*manager.defaultPreset);
    EXPECT_FALSE (manager.isDirty());
    // Starts a new transaction so that the undo below reverses only the added effect and not the
    // preset load before it.
    processor.undoManager.beginNewTransaction();
    // The undo manager takes ownership of the action and runs it at once, so the effect is in the
    // chain when perform returns.
    processor.undoManager.perform (new pdb::AddOrRemoveEffect (
        processor.chain, pdb::EffectRegistry::create (pdb::CleanGain::typeUid, &processor.undoManager), false));
    EXPECT_TRUE (manager.isDirty());
    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_FALSE (manager.isDirty());
}

TEST_F (ChainPresetManagerTest, SwitchAndSyncABStatesOnTheChain)
{
    manager.switchABStates(); // B := the live sound
    EXPECT_TRUE (manager.isStateB);

    setPlainValue (*findEffect (pdb::CleanGain::typeUid, 1), "gain", 5.0f);
    manager.switchABStates(); // back to A, B keeps +5 dB
    EXPECT_FALSE (manager.isStateB);
    // A still holds the factory value of 0 dB, its preset and its clean mark. The +5 dB set while
    // B was active stayed with B.
    EXPECT_FLOAT_EQ (plainValue (*findEffect (pdb::CleanGain::typeUid, 1), "gain"), 0.0f);
    EXPECT_EQ (manager.currentPreset, manager.defaultPreset);
    EXPECT_FALSE (manager.isDirty());

    manager.switchABStates();
    EXPECT_FLOAT_EQ (plainValue (*findEffect (pdb::CleanGain::typeUid, 1), "gain"), 5.0f);

    // A switch is a single undo step that returns the slot flag together with the sound.
    ASSERT_TRUE (processor.undoManager.undo());
    EXPECT_FALSE (manager.isStateB);
    EXPECT_FLOAT_EQ (plainValue (*findEffect (pdb::CleanGain::typeUid, 1), "gain"), 0.0f);

    // Sync then switch: no change of sound.
    setPlainValue (*findEffect (pdb::CleanGain::typeUid, 1), "gain", -4.0f);
    // Copies the live sound into the other slot, so the switch to B finds -4 dB where it found +5
    // dB earlier.
    manager.syncABStates();
    manager.switchABStates();
    EXPECT_TRUE (manager.isStateB);
    EXPECT_FLOAT_EQ (plainValue (*findEffect (pdb::CleanGain::typeUid, 1), "gain"), -4.0f);
}

TEST_F (ChainPresetManagerTest, TypedNamesStayInsideThePresetFolder)
{
    const auto folder = manager.getUserPresetFolder();
    // 300 bytes is more than the 255 that common file systems allow for a name, so the name has to
    // be shortened.
    const juce::String longName = juce::String::repeatedString ("n", 300);

    for (const auto& name : { juce::String ("../../x"), juce::String ("a/b"), juce::String (".."),
                              juce::String ("~"), juce::String ("c\\d\ne"), longName })
    {
        const auto file = saveUserPreset (name, "../cat");
        EXPECT_TRUE (file.isAChildOf (folder)) << name;
        EXPECT_TRUE (file.existsAsFile()) << name;
        EXPECT_LE (file.getFileName().getNumBytesAsUTF8(), 255u) << name;
    }

    // These would mean the parent folder, the root and a home folder if they were used as path
    // parts unchanged.
    for (const auto& vendor : { juce::String (".."), juce::String ("/"), juce::String ("~root") })
        EXPECT_TRUE (manager.getUserPresetFile (vendor, "..", "..").isAChildOf (folder)) << vendor;

    manager.scanPresetFolder (folder);
    // Six saves and the factory preset. A lower count would mean that two typed names were cleaned
    // to the same file and one save replaced the other.
    EXPECT_EQ (manager.presets.size(), 7u);

    // Names shown to the user stay as typed.
    const auto typed = std::any_of (manager.presets.begin(), manager.presets.end(),
                                    [] (const auto& entry) { return entry.second->name == "../../x"; });
    EXPECT_TRUE (typed);
}

TEST_F (ChainPresetManagerTest, DamagedFilesAreSkippedAndOrderHolds)
{
    saveUserPreset ("A");
    saveUserPreset ("B");
    saveUserPreset ("Y", "Cat");
    saveUserPreset ("X", "Cat");

    auto other = manager.createCurrentStateXml();
    // Another vendor's preset is numbered right after the factory presets, as 1, and not among the
    // user's own from 1000000.
    cvb::Preset foreign ("Theirs", "Acme", *other, {}, {});
    foreign.saveToFile (userFolder().getChildFile ("Acme/Theirs.mudhowl_preset"));

    // Three kinds of file the scan must pass over: the right marker with unreadable content, a
    // different extension, and a valid blob whose preset has no state. None may use up an id or
    // end the scan.
    userFolder().getChildFile ("User/Broken.mudhowl_preset").replaceWithText ("CVPB garbage");
    userFolder().getChildFile ("User/Other.txt").replaceWithText ("not a preset");
    juce::MemoryBlock huge;
    cvb::Preset::encodeBlob (juce::XmlElement ("Preset"), huge);
    userFolder().getChildFile ("User/NoState.mudhowl_preset").replaceWithData (huge.getData(), huge.getSize());

    manager.scanPresetFolder (manager.getUserPresetFolder());
    EXPECT_EQ (listNames().joinIntoString (","),
               "0:Default,1:Theirs,1000000:B,1000001:A,1000002:X,1000003:Y");
}

TEST_F (ChainPresetManagerTest, VendorRenameMovesTheFiles)
{
    saveUserPreset ("Mine");
    manager.scanPresetFolder (manager.getUserPresetFolder());

    // The rename moves each file to the new vendor's folder, removes the old folder once it is
    // empty and changes the vendor in the listed presets. Ids stay as they were.
    manager.setUserVendor ("Me");
    EXPECT_EQ (manager.userVendor, "Me");
    EXPECT_TRUE (userFolder().getChildFile ("Me/Mine.mudhowl_preset").existsAsFile());
    EXPECT_FALSE (userFolder().getChildFile ("User").exists());
    EXPECT_EQ (listNames().joinIntoString (","), "0:Default,1000000:Mine");
    EXPECT_EQ (manager.presets.at (1000000)->vendor, "Me");

    // A file the rename does not know stays, and keeps its folder.
    userFolder().getChildFile ("Me/notes.txt").replaceWithText ("keep me");
    // An empty vendor falls back to "User". The unknown notes.txt keeps the "Me" folder in place,
    // while the preset itself moves out.
    manager.setUserVendor ({});
    EXPECT_EQ (manager.userVendor, "User");
    EXPECT_TRUE (userFolder().getChildFile ("User/Mine.mudhowl_preset").existsAsFile());
    EXPECT_TRUE (userFolder().getChildFile ("Me/notes.txt").existsAsFile());
    EXPECT_FALSE (userFolder().getChildFile ("Me/Mine.mudhowl_preset").exists());

    manager.setUserVendor ({}); // "User" already: nothing
    EXPECT_EQ (listNames().joinIntoString (","), "0:Default,1000000:Mine");
}

TEST_F (ChainPresetManagerTest, VendorRenameNeverOverwritesAPresetOfTheSameName)
{
    const auto first = saveUserPreset ("Mine");
    const auto second = first.getSiblingFile ("Mine copy.mudhowl_preset");
    // A byte copy under another file name, so both files hold a preset called "Mine" and would
    // both be moved to Me/Mine.mudhowl_preset.
    ASSERT_TRUE (first.copyFileTo (second));
    manager.scanPresetFolder (manager.getUserPresetFolder());

    manager.setUserVendor ("Me");

    // One file moved; the other, which would have landed on it, stays in place.
    const auto moved = userFolder().getChildFile ("Me/Mine.mudhowl_preset");
    EXPECT_TRUE (moved.existsAsFile());
    // Exactly one of the two must still be in the old folder. Which one is left open, since that
    // depends on the order in which they are handled.
    EXPECT_EQ ((int) first.existsAsFile() + (int) second.existsAsFile(), 1);
    // One moved and one left in place make two, so no preset was lost.
    EXPECT_EQ (userFolder().findChildFiles (juce::File::findFiles, true, "*.mudhowl_preset").size(), 2);
}

// Needs no processor or folder, because both functions under test are static.
TEST (ChainPresetManagerNames, ReadStateVersionAndCleaning)
{
    // A chain without the attribute and a null chain both count as version 1.0.0, not as the 0.0.0
    // that an unreadable version text gives.
    juce::XmlElement chain ("effect_chain");
    EXPECT_EQ (pdb::PresetManager::readStateVersion (&chain), cvb::Preset::Version (1, 0, 0));
    EXPECT_EQ (pdb::PresetManager::readStateVersion (nullptr), cvb::Preset::Version (1, 0, 0));
    chain.setAttribute ("state_version", "1.0.7");
    EXPECT_EQ (pdb::PresetManager::readStateVersion (&chain), cvb::Preset::Version (1, 0, 7));

    // Separators and leading dots or tildes become underscores, so ".." turns into "__", while
    // surrounding white space is removed. An empty name stays empty.
    const std::pair<const char*, const char*> cases[] = {
        { "Plain Name", "Plain Name" }, { "a/b", "a_b" },   { "..", "__" }, { ".hidden", "_hidden" },
        { "~user", "_user" },           { " x\t\r\n", "x" }, { "", "" },     { "a\\b", "a_b" },
    };

    for (const auto& [in, out] : cases)
        EXPECT_EQ (pdb::PresetManager::cleanNamePart (in), out) << in;

    // Each of these characters takes two bytes in UTF-8, so 200 of them make 400 bytes. The limit
    // counts bytes, but the cut must fall between characters, which leaves exactly half as many
    // characters as bytes allowed.
    const auto cut = pdb::PresetManager::cleanNamePart (juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 200));
    EXPECT_LE ((int) cut.getNumBytesAsUTF8(), pdb::PresetManager::maxNameBytes);
    EXPECT_EQ (cut.length(), pdb::PresetManager::maxNameBytes / 2);
}

