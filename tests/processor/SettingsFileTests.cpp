#include "processor/SettingsFile.h"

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

namespace
{
const char* const validSettings =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<GlobalSettings view_mode="3" theme_name="Dark" marker="kept">
  <RecentPaths/>
  <Colours/>
  <ActiveThemes first="Default" second="Dark"/>
</GlobalSettings>
)";

class SettingsFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder().deleteRecursively();
    }

    void TearDown() override
    {
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        folder().deleteRecursively();
    }

    static juce::File folder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Corvane");
    }

    static juce::File settingsFile() { return folder().getChildFile ("Corvane-MudHowl_plugin.config"); }
    static juce::File backupFile() { return folder().getChildFile ("Corvane-MudHowl_plugin.config_bak"); }

    static void writeSettings (const juce::String& text)
    {
        folder().createDirectory();
        ASSERT_TRUE (settingsFile().replaceWithText (text, false, false, nullptr));
    }

    static std::unique_ptr<juce::XmlElement> readSavedXml()
    {
        return juce::XmlDocument::parse (settingsFile());
    }

    static juce::StringArray childTags (const juce::XmlElement& e)
    {
        juce::StringArray tags;
        for (auto* c : e.getChildIterator())
            tags.add (c->getTagName());
        return tags;
    }
};

struct RecordingListener final : SettingsFile::Listener
{
    void settingChanged (const juce::Identifier& name, const juce::var& value) override
    {
        heard.add (name.toString() + "=" + value.toString());
        if (onChange)
            onChange();
    }

    juce::StringArray heard;
    std::function<void()> onChange;
};
} // namespace

TEST_F (SettingsFileTest, OptionsNameFilesInTheMakersConfigFolder)
{
    EXPECT_EQ (SettingsFile::getOptions ("_plugin", ".config").getDefaultFile(), settingsFile());
    EXPECT_EQ (SettingsFile::getOptions ("_log", "log").getDefaultFile(), folder().getChildFile ("Corvane-MudHowl_log.log"));
}

TEST_F (SettingsFileTest, FreshFolderGivesCompleteDefaultFile)
{
    auto store = SettingsFile::getInstance();

    EXPECT_FALSE (backupFile().exists());
    auto xml = readSavedXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "GlobalSettings");

    const juce::StringArray expectedProperties { "view_mode", "view_scale", "theme_name", "default_font",
                                                 "show_all_audio_device_rates" };
    const juce::StringArray expectedValues { "0", "1.0", "Default", "Inter", "1" };
    ASSERT_EQ (xml->getNumAttributes(), expectedProperties.size());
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
        EXPECT_EQ (theme->getNumAttributes(), (int) cmn::ThemeColourTable.size() + 1) << "no flags on built-in themes";

        for (const auto& [key, row] : cmn::ThemeColourTable)
        {
            const auto& expected = column == 0 ? row.colourDefault : column == 1 ? row.colourDark : row.colourLight;
            EXPECT_EQ (theme->getStringAttribute (row.id), expected) << row.id;
        }
    }

    const auto text = settingsFile().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (text.contains ("\r\n"));
}

TEST_F (SettingsFileTest, OneStoreWhileHeldAndANewOneAfterRelease)
{
    auto first = SettingsFile::getInstance();
    auto* raw = first.get();
    EXPECT_EQ (SettingsFile::getInstance().get(), raw);

    std::shared_ptr<SettingsFile> fromThread;
    std::thread t ([&] { fromThread = SettingsFile::getInstance(); });
    t.join();
    EXPECT_EQ (fromThread.get(), raw);

    fromThread.reset();
    first.reset();
    writeSettings (juce::String (validSettings).replace ("view_mode=\"3\"", "view_mode=\"5\""));
    EXPECT_EQ (SettingsFile::getInstance()->getStringSetting ("view_mode"), "5");
}

