#include "processor/SettingsFolderGuard.h"
#include "processor/SettingsFileFixture.h"

#include "TestHelpers.h"
#include "app/StndlProperties.h"
#include "processor/PluginLogger.h"

#include <gtest/gtest.h>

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

    juce::Result confirmHold (cvb::OpenFolder&) override
    {
        ++asked;
        return juce::Result::fail (reason);
    }

    const juce::String reason = "another copy of the program (process 4242) uses the settings folder";
    int asked = 0;
};

/** Every name under the folder, and for each file its inode, size and time of change. */
juce::StringArray folderState (const juce::File& folder)
{
    juce::StringArray state;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        struct stat info {};
        ::lstat (entry.getFile().getFullPathName().toRawUTF8(), &info);
        if (S_ISDIR (info.st_mode))
            state.add (entry.getFile().getFullPathName());
        else
            state.add (entry.getFile().getFullPathName() + " " + juce::String ((juce::int64) info.st_ino) + " "
                   + juce::String ((juce::int64) info.st_size) + " " + juce::String ((juce::int64) info.st_ctim.tv_sec) + "."
                   + juce::String ((juce::int64) info.st_ctim.tv_nsec));
    }
    state.sort (false);
    return state;
}
} // namespace

// While the guard refuses, nothing in the settings folder is written: neither
// settings file, their backups, damaged and aside copies, what killed saves
// left, nor the logs. A save says why it failed, and the changes stay in memory.
TEST_F (SettingsFileTest, NothingIsWrittenInTheSettingsFolderWhileTheGuardRefuses)
{
    // A damaged store with a good backup and half a killed save; a damaged
    // properties file; more logs than are kept, the oldest an unexamined crash.
    writeSettings ("<GlobalSettings><Colours>");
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

    RefusingKeeper keeper;
    const auto before = folderState (folder());
    juce::File runLog;

    {
        auto store = SettingsFile::getInstance();
        cmn::StndlProperties properties;
        properties.open (options, folder().getChildFile ("no_common"));
        int crashesFound = 0;
        cmn::PluginLogger logger (logs.getFullPathName(), "Corvane-MudHowl_log_", ".log", 1,
                                  [&crashesFound] (const juce::File&) { ++crashesFound; });
        runLog = logger.getLogFile();
        EXPECT_EQ (crashesFound, 0);

        store->getSettingsTree().setProperty ("marker", "changed", nullptr);
        store->saveSettings();
        EXPECT_TRUE (store->getLastSaveResult().failed());
        EXPECT_EQ (store->getLastSaveResult().getErrorMessage(), keeper.reason);
        EXPECT_TRUE (store->hasUnsavedChanges());
        EXPECT_EQ (store->getStringSetting ("marker"), "changed");

        properties.getUserSettings()->setValue ("b", 2);
        EXPECT_FALSE (properties.saveIfNeeded());
        EXPECT_EQ (properties.keepCopy(), juce::File());
        EXPECT_EQ (properties.getUserSettings()->getIntValue ("b"), 2);
    }

    // Nor as they go. Only the run's own new log was made.
    auto after = folderState (folder());
    for (int i = after.size(); --i >= 0;)
        if (after[i].startsWith (runLog.getFullPathName() + " "))
            after.remove (i);
    EXPECT_EQ (after.joinIntoString ("\n"), before.joinIntoString ("\n"));
    EXPECT_GT (keeper.asked, 0);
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
