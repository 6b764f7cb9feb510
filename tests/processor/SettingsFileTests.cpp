/*
 * Checks the settings store against the real file on disk: what it creates in an empty folder, how
 * it reads a given file, whom it tells of a change and when that change is saved. A fixture test
 * starts with the folder emptied, writes a file if it needs one, loads the store and compares the
 * store, its tree and the saved bytes. The store is shared while somebody holds it, so a test that
 * wants a fresh read must first release its pointers. Saves are deferred, so tests either run the
 * message loop until the file shows the change, save explicitly, or let the store go.
 */
#include "processor/SettingsFile.h"
#include "processor/SettingsFileFixture.h"

#include "ForkedChild.h"
#include "NonRegularFiles.h"
#include "TestHelpers.h"
#include "constants/ThemeColourTable.h"
#include "processor/IAppAdapter.h"
#include "processor/RegularFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

using cmn::SettingsFile;

using namespace settingsfiletests;

TEST_F (SettingsFileTest, OptionsNameFilesInTheMakersConfigFolder)
{
    EXPECT_EQ (SettingsFile::getOptions ("_plugin", ".config").getDefaultFile(), settingsFile());
    // The first suffix comes with its dot and this one without, and both must give a name with
    // exactly one dot before the extension.
    EXPECT_EQ (SettingsFile::getOptions ("_log", "log").getDefaultFile(), folder().getChildFile ("Corvane-MudHowl_log.log"));
}

TEST_F (SettingsFileTest, FreshFolderGivesCompleteDefaultFile)
{
    auto store = loadStore();

    // The folder was empty, so there was no earlier file to keep as a backup.
    EXPECT_FALSE (backupFile().exists());
    auto xml = readSavedXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "GlobalSettings");

    const juce::StringArray expectedProperties { "view_mode", "view_scale", "theme_name", "default_font",
                                                 "show_all_audio_device_rates" };
    const juce::StringArray expectedValues { "0", "1.0", "Default", "Inter", "1" };
    ASSERT_EQ (xml->getNumAttributes(), expectedProperties.size());
    // Attributes are compared by position, so their order in the file is part of what is checked,
    // as is their exact text: the scale is written as 1.0 and the flag as 1.
    for (int i = 0; i < expectedProperties.size(); ++i)
    {
        EXPECT_EQ (xml->getAttributeName (i), expectedProperties[i]);
        EXPECT_EQ (xml->getAttributeValue (i), expectedValues[i]);
    }

    EXPECT_EQ (childTags (*xml), juce::StringArray ({ "RecentPaths", "Colours", "ActiveThemes" }));
    EXPECT_EQ (xml->getChildByName ("RecentPaths")->getNumChildElements(), 0);

    auto* active = xml->getChildByName ("ActiveThemes");
    EXPECT_EQ (active->getStringAttribute ("first"), "Default");
    EXPECT_EQ (active->getStringAttribute ("second"), "Dark");
    EXPECT_EQ (store->getActiveThemeNames(), juce::StringArray ({ "Default", "Dark" }));

    auto* colours = xml->getChildByName ("Colours");
    ASSERT_EQ (colours->getNumChildElements(), 3);
    const juce::StringArray names { "Default", "Dark", "Light" };

    for (int column = 0; column < 3; ++column)
    {
        auto* theme = colours->getChildElement (column);
        EXPECT_EQ (theme->getTagName(), "Theme");
        EXPECT_EQ (theme->getStringAttribute ("theme_name"), names[column]);
        // One attribute for each row of the colour table, plus theme_name.
        EXPECT_EQ (theme->getNumAttributes(), (int) cmn::ThemeColourTable.size() + 1) << "no flags on built-in themes";

        for (const auto& [key, row] : cmn::ThemeColourTable)
        {
            // The position of the theme picks the column of the table: 0 is Default, 1 is Dark and
            // 2 is Light, the same order as in names above.
            const auto& expected = column == 0 ? row.colourDefault : column == 1 ? row.colourDark : row.colourLight;
            EXPECT_EQ (theme->getStringAttribute (row.id), expected) << row.id;
        }
    }

    // The raw text is needed here, because a parsed document no longer shows the XML declaration
    // or the kind of line ending.
    const auto text = settingsFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));
}