TEST_F (SettingsFileTest, ValidFileIsKeptAndBackedUpBeforeAnyChange)
{
    writeSettings (validSettings);
    auto store = SettingsFile::getInstance();

    EXPECT_EQ (backupFile().loadFileAsString(), juce::String (validSettings));
    EXPECT_EQ (store->getStringSetting ("marker"), "kept");
    EXPECT_EQ (store->getStringSetting ("theme_name"), "Dark");
    EXPECT_EQ (store->getDoubleSetting ("view_mode", -1.0), 3.0);
    EXPECT_TRUE (store->getBoolSetting ("show_all_audio_device_rates"));
    EXPECT_FALSE (store->getBoolSetting ("absent"));
    EXPECT_EQ (store->getFloatSetting ("absent", 2.5f), 2.5f);

    // No temporary files are left beside the settings.
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles), 2);
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST_F (SettingsFileTest, ChangeIsHeardAndSaved)
{
    auto store = SettingsFile::getInstance();
    RecordingListener listener;
    store->addListener (&listener);
    store->addListener (&listener);
    store->addListener (nullptr);

    juce::StringArray signalled;
    store->keyConnections["theme_name"].push_back (
        store->settingChangedSignal.connect ([&] (juce::String key) { signalled.add (key); }));

    auto& tree = store->getSettingsTree();
    tree.setProperty ("theme_name", "Dark", nullptr);
    tree.getChildWithName ("Colours").getChild (2).setProperty ("theme_name", "Mine", nullptr);

    EXPECT_EQ (listener.heard, juce::StringArray ({ "theme_name=Dark", "theme_name=Mine" }));
    EXPECT_EQ (signalled, juce::StringArray ({ "theme_name", "theme_name" }));

    // Children added or removed save without telling anybody.
    tree.getChildWithName ("RecentPaths").appendChild (juce::ValueTree ("Path"), nullptr);
    EXPECT_EQ (listener.heard.size(), 2);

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
    auto store = SettingsFile::getInstance();
    RecordingListener leaving, staying;
    leaving.onChange = [&] { store->removeListener (&leaving); };
    store->addListener (&leaving);
    store->addListener (&staying);

    store->getSettingsTree().setProperty ("view_mode", 1, nullptr);
    store->getSettingsTree().setProperty ("view_mode", 2, nullptr);

    EXPECT_EQ (leaving.heard.size(), 1);
    EXPECT_EQ (staying.heard.size(), 2);
    store->removeListener (&staying);
}

TEST_F (SettingsFileTest, KeyConnectionsAreCutWithTheStore)
{
    auto store = SettingsFile::getInstance();
    auto connection = store->settingChangedSignal.connect ([] (juce::String) {});
    store->keyConnections["view_mode"].push_back (connection);
    EXPECT_TRUE (connection.isConnected());

    store.reset();
    EXPECT_FALSE (connection.isConnected());
}

TEST_F (SettingsFileTest, PendingChangeIsSavedWhenTheStoreGoes)
{
    auto store = SettingsFile::getInstance();
    store->getSettingsTree().setProperty ("view_mode", 9, nullptr);
    store.reset();

    auto xml = readSavedXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("view_mode"), "9");
}

// A save that fails says why, keeps the change pending and leaves the file as it
// was; the next save that works is heard too.
TEST_F (SettingsFileTest, AFailedSaveIsHeardWithItsReasonAndKeepsTheFile)
{
    auto store = SettingsFile::getInstance();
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
    ASSERT_EQ (listener.results.size(), 1u);
    EXPECT_TRUE (listener.results[0].failed());
    EXPECT_TRUE (listener.results[0].getErrorMessage().isNotEmpty());
    EXPECT_EQ (store->getLastSaveResult().getErrorMessage(), listener.results[0].getErrorMessage());
    EXPECT_TRUE (store->hasUnsavedChanges());

    ASSERT_TRUE (folder().deleteFile());
    ASSERT_TRUE (kept.moveFileTo (folder()));
    EXPECT_EQ (settingsFile().loadFileAsString(), before);

    // The deferred save of the change retries and works.
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! store->hasUnsavedChanges(); }));
    EXPECT_TRUE (listener.results.back().wasOk());
    EXPECT_EQ (readSavedXml()->getStringAttribute ("view_mode"), "7");
    store->removeListener (&listener);
}

