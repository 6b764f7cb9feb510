#include "processor/SettingsFolderGuard.h"
#include "processor/SettingsFileFixture.h"

#include "FolderState.h"
#include "Fixtures.h"
#include "NonRegularFiles.h"
#include "TestHelpers.h"
#include "app/StndlProperties.h"
#include "presets/PresetManager.h"
#include "processor/FileHelpers.h"
#include "processor/PluginLogger.h"
#include "processor/RegularFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sys/stat.h>

using namespace settingsfiletests;

namespace
{
/** A keeper that has lost the settings folder to another copy, until it goes. */
struct RefusingKeeper final : cmn::SettingsFolderGuard::Keeper
{
    RefusingKeeper() { cmn::SettingsFolderGuard::setKeeper (this); }
    ~RefusingKeeper() override { cmn::SettingsFolderGuard::setKeeper (nullptr); }
    juce::File getFolder() const override
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Corvane");
    }

    juce::Result confirmHold (cvb::OpenFolder&, bool) override
    {
        ++asked;
        return juce::Result::fail (reason);
    }

    const juce::String reason = "another copy of the program (process 4242) uses the settings folder";
    int asked = 0;
};

using testhelpers::folderState;
} // namespace

// While the guard refuses, nothing in the settings folder is written: neither
// settings file, their backups, damaged and aside copies, what killed saves
// left, the preset folder's link file, nor the logs, the run's own included. A
// save says why it failed, and the changes stay in memory. The damaged file
// that could not be moved aside is not said to be replaced: it is moved aside
// before the first save that may write there.
TEST_F (SettingsFileTest, NothingIsWrittenInTheSettingsFolderWhileTheGuardRefuses)
{
    // A damaged store with a good backup and half a killed save; a damaged
    // properties file; more logs than are kept, the oldest an unexamined crash.
    ASSERT_NO_FATAL_FAILURE (writeSettings ("<GlobalSettings><Colours>"));
    ASSERT_TRUE (backupFile().replaceWithText (validSettings));
    ASSERT_TRUE (folder().getChildFile (".Corvane-MudHowl_plugin.config.k1ll3d").replaceWithText ("<Glob"));
    const auto options = cmn::StndlProperties::makeOptions ("Corvane-MudHowl");
    const auto propertiesFile = cmn::StndlProperties::userFileFor (options);
    ASSERT_TRUE (propertiesFile.replaceWithText ("<PROPERTIES><VALUE name=\"a\""));
    const auto logs = folder().getChildFile ("logs");
    ASSERT_TRUE (logs.createDirectory());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (logs.getChildFile ("Corvane-MudHowl_log_" + juce::String (i) + ".log")
                         .replaceWithText (i == 0 ? "Plugin crashing!!!\n" : "Exiting gracefully...\n"));
    for (auto& f : folder().findChildFiles (juce::File::findFiles, true, "*"))
        f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2));
    const auto presets = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("presets");
    ASSERT_TRUE (presets.createDirectory());

    std::optional<RefusingKeeper> keeper;
    keeper.emplace();
    const auto before = folderState (folder());

    {
        auto store = SettingsFile::getInstance();
        EXPECT_TRUE (store->getRefusalMessage().contains ("It is left as it is, since nothing may be written in its folder now ("
                                                          + keeper->reason + ")"))
            << store->getRefusalMessage();
        EXPECT_FALSE (store->getRefusalMessage().contains ("replace")) << store->getRefusalMessage();

        cmn::StndlProperties properties;
        properties.open (options, folder().getChildFile ("no_common"));
        int crashesFound = 0;
        cmn::PluginLogger logger (logs.getFullPathName(), "Corvane-MudHowl_log_", ".log", 1,
                                  [&crashesFound] (const juce::File&) { ++crashesFound; });
        EXPECT_EQ (logger.getLogFile(), juce::File());
        EXPECT_EQ (crashesFound, 0);
        juce::Logger::writeToLog ("a line of the run");

        testhelpers::StandInProcessor processor { testhelpers::presetTestLayout() };
        cvb::PresetManager manager { processor.parameters, processor };
        manager.folderLinkName = "Corvane-MudHowl_preset_folder.link";
        manager.setUserPresetFolder (presets);

        store->getSettingsTree().setProperty ("marker", "changed", nullptr);
        store->saveSettings();
        EXPECT_TRUE (store->getLastSaveResult().failed());
        EXPECT_EQ (store->getLastSaveResult().getErrorMessage(), keeper->reason);
        EXPECT_TRUE (store->hasUnsavedChanges());
        EXPECT_EQ (store->getStringSetting ("marker"), "changed");

        properties.getUserSettings()->setValue ("b", 2);
        EXPECT_FALSE (properties.saveIfNeeded());
        EXPECT_EQ (properties.keepCopy(), juce::File());
        EXPECT_EQ (properties.getUserSettings()->getIntValue ("b"), 2);
    }

    // Nor as they go.
    EXPECT_EQ (folderState (folder()).joinIntoString ("\n"), before.joinIntoString ("\n"));
    EXPECT_GT (keeper->asked, 0);

    // Once it may write there, the damaged file is kept aside before the save.
    keeper.reset();
    const auto damaged = settingsFile().loadFileAsString();
    {
        auto store = SettingsFile::getInstance();
        store->getSettingsTree().setProperty ("marker", "saved", nullptr);
        store->saveSettings();
        EXPECT_TRUE (store->getLastSaveResult().wasOk()) << store->getLastSaveResult().getErrorMessage();
    }
    EXPECT_EQ (folder().getChildFile ("Corvane-MudHowl_plugin.config_damaged").loadFileAsString(), damaged);
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("saved"));
    presets.deleteRecursively();
}

