#include "processor/SettingsFile.h"
#include "processor/SettingsFileFixture.h"

#include "FolderState.h"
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

// What loading does with a settings file it refuses, and what it reads.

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

        auto store = loadStore();

        const auto damaged = folder().getChildFile ("Corvane-MudHowl_plugin.config_damaged");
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

            auto store = loadStore();
            EXPECT_EQ (store->getStringSetting ("marker"), "kept");
            EXPECT_EQ (testhelpers::kindAt (folder().getChildFile ("Corvane-MudHowl_plugin.config_damaged")), kind);
            EXPECT_EQ (testhelpers::kindAt (settingsFile()), (unsigned) S_IFREG);
        }
        {
            SCOPED_TRACE ("as the backup of a damaged settings file");
            folder().deleteRecursively();
            writeSettings ("broken");
            ASSERT_TRUE (c.make (backupFile()));
            const auto kind = testhelpers::kindAt (backupFile());

            auto store = loadStore();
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

    auto store = loadStore();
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
            auto store = loadStore();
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

    auto store = loadStore();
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

    auto store = loadStore();
    EXPECT_FALSE (leftByFile.exists());
    EXPECT_FALSE (leftByBackup.exists());
    EXPECT_EQ (store->getStringSetting ("marker"), "kept");
}

TEST_F (SettingsFileTest, DamagedFileIsRepairedFromAValidBackup)
{
    writeSettings ("<GlobalSettings><Colours/></GlobalSettings>");
    ASSERT_TRUE (backupFile().replaceWithText (validSettings, false, false, nullptr));

    auto store = loadStore();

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

    auto store = loadStore();

    EXPECT_FALSE (store->getSettingsTree().hasProperty ("marker"));
    EXPECT_EQ (store->getStringSetting ("default_font"), "Inter");
    EXPECT_EQ (backupFile().loadFileAsString(), "<GlobalSettings/>");
}

// A refused settings file is kept beside it under its own name, as the
// properties file's copy is, where a user looking for the saved themes finds
// it: the next free one, whatever lies at a name (a folder included) staying
// as it is. The hidden copies that earlier versions kept are left where they are.
TEST_F (SettingsFileTest, ARefusedFileIsKeptAsideUnderItsOwnName)
{
    const auto elsewhere = folder().getSiblingFile ("elsewhere.config");
    const auto aside = [] (const char* suffix) { return folder().getChildFile (juce::String ("Corvane-MudHowl_plugin.config_damaged") + suffix); };
    const auto earlier = [] { return folder().getChildFile (".settings_damaged"); };

    struct Row
    {
        const char* what;
        std::function<void()> make;
        const char* keptAs; // the suffix after "_damaged"
        unsigned kind;
    };
    const Row rows[] = {
        { "a file that cannot be read", [] { writeSettings ("broken"); }, "", (unsigned) S_IFREG },
        { "a symbolic link", [&]
          {
              ASSERT_TRUE (elsewhere.replaceWithText (validSettings, false, false, "\n"));
              ASSERT_TRUE (elsewhere.createSymbolicLink (settingsFile(), false));
          },
          "", (unsigned) S_IFLNK },
        { "the name taken by earlier copies", [&]
          {
              writeSettings ("broken");
              ASSERT_TRUE (aside ("").replaceWithText ("first"));
              ASSERT_TRUE (aside ("_1").replaceWithText ("second"));
          },
          "_2", (unsigned) S_IFREG },
        { "the name taken by a folder", [&]
          {
              writeSettings ("broken");
              ASSERT_TRUE (aside ("").createDirectory());
          },
          "_1", (unsigned) S_IFREG },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        folder().deleteRecursively();
        ASSERT_TRUE (folder().createDirectory());
        ASSERT_TRUE (earlier().replaceWithText ("an earlier run's"));
        ASSERT_NO_FATAL_FAILURE (row.make());
        const auto taken = testhelpers::folderState (folder());

        const auto store = loadStore();

        const auto kept = aside (row.keptAs);
        EXPECT_EQ (testhelpers::kindAt (kept), row.kind);
        if (row.kind == S_IFLNK)
        {
            EXPECT_EQ (kept.getLinkedTarget(), elsewhere);
            EXPECT_EQ (elsewhere.loadFileAsString(), juce::String (validSettings)) << "the link is not followed";
        }
        else
        {
            EXPECT_EQ (kept.loadFileAsString(), "broken");
        }
        EXPECT_TRUE (store->getRefusalMessage().endsWith (". The file was kept as " + kept.getFullPathName() + "."))
            << store->getRefusalMessage();
        EXPECT_EQ (testhelpers::kindAt (settingsFile()), (unsigned) S_IFREG);

        // Everything that lay there before but the settings file is as it was.
        const auto now = testhelpers::folderState (folder());
        for (const auto& line : taken)
        {
            if (! line.contains ("Corvane-MudHowl_plugin.config "))
            {
                EXPECT_TRUE (now.contains (line)) << line;
            }
        }
    }

    elsewhere.deleteFile();
}