TEST_F (SettingsFileTest, PendingChangeIsSavedAtStaticDestructionWithoutMessageManager)
{
    const auto result = testhelpers::runInForkedChild ([] {
        // The adapter holds the store in a static until the process ends.
        auto adapter = cmn::getAppAdapter();
        adapter->settings->getSettingsTree().setProperty ("view_mode", 42, nullptr);
        juce::shutdownJuce_GUI();
        adapter->settings->getSettingsTree().setProperty ("default_font", "Late", nullptr);
        adapter.reset();
        std::exit (0);
    });

    ASSERT_TRUE (result.finished);
    EXPECT_EQ (result.exitCode, 0);
    auto xml = readSavedXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("view_mode"), "42");
    EXPECT_EQ (xml->getStringAttribute ("default_font"), "Late");
}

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

    EXPECT_FALSE (SettingsFile::isValidSettingsXml (nullptr, required));
    EXPECT_TRUE (SettingsFile::isValidSettingsXml (juce::parseXML ("<GlobalSettings/>").get(), {}));
}

namespace
{
struct DamagedCase
{
    const char* name;
    juce::MemoryBlock bytes;
    const char* reason; // as the user reads it
};

std::vector<DamagedCase> damagedCases()
{
    const juce::String valid (validSettings);
    const auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };

    juce::MemoryBlock garbage;
    juce::Random random (1234);
    for (int i = 0; i < 512; ++i)
    {
        const auto byte = (char) random.nextInt (256);
        garbage.append (&byte, 1);
    }

    const auto notOurs = "it does not hold the program's settings";
    return {
        { "truncated", text (valid.substring (0, valid.length() / 2)), "the XML reader refused it: unclosed token at line 2" },
        { "wrong root", text (valid.replace ("GlobalSettings", "Settings")), notOurs },
        { "root in other case", text (valid.replace ("GlobalSettings", "globalSettings")), notOurs },
        { "binary garbage", garbage, "it is not text" },
        { "empty", {}, "it is empty" },
        { "missing children", text (valid.replace ("<Colours/>", "")), notOurs },
        { "unknown root child", text (valid.replace ("<RecentPaths/>", "<RecentPaths/><Stray/>")), notOurs },
        { "nested too deep", text ("<GlobalSettings>" + juce::String::repeatedString ("<a>", 300000)),
          "the XML reader refused it: it nests deeper than 200 levels" },
        { "doctype that hid a looping processing instruction", text ("<!DOCTYPE<?>><GlobalSettings><?p?>x</GlobalSettings>"),
          "the XML reader refused it: not well-formed (invalid token) at line 1" },
        { "doctype that hid an over-read", text ("<!DOCTYPE<?>><GlobalSettings>&#x"), "the XML reader refused it: not well-formed (invalid token) at line 1" },
        { "children out of order", text (valid.replace ("<RecentPaths/>", "").replace ("<Colours/>", "<Colours/><RecentPaths/>")), notOurs },
    };
}
} // namespace