TEST_F (SettingsFileTest, OneStoreWhileHeldAndANewOneAfterRelease)
{
    auto first = loadStore();
    auto* raw = first.get();
    EXPECT_EQ (SettingsFile::getInstance().get(), raw);

    // A second thread must get the same object, so the store is shared by the process and not kept
    // per thread. The join comes before the pointer is read, which keeps the two threads from
    // touching it at once.
    std::shared_ptr<SettingsFile> fromThread;
    std::thread t ([&] { fromThread = SettingsFile::getInstance(); });
    t.join();
    EXPECT_EQ (fromThread.get(), raw);

    // Both owners have to let go before the next getInstance, or it would hand back the old store
    // with its old values. Only a store built anew from the file can answer 5.
    fromThread.reset();
    first.reset();
    writeSettings (juce::String (validSettings).replace ("view_mode=\"3\"", "view_mode=\"5\""));
    EXPECT_EQ (SettingsFile::getInstance()->getStringSetting ("view_mode"), "5");
}

TEST_F (SettingsFileTest, ValidFileIsKeptAndBackedUpBeforeAnyChange)
{
    writeSettings (validSettings);
    auto store = loadStore();

    // The backup has to match the original text byte for byte, so it is taken from the file as it
    // was read and not from the tree written out again.
    EXPECT_EQ (backupFile().loadFileAsString(), juce::String (validSettings));
    EXPECT_EQ (store->getStringSetting ("marker"), "kept");
    EXPECT_EQ (store->getStringSetting ("theme_name"), "Dark");
    // The file holds the text 3, which is converted to a number; the fallback of -1 would show
    // that the key had not been found.
    EXPECT_EQ (store->getDoubleSetting ("view_mode", -1.0), 3.0);
    // This key is not in validSettings, so true can only come from a default. The next two lines
    // show a key without one: a flag reads as false, and a number as the fallback the caller
    // passes.
    EXPECT_TRUE (store->getBoolSetting ("show_all_audio_device_rates"));
    EXPECT_FALSE (store->getBoolSetting ("absent"));
    EXPECT_EQ (store->getFloatSetting ("absent", 2.5f), 2.5f);

    // No temporary files are left beside the settings.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 2);
    // Counted again with hidden files included, since a leftover whose name begins with a dot
    // would be missing from the count above. The two expected files are the settings and their
    // backup.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (SettingsFileTest, ChangeIsHeardAndSaved)
{
    auto store = loadStore();
    RecordingListener listener;
    store->addListener (&listener);
    // Adding the same listener again must not make it hear a change twice, and adding null must do
    // no harm: the two changes below have to give exactly two entries.
    store->addListener (&listener);
    store->addListener (nullptr);

    juce::StringArray signalled;
    store->keyConnections["theme_name"].push_back (
        store->settingChangedSignal.connect ([&] (juce::String key) { signalled.add (key); }));

    auto& tree = store->getSettingsTree();
    tree.setProperty ("theme_name", "Dark", nullptr);
    // Child 2 of a fresh store is the Light theme, whose name is a property also called
    // theme_name. Listeners and the signal get only the property's name, so a change deep in the
    // tree sounds the same as one of the top-level setting.
    tree.getChildWithName ("Colours").getChild (2).setProperty ("theme_name", "Mine", nullptr);

    EXPECT_EQ (listener.heard, juce::StringArray ({ "theme_name=Dark", "theme_name=Mine" }));
    EXPECT_EQ (signalled, juce::StringArray ({ "theme_name", "theme_name" }));

    // Children added or removed save without telling anybody.
    tree.getChildWithName ("RecentPaths").appendChild (juce::ValueTree ("Path"), nullptr);
    EXPECT_EQ (listener.heard.size(), 2);

    // The save is deferred, so the message loop has to run before the file can show the changes.
    // Waiting for the theme and the added path together also shows that the silent change reached
    // the disk.
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] {
        auto xml = readSavedXml();
        return xml != nullptr && xml->getStringAttribute ("theme_name") == "Dark"
               && xml->getChildByName ("RecentPaths")->getNumChildElements() == 1;
    }));

    store->removeListener (&listener);
    tree.setProperty ("view_mode", 2, nullptr);
    EXPECT_EQ (listener.heard.size(), 2);
}