// No symbolic link at a settings file's name is followed, not even one that
// leads nowhere yet: the file is made, written or replaced in the folder
// itself, and a link read as a settings file is refused as a damaged file is,
// kept aside, and replaced by a regular file at the save.
TEST_F (SettingsFileTest, NoLinkAtTheNameOfAFileInTheSettingsFolderIsFollowed)
{
    const auto target = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("planted");
    const auto presets = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("presets");

    struct Row
    {
        juce::String name;            // in the settings folder
        std::function<void()> write;  // what a run writes there
        bool replaced;                // by a regular file, else left as it is
    };
    const Row rows[] = {
        { "Corvane-MudHowl_plugin.config", [] { SettingsFile::getInstance()->saveSettings(); }, true },
        { "Corvane-MudHowl_plugin.config_bak", [&]
          {
              ASSERT_TRUE (settingsFile().replaceWithText (validSettings));
              auto store = SettingsFile::getInstance();
              store->getSettingsTree().setProperty ("marker", "changed", nullptr);
              store->saveSettings();
          }, true },
        { "Corvane-MudHowl.settings", []
          {
              cmn::StndlProperties properties;
              properties.open (cmn::StndlProperties::makeOptions ("Corvane-MudHowl"), folder().getChildFile ("no_common"));
              properties.getUserSettings()->setValue ("a", 1);
              properties.saveIfNeeded();
          }, true },
        { "Corvane-MudHowl_preset_folder.link", [&]
          {
              testhelpers::StandInProcessor processor { testhelpers::presetTestLayout() };
              cvb::PresetManager manager { processor.parameters, processor };
              manager.folderLinkName = "Corvane-MudHowl_preset_folder.link";
              manager.setUserPresetFolder (presets);
              EXPECT_EQ (manager.getUserPresetFolder(), presets);
          }, true },
        { "logs", [] { cmn::PluginLogger logger (cmn::PluginLogger::getDefaultLogFolder().getFullPathName(), "Corvane-MudHowl_log_", ".log", 50, {}); },
          false },
        { "logs/Corvane-MudHowl_starts.log", [] { EXPECT_FALSE (cmn::PluginLogger::appendToStartsLog ("did not start")); }, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        folder().deleteRecursively();
        target.deleteRecursively();
        ASSERT_TRUE (presets.createDirectory());
        const auto link = folder().getChildFile (row.name);
        ASSERT_TRUE (link.getParentDirectory().createDirectory());
        ASSERT_TRUE (target.createSymbolicLink (link, false));

        {
            testhelpers::LogCapture quiet;
            ASSERT_NO_FATAL_FAILURE (row.write());
        }

        EXPECT_FALSE (target.exists());
        EXPECT_EQ (testhelpers::kindAt (link), row.replaced ? (unsigned) S_IFREG : (unsigned) S_IFLNK);
    }

    // A link to the settings themselves is read as a refused file, and kept aside.
    folder().deleteRecursively();
    ASSERT_TRUE (target.replaceWithText (validSettings));
    const auto planted = target.loadFileAsString();
    ASSERT_TRUE (folder().createDirectory());
    ASSERT_TRUE (target.createSymbolicLink (settingsFile(), false));
    {
        testhelpers::LogCapture quiet;
        auto store = SettingsFile::getInstance();
        EXPECT_FALSE (store->getSettingsTree().hasProperty ("marker"));
        EXPECT_TRUE (store->getRefusalMessage().contains ("(" + juce::String (cvb::symbolicLinkReason) + ")")) << store->getRefusalMessage();
    }
    EXPECT_EQ (testhelpers::kindAt (folder().getChildFile ("Corvane-MudHowl_plugin.config_damaged")), (unsigned) S_IFLNK);
    EXPECT_EQ (testhelpers::kindAt (settingsFile()), (unsigned) S_IFREG);
    EXPECT_EQ (target.loadFileAsString(), planted);

    target.deleteFile();
    presets.deleteRecursively();
}

// A start that does not run makes the folders it needs as private as a run
// makes them.
TEST (SettingsFolderGuard, TheLogOfStartsIsMadeInPrivateFolders)
{
    const auto home = juce::File::createTempFile ("home");
    const testhelpers::ScopedEnvironmentVariable variable ("HOME", home.getFullPathName());
    ASSERT_TRUE (cmn::PluginLogger::appendToStartsLog ("did not start"));

    for (const auto& folder : { home, home.getChildFile (".config"), home.getChildFile (".config/Corvane"),
                                home.getChildFile (".config/Corvane/logs") })
    {
        SCOPED_TRACE (folder.getFullPathName());
        struct stat info {};
        ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0700u);
    }
    EXPECT_TRUE (cmn::PluginLogger::getStartsLogFile().getParentDirectory() == home.getChildFile (".config/Corvane/logs"));
    home.deleteRecursively();
}

// A log folder that others may write in receives nothing: neither the run's
// log nor the line of a start that did not run.
TEST (SettingsFolderGuard, ALogFolderOthersMayWriteInReceivesNothing)
{
    const auto home = juce::File::createTempFile ("home");
    const testhelpers::ScopedEnvironmentVariable variable ("HOME", home.getFullPathName());
    const auto logs = cmn::PluginLogger::getDefaultLogFolder();
    ASSERT_EQ (cvb::makeFolders (logs), 0);
    ASSERT_EQ (::chmod (logs.getFullPathName().toRawUTF8(), 0777), 0);

    {
        cmn::PluginLogger logger (logs.getFullPathName(), "Corvane-MudHowl_log_", ".log", 50, {});
        EXPECT_EQ (logger.getLogFile(), juce::File());
    }
    EXPECT_FALSE (cmn::PluginLogger::appendToStartsLog ("did not start"));

    EXPECT_EQ (logs.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    home.deleteRecursively();
}