TEST_F (SettingsFileTest, DamagedFileIsMovedAsideAndReplacedByDefaults)
{
    for (const auto& c : damagedCases())
    {
        SCOPED_TRACE (c.name);
        folder().deleteRecursively();
        folder().createDirectory();
        ASSERT_TRUE (c.bytes.isEmpty() ? settingsFile().create().wasOk()
                                       : settingsFile().replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        auto store = SettingsFile::getInstance();

        const auto damaged = folder().getChildFile (".settings_damaged");
        ASSERT_TRUE (damaged.existsAsFile());
        juce::MemoryBlock kept;
        damaged.loadFileAsData (kept);
        // Compared as bytes: JUCE's MemoryBlock comparison hands memcmp a null pointer when empty.
        auto bytesOf = [] (const juce::MemoryBlock& b) { return std::string (static_cast<const char*> (b.getData()), b.getSize()); };
        EXPECT_EQ (bytesOf (kept), bytesOf (c.bytes));

        EXPECT_EQ (store->getStringSetting ("theme_name"), "Default");
        EXPECT_EQ (store->getColoursTree().getNumChildren(), 3);
        EXPECT_FALSE (backupFile().exists());
        EXPECT_EQ (store->getRefusalMessage(),
                   "The settings file " + settingsFile().getFullPathName() + " could not be read (" + c.reason
                       + "), so the program's settings start from their defaults. The file was kept as " + damaged.getFullPathName() + ".");

        auto xml = readSavedXml();
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (SettingsFile::isValidSettingsXml (xml.get(), { "RecentPaths", "Colours", "ActiveThemes" }));
    }
}

// A FIFO without a writer would block the start, a link to /dev/zero would be
// read without end: as the settings file or as its backup, anything but a
// regular file is refused before it is read, as is a file past the size cap,
// and the settings file is set aside as it lies. A file at the cap is read.
TEST_F (SettingsFileTest, OnlyARegularFileUpToTheCapIsRead)
{
    using testhelpers::NotARegularFile;
    const juce::String valid (validSettings);
    const juce::String end ("</GlobalSettings>\n");
    const auto beforeEnd = valid.upToLastOccurrenceOf (end, false, false);
    ASSERT_EQ (beforeEnd + end, valid);

    const struct
    {
        juce::String what;
        std::function<bool (const juce::File&)> make;
    } refused[] = {
        { testhelpers::describe (NotARegularFile::fifo), [] (auto& f) { return make (NotARegularFile::fifo, f); } },
        { testhelpers::describe (NotARegularFile::linkToDevZero), [] (auto& f) { return make (NotARegularFile::linkToDevZero, f); } },
        { "a file one byte past the cap", [&] (auto& f) { return testhelpers::writePadded (f, beforeEnd, end, cvb::maxSettingsFileBytes + 1); } },
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (c.what);
        {
            SCOPED_TRACE ("as the settings file, beside a valid backup");
            folder().deleteRecursively();
            ASSERT_TRUE (c.make (settingsFile()));
            ASSERT_TRUE (backupFile().replaceWithText (valid));
            const auto kind = testhelpers::kindAt (settingsFile());

            auto store = SettingsFile::getInstance();
            EXPECT_EQ (store->getStringSetting ("marker"), "kept");
            EXPECT_EQ (testhelpers::kindAt (folder().getChildFile (".settings_damaged")), kind);
            EXPECT_EQ (testhelpers::kindAt (settingsFile()), (unsigned) S_IFREG);
        }
        {
            SCOPED_TRACE ("as the backup of a damaged settings file");
            folder().deleteRecursively();
            writeSettings ("broken");
            ASSERT_TRUE (c.make (backupFile()));
            const auto kind = testhelpers::kindAt (backupFile());

            auto store = SettingsFile::getInstance();
            EXPECT_FALSE (store->getSettingsTree().hasProperty ("marker"));
            EXPECT_EQ (testhelpers::kindAt (backupFile()), kind);
        }
    }

    folder().deleteRecursively();
    ASSERT_TRUE (testhelpers::writePadded (settingsFile(), beforeEnd, end, cvb::maxSettingsFileBytes));
    EXPECT_EQ (SettingsFile::getInstance()->getStringSetting ("marker"), "kept") << "a file at the cap";
    EXPECT_EQ (backupFile().getSize(), (juce::int64) cvb::maxSettingsFileBytes);
}

// A start that changes nothing writes nothing, neither the file nor its backup,
// so that a folder the program may not write to is no news at every start.
TEST_F (SettingsFileTest, AStartThatChangesNothingWritesNothing)
{
    auto inode = [] (const juce::File& f)
    {
        struct stat info {};
        return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : (ino_t) 0;
    };

    SettingsFile::getInstance();
    // The backup is made by a start that changes something.
    SettingsFile::getInstance()->getSettingsTree().setProperty ("view_mode", 2, nullptr);
    ASSERT_TRUE (backupFile().existsAsFile());
    const auto fileBefore = inode (settingsFile()), backupBefore = inode (backupFile());
    const auto text = settingsFile().loadFileAsString();

    auto store = SettingsFile::getInstance();
    EXPECT_TRUE (store->getLastSaveResult().wasOk());
    EXPECT_FALSE (store->hasUnsavedChanges());
    EXPECT_EQ (inode (settingsFile()), fileBefore) << "the file was written again";
    EXPECT_EQ (inode (backupFile()), backupBefore) << "the backup was written again";
    EXPECT_EQ (settingsFile().loadFileAsString(), text);
    store.reset();
    EXPECT_EQ (inode (settingsFile()), fileBefore) << "written when the store went";
}

// Starts on the file the program's last run wrote, each with a store built
// afresh from the file alone, as the program's next start reads it. None of them
// changes a setting, and none writes: not the file, not a backup where there is
// none yet, and nothing when the store goes. The first start that changes
// something keeps the file as it was read in the backup.
TEST_F (SettingsFileTest, StartsOnTheLastRunsFileWriteNothingUntilSomethingChanges)
{
    struct Written
    {
        ino_t inode = 0;
        struct timespec time {};

        explicit Written (const juce::File& f)
        {
            struct stat info {};
            if (::stat (f.getFullPathName().toRawUTF8(), &info) == 0)
                inode = info.st_ino, time = info.st_mtim;
        }

        bool operator== (const Written& o) const { return inode == o.inode && time.tv_sec == o.time.tv_sec && time.tv_nsec == o.time.tv_nsec; }
    };

    // The last run: a fresh folder and a scale chosen, no backup.
    SettingsFile::getInstance()->getSettingsTree().setProperty ("view_scale", 1.5, nullptr);
    ASSERT_FALSE (backupFile().exists());
    const Written lastRun (settingsFile());
    const auto lastRunText = settingsFile().loadFileAsString();

    const struct
    {
        const char* what;
        std::function<void (SettingsFile&)> start;
    } starts[] = {
        { "a start that only reads", [] (SettingsFile& s) { s.getStringSetting ("theme_name"); } },
        // As the processor does at every start, with numbers where the file gave text.
        { "the view mode and scale set again to what they are",
          [] (SettingsFile& s)
          {
              auto& tree = s.getSettingsTree();
              tree.setProperty ("view_mode", (int) tree["view_mode"], nullptr);
              tree.setProperty ("view_scale", (double) tree["view_scale"], nullptr);
          } },
        { "a change taken back before it was saved",
          [] (SettingsFile& s)
          {
              s.getSettingsTree().setProperty ("theme_name", "Dark", nullptr);
              s.getSettingsTree().setProperty ("theme_name", "Default", nullptr);
          } },
        { "the settings dialog closed with nothing changed", [] (SettingsFile& s) { s.saveSettings(); } },
    };

    for (const auto& c : starts)
    {
        SCOPED_TRACE (c.what);
        {
            auto store = SettingsFile::getInstance();
            c.start (*store);
            testhelpers::runMessageLoopUntil ([] { return false; }, 100);
            EXPECT_FALSE (store->hasUnsavedChanges());
            EXPECT_TRUE (store->getLastSaveResult().wasOk());
        }
        EXPECT_TRUE (Written (settingsFile()) == lastRun) << "the file was written";
        EXPECT_FALSE (backupFile().exists()) << "a backup was made";
    }

    SettingsFile::getInstance()->getSettingsTree().setProperty ("theme_name", "Dark", nullptr);
    EXPECT_EQ (readSavedXml()->getStringAttribute ("theme_name"), "Dark");
    EXPECT_EQ (backupFile().loadFileAsString(), lastRunText) << "the file as read is the backup";
}

// A file another program wrote on one line just under the cap grows past it when
// written in JUCE's layout: read, it is not written at a start that changes
// nothing, and a change fails to save with its reason and leaves it as it was.
TEST_F (SettingsFileTest, NoSaveWritesAFileTheReaderWouldRefuse)
{
    auto xml = SettingsFile::getInstance()->getSettingsTree().createXml();
    const auto format = juce::XmlElement::TextFormat().singleLine();
    xml->setAttribute ("marker", "");
    const auto markerLength = (int) (cvb::maxSettingsFileBytes - 1 - xml->toString (format).getNumBytesAsUTF8());
    xml->setAttribute ("marker", juce::String::repeatedString ("m", markerLength));
    const auto oneLine = xml->toString (format);
    ASSERT_EQ (oneLine.getNumBytesAsUTF8(), cvb::maxSettingsFileBytes - 1);
    ASSERT_FALSE (oneLine.containsChar ('\n'));
    writeSettings (oneLine);

    auto store = SettingsFile::getInstance();
    EXPECT_EQ (store->getStringSetting ("marker").length(), markerLength);
    EXPECT_TRUE (store->getLastSaveResult().wasOk());
    EXPECT_TRUE (settingsFile().loadFileAsString() == oneLine) << "written at the start";

    store->getSettingsTree().setProperty ("view_mode", 2, nullptr);
    store->saveSettings();
    EXPECT_EQ (store->getLastSaveResult().getErrorMessage(), "it would be larger than 16 MiB, the most the program reads back");
    EXPECT_TRUE (store->hasUnsavedChanges());
    EXPECT_TRUE (settingsFile().loadFileAsString() == oneLine) << "the file was changed";
}

// What saves killed before their rename left beside the file and its backup is
// removed when the store loads.
TEST_F (SettingsFileTest, LoadingRemovesWhatKilledSavesLeft)
{
    writeSettings (validSettings);
    const auto leftByFile = folder().getChildFile (".Corvane-MudHowl_plugin.config.k1ll3d");
    const auto leftByBackup = folder().getChildFile (".Corvane-MudHowl_plugin.config_bak.k1ll3d");
    ASSERT_TRUE (leftByFile.replaceWithText ("<GlobalSett"));
    ASSERT_TRUE (leftByBackup.replaceWithText ("<GlobalSett"));
    testhelpers::LogCapture log;

    auto store = SettingsFile::getInstance();
    EXPECT_FALSE (leftByFile.exists());
    EXPECT_FALSE (leftByBackup.exists());
    EXPECT_EQ (store->getStringSetting ("marker"), "kept");
}

TEST_F (SettingsFileTest, DamagedFileIsRepairedFromAValidBackup)
{
    writeSettings ("<GlobalSettings><Colours/></GlobalSettings>");
    ASSERT_TRUE (backupFile().replaceWithText (validSettings, false, false, nullptr));

    auto store = SettingsFile::getInstance();

    EXPECT_EQ (store->getStringSetting ("marker"), "kept");
    EXPECT_EQ (backupFile().loadFileAsString(), juce::String (validSettings));
    EXPECT_TRUE (store->getRefusalMessage().contains ("(it does not hold the program's settings), so the program's settings were taken from its backup "
                                                      + backupFile().getFullPathName() + ". The file was kept as "));
    auto xml = readSavedXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("marker"), "kept");
}