TEST_F (SettingsFileTest, ListenerMayRemoveItselfWhileCalled)
{
    auto store = loadStore();
    RecordingListener leaving, staying;
    // Removes the listener from inside its own callback, while the store is still going round its
    // listeners. If that upset the round, the other listener could miss the first change; its two
    // entries rule that out, and the single entry here shows that the removal took effect at once.
    leaving.onChange = [&] { store->removeListener (&leaving); };
    store->addListener (&leaving);
    store->addListener (&staying);

    store->getSettingsTree().setProperty ("view_mode", 1, nullptr);
    store->getSettingsTree().setProperty ("view_mode", 2, nullptr);

    EXPECT_EQ (leaving.heard.size(), 1);
    EXPECT_EQ (staying.heard.size(), 2);
    // Declared after the store, the listeners are destroyed before it, so this one is taken off
    // while it still exists. The other has already removed itself.
    store->removeListener (&staying);
}

TEST_F (SettingsFileTest, KeyConnectionsAreCutWithTheStore)
{
    auto store = loadStore();
    auto connection = store->settingChangedSignal.connect ([] (juce::String) {});
    // The store keeps its own copy of the connection, while the local one outlives the store and
    // can still be asked about its state after the reset.
    store->keyConnections["view_mode"].push_back (connection);
    EXPECT_TRUE (connection.isConnected());

    store.reset();
    EXPECT_FALSE (connection.isConnected());
}

TEST_F (SettingsFileTest, PendingChangeIsSavedWhenTheStoreGoes)
{
    auto store = loadStore();
    store->getSettingsTree().setProperty ("view_mode", 9, nullptr);
    // No message loop has run since the change, so the deferred save had no chance to happen.
    // Releasing the last pointer must write the file itself, and must have finished by the time
    // reset returns, because the file is read straight away.
    store.reset();

    auto xml = readSavedXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("view_mode"), "9");
}

// A save that fails says why, keeps the change pending and leaves the file as it
// was; the next save that works is heard too.
TEST_F (SettingsFileTest, AFailedSaveIsHeardWithItsReasonAndKeepsTheFile)
{
    auto store = loadStore();
    // Starts from a save that worked, so the failure seen later is caused by the blocked folder
    // and the text kept in before is a complete file.
    store->saveSettings();
    EXPECT_TRUE (store->getLastSaveResult().wasOk());
    const auto before = settingsFile().loadFileAsString();

    struct SaveListener final : SettingsFile::Listener
    {
        void settingsSaved (const juce::Result& result) override { results.push_back (result); }
        std::vector<juce::Result> results;
    } listener;
    store->addListener (&listener);

    // As root a read-only folder does not stop a write: a file where the folder
    // should be does. The folder is kept aside meanwhile.
    const auto kept = folder().getSiblingFile ("Corvane-kept");
    ASSERT_TRUE (folder().moveFileTo (kept));
    ASSERT_TRUE (folder().replaceWithText ("not a folder"));

    store->getSettingsTree().setProperty ("view_mode", 7, nullptr);
    store->saveSettings();
    // The failure is heard before saveSettings returns, with no message loop run in between, and
    // it is heard once.
    ASSERT_EQ (listener.results.size(), 1u);
    EXPECT_TRUE (listener.results[0].failed());
    EXPECT_TRUE (listener.results[0].getErrorMessage().isNotEmpty());
    EXPECT_EQ (store->getLastSaveResult().getErrorMessage(), listener.results[0].getErrorMessage());
    // The change must stay marked as unsaved, or nothing would try to write it again once the
    // folder is back.
    EXPECT_TRUE (store->hasUnsavedChanges());

    // The file standing in for the folder has to go first, since the folder is moved back to the
    // same name. The text is then compared before the message loop runs, so no retry can have
    // written it yet.
    ASSERT_TRUE (folder().deleteFile());
    ASSERT_TRUE (kept.moveFileTo (folder()));
    EXPECT_EQ (settingsFile().loadFileAsString(), before);

    // The deferred save of the change retries and works; the writer's thread
    // has it on the disk a moment before the message thread hears of it.
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&]
                                                   { return ! store->hasUnsavedChanges() && listener.results.back().wasOk(); }));
    EXPECT_EQ (readSavedXml()->getStringAttribute ("view_mode"), "7");
    store->removeListener (&listener);
}

