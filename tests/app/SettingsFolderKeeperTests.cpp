// The keeping of the settings folder: a copy writes there only through the
// folder whose lock it holds, and only in a folder of the user's own.

#include "SingleInstanceFixture.h"
#include "processor/SettingsFolderGuard.h"

#include <optional>
#include <vector>

#include <gtest/gtest.h>

using namespace singleinstancetests;

// The settings folder changes under a running copy: its lock file or the
// folder itself removed or replaced. Before it writes, the copy takes the
// folder's lock again, and later starts are handed to it there; where another
// copy took it first, it writes nothing there any more, for the rest of its
// run, and says so once.
TEST (SettingsFolderKeeper, ACopyWritesInTheSettingsFolderOnlyWhileItHoldsTheFoldersLock)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& lock)> change;
    };
    const Case cases[] = {
        { "the lock file removed", [] (const juce::File& lock) { lock.deleteFile(); } },
        { "the settings folder removed", [] (const juce::File& lock) { lock.getParentDirectory().deleteRecursively(); } },
        { "the lock file replaced", [] (const juce::File& lock)
          {
              const auto replacement = lock.getSiblingFile ("replacement");
              replacement.replaceWithText ("1\nquitting\n");
              ::rename (replacement.getFullPathName().toRawUTF8(), lock.getFullPathName().toRawUTF8());
          } },
    };

    for (const auto& c : cases)
        for (const bool anotherCopyTookIt : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (anotherCopyTookIt ? ", then another copy started" : ", nobody else started"));
            const ScopedName name;
            SingleInstance running (name.name, name.settings);
            ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
            int shown = 0;
            ASSERT_TRUE (running.listen ([&shown] { ++shown; }).wasOk());
            std::vector<int> lostTo;
            running.onLostSettingsFolder = [&lostTo] (int other) { lostTo.push_back (other); };
            running.keepSettingsFolder (false);
            const auto lock = running.lockFile();
            ASSERT_TRUE (cmn::SettingsFolderGuard::mayWrite().wasOk());

            c.change (lock);
            std::optional<CopyHoldingTheFolder> other;
            if (anotherCopyTookIt)
            {
                other.emplace (name);
                ASSERT_TRUE (other->took);
            }

            const auto first = cmn::SettingsFolderGuard::mayWrite();
            const auto again = cmn::SettingsFolderGuard::mayWrite();
            if (anotherCopyTookIt)
            {
                EXPECT_TRUE (first.failed());
                EXPECT_TRUE (again.failed());
                EXPECT_TRUE (first.getErrorMessage().contains ("(process " + juce::String (other->pid) + ")")) << first.getErrorMessage();
                EXPECT_EQ (lostTo, std::vector<int> { other->pid });
                EXPECT_TRUE (running.hasLostSettingsFolder());

                // Not even once the other copy has ended: its files are its own.
                other.reset();
                EXPECT_TRUE (cmn::SettingsFolderGuard::mayWrite().failed());
                EXPECT_EQ (lostTo.size(), 1u);
            }
            else
            {
                EXPECT_TRUE (first.wasOk()) << first.getErrorMessage();
                EXPECT_TRUE (again.wasOk()) << again.getErrorMessage();
                EXPECT_TRUE (lostTo.empty());
                EXPECT_EQ (running.lockFile(), lock);
                struct stat info {};
                ASSERT_EQ (::lstat (name.settings.getFullPathName().toRawUTF8(), &info), 0);
                EXPECT_EQ (info.st_mode & 0777, 0700u);

                // Where it listens moved into the lock it took.
                const auto later = startAnotherCopy (name, testhelpers::scaledMs (10000));
                ASSERT_TRUE (later.ended);
                EXPECT_EQ (later.outcome, SingleInstance::Outcome::handedOver);
                EXPECT_EQ (shown, 1);
            }
        }

    // Without a keeper, as in a plug-in's host, every write goes ahead.
    EXPECT_TRUE (cmn::SettingsFolderGuard::mayWrite().wasOk());
}