TEST_F (SettingsFileTest, DamagedFileAndDamagedBackupStartFromDefaults)
{
    writeSettings ("not xml at all");
    ASSERT_TRUE (backupFile().replaceWithText ("<GlobalSettings/>"));

    auto store = SettingsFile::getInstance();

    EXPECT_FALSE (store->getSettingsTree().hasProperty ("marker"));
    EXPECT_EQ (store->getStringSetting ("default_font"), "Inter");
    EXPECT_EQ (backupFile().loadFileAsString(), "<GlobalSettings/>");
}

TEST_F (SettingsFileTest, DamagedCopyTakesTheNextFreeName)
{
    writeSettings ("broken");
    folder().getChildFile (".settings_damaged").replaceWithText ("first");
    folder().getChildFile (".settings_damaged_1").replaceWithText ("second");

    SettingsFile::getInstance();

    EXPECT_EQ (folder().getChildFile (".settings_damaged").loadFileAsString(), "first");
    EXPECT_EQ (folder().getChildFile (".settings_damaged_1").loadFileAsString(), "second");
    EXPECT_EQ (folder().getChildFile (".settings_damaged_2").loadFileAsString(), "broken");
}

TEST_F (SettingsFileTest, FolderNamedLikeTheDamagedCopyIsLeftAlone)
{
    writeSettings ("broken");
    folder().getChildFile (".settings_damaged").createDirectory();

    SettingsFile::getInstance();

    EXPECT_TRUE (folder().getChildFile (".settings_damaged").isDirectory());
    EXPECT_EQ (folder().getChildFile (".settings_damaged_1").loadFileAsString(), "broken");
}