TEST_F (SettingsFileTest, PendingChangeIsSavedAtStaticDestructionWithoutMessageManager)
{
    // Runs in a child process because the case needs the process to end. One value is set before
    // JUCE is shut down and the other after it, when no message loop is left to run a deferred
    // save, and the parent then looks for both in the file.
    const auto result = testhelpers::runInForkedChild ([] {
        // The adapter holds the store in a static until the process ends.
        auto adapter = cmn::getAppAdapter();
        adapter->settings->getSettingsTree().setProperty ("view_mode", 42, nullptr);
        juce::shutdownJuce_GUI();
        adapter->settings->getSettingsTree().setProperty ("default_font", "Late", nullptr);
        // Drops only this function's pointer; the static one still keeps the store alive.
        // std::exit then destroys static objects, which is when the store goes and the pending
        // changes have to be written.
        adapter.reset();
        std::exit (0);
    });

    // The child must neither hang nor end with an error, so a store that saved but then crashed on
    // its way out would still fail here.
    ASSERT_TRUE (result.finished);
    EXPECT_EQ (result.exitCode, 0);
    auto xml = readSavedXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("view_mode"), "42");
    EXPECT_EQ (xml->getStringAttribute ("default_font"), "Late");
}

// Works on parsed XML alone, without the fixture or a file. The required children must be there in
// the given order, the root's name must match in case, and a child outside the list is refused,
// with AdvState the one exception, wherever it stands and however often.
TEST (SettingsFileValidation, RequiredChildrenInOrderWithAdvStateAnywhere)
{
    const juce::StringArray required { "RecentPaths", "Colours", "ActiveThemes" };

    struct Case
    {
        const char* xml;
        bool valid;
    };

    const Case cases[] = {
        { "<GlobalSettings><RecentPaths/><Colours/><ActiveThemes/></GlobalSettings>", true },
        { "<GlobalSettings><RecentPaths/><AdvState/><Colours/><AdvState/><ActiveThemes/></GlobalSettings>", true },
        { "<GlobalSettings><AdvState/><RecentPaths/><Colours/><ActiveThemes/><AdvState/></GlobalSettings>", true },
        { "<GlobalSettings><RecentPaths/><ActiveThemes/><Colours/></GlobalSettings>", false },
        { "<globalsettings><RecentPaths/><Colours/><ActiveThemes/></globalsettings>", false },
        { "<GlobalSettings><RecentPaths/><Colours/></GlobalSettings>", false },
        { "<GlobalSettings><RecentPaths/><Colours/><ActiveThemes/><Extra/></GlobalSettings>", false },
        { "<GlobalSettings/>", false },
    };

    for (const auto& c : cases)
    {
        auto xml = juce::parseXML (c.xml);
        ASSERT_NE (xml, nullptr) << c.xml;
        EXPECT_EQ (SettingsFile::isValidSettingsXml (xml.get(), required), c.valid) << c.xml;
    }

    // A null element, which is what a failed parse gives, counts as invalid. The bare root refused
    // in the table is accepted below because the list of required children is empty.
    EXPECT_FALSE (SettingsFile::isValidSettingsXml (nullptr, required));
    EXPECT_TRUE (SettingsFile::isValidSettingsXml (juce::parseXML ("<GlobalSettings/>").get(), {}));
}