TEST_F (SettingsFileTest, MalformedUtf8InAValueIsReadAsReplacementCharacters)
{
    // An overlong zero and a stray continuation byte: JUCE's own decoding would
    // size and copy such text differently.
    const juce::String before (validSettings);
    const auto at = before.indexOf ("kept");
    juce::MemoryBlock bytes;
    bytes.append (before.toRawUTF8(), (size_t) at);
    bytes.append ("a\xc0\x80" "b", 4);
    bytes.append (before.toRawUTF8() + at + 4, before.getNumBytesAsUTF8() - (size_t) at - 4);
    folder().createDirectory();
    ASSERT_TRUE (settingsFile().replaceWithData (bytes.getData(), bytes.getSize()));

    auto store = SettingsFile::getInstance();

    EXPECT_EQ (store->getStringSetting ("marker"), juce::String (juce::CharPointer_UTF8 ("a\xef\xbf\xbd\xef\xbf\xbd" "b")));
    EXPECT_EQ (store->getStringSetting ("theme_name"), "Dark");
}

TEST_F (SettingsFileTest, AdvStateSurvivesLoadingAndSaving)
{
    writeSettings (juce::String (validSettings).replace ("<Colours/>", "<AdvState a=\"b\"><X/></AdvState><Colours/>"));

    auto store = SettingsFile::getInstance();

    auto xml = readSavedXml();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (childTags (*xml), juce::StringArray ({ "RecentPaths", "AdvState", "Colours", "ActiveThemes" }));
    EXPECT_EQ (xml->getChildByName ("AdvState")->getStringAttribute ("a"), "b");
    EXPECT_FALSE (folder().getChildFile (".settings_damaged").exists());
}

TEST_F (SettingsFileTest, RegisteredDefaultsFillOnlyMissingKeysAndAreHeard)
{
    auto store = SettingsFile::getInstance();
    RecordingListener listener;
    store->addListener (&listener);

    juce::StringArray heardByKey;
    store->connectToSetting ("refresh_param_tree", [&] (juce::String key) { heardByKey.add (key); });

    const std::pair<juce::Identifier, juce::var> defaults[] = {
        { "refresh_param_tree", true },
        { "theme_name", "Light" },
    };
    store->registerDefaults (defaults, std::size (defaults));
    store->registerDefaults (defaults, std::size (defaults));

    EXPECT_EQ (listener.heard, juce::StringArray ({ "refresh_param_tree=1" }));
    EXPECT_EQ (heardByKey, juce::StringArray ({ "refresh_param_tree" }));
    EXPECT_EQ (store->getStringSetting ("theme_name"), "Default");

    store->getSettingsTree().setProperty ("view_mode", 4, nullptr);
    store->getSettingsTree().setProperty ("refresh_param_tree", false, nullptr);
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
    const juce::String values[] = {
        juce::String::fromUTF8 ("a\xef\xbf\xbe" "b\xef\xbf\xbf"),
        "bell" + juce::String::charToString (7) + "tab\tline\ncr\r",
        "a < b <<< <?pi?> &amp;",
        juce::String::fromUTF8 ("\xf3\xb0\x80\x80\xf3\xb0\x80\x87&#7;"),
        "  padded  ",
    };

    {
        auto store = SettingsFile::getInstance();
        auto theme = store->getColoursTree().getChild (0);
        for (int i = 0; i < (int) std::size (values); ++i)
        {
            store->getSettingsTree().setProperty ("value_" + juce::String (i), values[i], nullptr);
            theme.setProperty ("cr0" + juce::String (i + 1), values[i], nullptr);
        }
        store->saveSettings();
    }

    auto store = SettingsFile::getInstance();
    const auto theme = store->getColoursTree().getChild (0);
    for (int i = 0; i < (int) std::size (values); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (store->getStringSetting ("value_" + juce::String (i)), values[i]);
        EXPECT_EQ (theme["cr0" + juce::String (i + 1)].toString(), values[i]);
    }
    EXPECT_FALSE (folder().getChildFile (".settings_damaged").exists());
}

TEST_F (SettingsFileTest, ValidFileWithAByteOrderMarkIsRead)
{
    folder().createDirectory();
    juce::MemoryBlock bytes ("\xef\xbb\xbf", 3);
    bytes.append (validSettings, strlen (validSettings));
    ASSERT_TRUE (settingsFile().replaceWithData (bytes.getData(), bytes.getSize()));

    auto store = SettingsFile::getInstance();

    EXPECT_EQ (store->getStringSetting ("marker"), "kept");
    EXPECT_FALSE (folder().getChildFile (".settings_damaged").exists());
}

TEST (ForkedChild, BodyThatThrowsEndsTheChildWithoutRunningTheTestsOn)
{
    // The child shares this process's private home folder; a child that went
    // back into the test framework would remove it on its way out.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    const auto result = testhelpers::runInForkedChild ([] { throw std::runtime_error ("thrown in the child"); });

    ASSERT_TRUE (result.finished);
    EXPECT_NE (result.exitCode, 0);
    EXPECT_TRUE (home.isDirectory());
}