TEST_F (SettingsFileTest, MalformedUtf8InAValueIsReadAsReplacementCharacters)
{
    // An overlong zero and a stray continuation byte: JUCE's own decoding would
    // size and copy such text differently.
    const juce::String before (validSettings);
    const auto at = before.indexOf ("kept");
    juce::MemoryBlock bytes;
    // The position is counted in characters but used as a byte offset, which works because the
    // text is plain ASCII. The bytes before the value are copied, four new ones take the place of
    // the four letters of kept, and the rest follows.
    bytes.append (before.toRawUTF8(), (size_t) at);
    // The literal is split because b is also a hex digit: written in one piece, it would be read
    // as part of the escape before it.
    bytes.append ("a\xc0\x80" "b", 4);
    bytes.append (before.toRawUTF8() + at + 4, before.getNumBytesAsUTF8() - (size_t) at - 4);
    folder().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithData (bytes.getData(), bytes.getSize()));

    auto store = loadStore();

    // Each of the two malformed bytes becomes one U+FFFD, so the value is four characters long: a,
    // two replacements, b.
    EXPECT_EQ (store->getStringSetting ("marker"), juce::String (juce::CharPointer_UTF8 ("a\xef\xbf\xbd\xef\xbf\xbd" "b")));
    // The theme name stands before the marker in the file, so the bad bytes must not cost the
    // settings around them either.
    EXPECT_EQ (store->getStringSetting ("theme_name"), "Dark");
}

TEST_F (SettingsFileTest, AdvStateSurvivesLoadingAndSaving)
{
    writeSettings (juce::String (validSettings).replace ("<Colours/>", "<AdvState a=\"b\"><X/></AdvState><Colours/>"));

    auto store = loadStore();

    auto xml = readSavedXml();
    ASSERT_NE (xml, nullptr);
    // The extra child must keep its place between the other two as well as its contents, so a save
    // may not gather such children at the end.
    EXPECT_EQ (childTags (*xml), juce::StringArray ({ "RecentPaths", "AdvState", "Colours", "ActiveThemes" }));
    EXPECT_EQ (xml->getChildByName ("AdvState")->getStringAttribute ("a"), "b");
    // A child that is not allowed would have had the file set aside under this name and the
    // defaults used instead.
    EXPECT_FALSE (folder().getChildFile ("Corvane-MudHowl_plugin.config_damaged").exists());
}

TEST_F (SettingsFileTest, RegisteredDefaultsFillOnlyMissingKeysAndAreHeard)
{
    auto store = loadStore();
    RecordingListener listener;
    store->addListener (&listener);

    juce::StringArray heardByKey;
    store->connectToSetting ("refresh_param_tree", [&] (juce::String key) { heardByKey.add (key); });

    // One key is missing from the fresh store and the other is already set to Default, so only the
    // first may be written.
    const std::pair<juce::Identifier, juce::var> defaults[] = {
        { "refresh_param_tree", true },
        { "theme_name", "Light" },
    };
    store->registerDefaults (defaults, std::size (defaults));
    // By the second call both keys exist, so it must change nothing and tell nobody: the single
    // entry in the listener covers both calls.
    store->registerDefaults (defaults, std::size (defaults));

    EXPECT_EQ (listener.heard, juce::StringArray ({ "refresh_param_tree=1" }));
    EXPECT_EQ (heardByKey, juce::StringArray ({ "refresh_param_tree" }));
    EXPECT_EQ (store->getStringSetting ("theme_name"), "Default");

    store->getSettingsTree().setProperty ("view_mode", 4, nullptr);
    store->getSettingsTree().setProperty ("refresh_param_tree", false, nullptr);
    // connectToSetting passes on only its own key. Of the two changes above, view_mode is not
    // counted, so the default and the later false make two.
    EXPECT_EQ (heardByKey.size(), 2);
    store->removeListener (&listener);

    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] {
        auto xml = readSavedXml();
        return xml != nullptr && xml->getStringAttribute ("refresh_param_tree") == "0";
    }));
}

// A value JUCE's writer writes as a reference XML forbids (U+FFFE, U+FFFF, most
// control characters) made the whole file read as damaged at the next start.
TEST_F (SettingsFileTest, EveryStoredValueReadsBackAfterASave)
{
    // Each value tests a different way to lose text: characters XML forbids, line breaks and tabs
    // that a parser may turn into spaces, text that looks like markup or is already escaped, a
    // literal character reference, and spaces at both ends.
    const juce::String values[] = {
        juce::String::fromUTF8 ("a\xef\xbf\xbe" "b\xef\xbf\xbf"),
        "bell" + juce::String::charToString (7) + "tab\tline\ncr\r",
        "a < b <<< <?pi?> &amp;",
        juce::String::fromUTF8 ("\xf3\xb0\x80\x80\xf3\xb0\x80\x87&#7;"),
        "  padded  ",
    };

    {
        // The store lives only inside this block, so the load after it has to build a new one from
        // the file instead of returning the one that still holds the values in memory.
        auto store = loadStore();
        auto theme = store->getColoursTree().getChild (0);
        for (int i = 0; i < (int) std::size (values); ++i)
        {
            store->getSettingsTree().setProperty ("value_" + juce::String (i), values[i], nullptr);
            // The same values also go into a theme, two levels below the root, so nested
            // attributes are covered as well as those of the root.
            theme.setProperty ("cr0" + juce::String (i + 1), values[i], nullptr);
        }
        store->saveSettings();
    }

    auto store = loadStore();
    const auto theme = store->getColoursTree().getChild (0);
    for (int i = 0; i < (int) std::size (values); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (store->getStringSetting ("value_" + juce::String (i)), values[i]);
        EXPECT_EQ (theme["cr0" + juce::String (i + 1)].toString(), values[i]);
    }
    EXPECT_FALSE (folder().getChildFile ("Corvane-MudHowl_plugin.config_damaged").exists());
}

TEST_F (SettingsFileTest, ValidFileWithAByteOrderMarkIsRead)
{
    folder().createDirectory();
    // The three bytes of a UTF-8 byte order mark are put ahead of the XML declaration. The length
    // is passed explicitly, and strlen leaves out the terminating zero, so no stray byte ends up
    // in the file.
    juce::MemoryBlock bytes ("\xef\xbb\xbf", 3);
    bytes.append (validSettings, strlen (validSettings));
    ASSERT_TRUE (settingsFile().replaceWithData (bytes.getData(), bytes.getSize()));

    auto store = loadStore();

    EXPECT_EQ (store->getStringSetting ("marker"), "kept");
    EXPECT_FALSE (folder().getChildFile ("Corvane-MudHowl_plugin.config_damaged").exists());
}

TEST (ForkedChild, BodyThatThrowsEndsTheChildWithoutRunningTheTestsOn)
{
    // The child shares this process's private home folder; a child that went
    // back into the test framework would remove it on its way out.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    const auto result = testhelpers::runInForkedChild ([] { throw std::runtime_error ("thrown in the child"); });

    ASSERT_TRUE (result.finished);
    // The exception must show as a failed exit, so that a test whose child throws cannot pass by
    // mistake.
    EXPECT_NE (result.exitCode, 0);
    EXPECT_TRUE (home.isDirectory());
}
