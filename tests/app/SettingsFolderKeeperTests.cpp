// The keeping of the settings folder: a copy writes there only through the
// folder whose lock it holds, and only in a folder of the user's own.

#include "SingleInstanceFixture.h"
#include "ScopedLimits.h"
#include "SlowedFile.h"
#include "FailingLook.h"
#include "FolderState.h"
#include "app/StndlProperties.h"
#include "processor/PluginLogger.h"
#include "processor/AtomicFile.h"
#include "processor/SettingsFile.h"
#include "processor/SettingsFolderGuard.h"
#include "processor/SettingsWriter.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace singleinstancetests;
using testhelpers::folderState;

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
            ASSERT_TRUE (cmn::SettingsFolderGuard::open().result.wasOk());

            c.change (lock);

            // Any other thread (the settings writer's) is handed only the folder
            // held: it makes, locks, listens and tells nothing, and leaves that
            // to the message thread.
            const auto untouched = folderState (name.root);
            cmn::SettingsFolderGuard::Access offTheMessageThread;
            std::thread ([&offTheMessageThread] { offTheMessageThread = cmn::SettingsFolderGuard::open(); }).join();
            EXPECT_TRUE (cmn::SettingsFolderGuard::needsMessageThread (offTheMessageThread.result))
                << offTheMessageThread.result.getErrorMessage();
            EXPECT_FALSE (offTheMessageThread.folder.isOpen());
            EXPECT_EQ (folderState (name.root), untouched);
            EXPECT_TRUE (lostTo.empty());
            EXPECT_EQ (shown, 0);

            std::optional<CopyHoldingTheFolder> other;
            if (anotherCopyTookIt)
            {
                other.emplace (name);
                ASSERT_TRUE (other->took);
            }

            const auto first = cmn::SettingsFolderGuard::open().result;
            const auto again = cmn::SettingsFolderGuard::open().result;
            if (anotherCopyTookIt)
            {
                EXPECT_TRUE (first.failed());
                EXPECT_TRUE (again.failed());
                EXPECT_TRUE (first.getErrorMessage().contains ("(process " + juce::String (other->pid) + ")")) << first.getErrorMessage();
                EXPECT_EQ (lostTo, std::vector<int> { other->pid });
                EXPECT_TRUE (running.hasLostSettingsFolder());

                // Not even once the other copy has ended: its files are its own.
                other.reset();
                EXPECT_TRUE (cmn::SettingsFolderGuard::open().result.failed());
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
    EXPECT_TRUE (cmn::SettingsFolderGuard::open().result.wasOk());
}

// A save handed to the settings writer after the folder changed under the copy
// comes back to the message thread, which takes the folder's lock again as a
// save of its own would, and is then written there, told once, as having ended
// well.
TEST (SettingsFolderKeeper, ASaveOfTheWriterAfterTheFolderChangedIsWrittenOnceTheMessageThreadTookItAgain)
{
    const ScopedName name;
    SingleInstance running (name.name, name.settings);
    ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
    running.keepSettingsFolder (false);
    const auto lock = running.lockFile();

    // Outlives the properties, whose end may save and tell once more.
    std::vector<juce::Result> told;
    cmn::StndlProperties properties;
    properties.open (cmn::StndlProperties::makeOptions ("Corvane-MudHowl"), name.root.getChildFile ("no_common"));
    properties.onWritten = [&told] (const juce::Result& result) { told.push_back (result); };
    const auto file = name.settings.getChildFile ("Corvane-MudHowl.settings");

    name.settings.deleteRecursively();
    properties.getUserSettings()->setValue ("marker", "after the folder went");
    properties.saveInBackground();

    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! told.empty(); }, 10000));
    EXPECT_TRUE (cmn::SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
    ASSERT_EQ (told.size(), 1u);
    EXPECT_TRUE (told.front().wasOk()) << told.front().getErrorMessage();
    EXPECT_TRUE (file.loadFileAsString().contains ("after the folder went"));
    EXPECT_TRUE (lock.existsAsFile());
}

// A save under way when the settings folder is moved aside and made anew puts
// nothing in the folder left behind: just before it puts its file in place it
// finds that the folder it writes in is no longer the one at the path, removes
// what it wrote, and comes back, to be written in the folder at the path and
// told once, as having ended well.
TEST (SettingsFolderKeeper, ASaveUnderWayWhenTheFolderIsMovedAsideLandsInTheFolderAtThePath)
{
    const ScopedName name;
    SingleInstance running (name.name, name.settings);
    ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
    running.keepSettingsFolder (false);
    const auto file = name.settings.getChildFile ("test.settings");
    ASSERT_TRUE (file.replaceWithText ("before"));
    const auto aside = name.settings.getSiblingFile ("Corvane_aside");
    const auto before = testhelpers::folderState (name.settings).joinIntoString ("\n");

    // The save has its folder, and writes once the folder has been moved.
    std::atomic<int> handedOut { 0 };
    std::atomic<bool> moved { false };
    const cmn::SettingsWriter::Save save { file.getFullPathName(), "The test values", file,
                                           [&] (std::atomic<bool>&) -> std::optional<juce::Result>
                                           {
                                               const auto access = cmn::SettingsFolderGuard::open();
                                               if (access.result.failed())
                                                   return access.result;
                                               ++handedOut;
                                               while (! moved)
                                                   std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                               return cvb::writeFileAtomicallyAt (access.folder, file.getFileName(), juce::String ("after"));
                                           } };
    std::vector<juce::Result> told;
    cmn::SettingsWriter::post (save, [&told] (const juce::Result& result) { told.push_back (result); });

    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return handedOut.load() > 0; }, 5000));
    ASSERT_TRUE (name.settings.moveFileTo (aside));
    ASSERT_EQ (::mkdir (name.settings.getFullPathName().toRawUTF8(), 0700), 0);
    moved = true;

    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! told.empty(); }, 10000));
    EXPECT_TRUE (cmn::SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
    ASSERT_EQ (told.size(), 1u);
    EXPECT_TRUE (told.front().wasOk()) << told.front().getErrorMessage();
    EXPECT_EQ (handedOut.load(), 2) << "written once in each folder it was handed";
    EXPECT_EQ (testhelpers::folderState (aside).joinIntoString ("\n").replace (aside.getFullPathName(), name.settings.getFullPathName()), before)
        << "the folder left behind changed";
    EXPECT_EQ (file.loadFileAsString(), "after");
}

namespace
{
/** The run's log, noting the thread each line was said on. */
class LinesAndThreads final : public juce::Logger
{
public:
    LinesAndThreads() { juce::Logger::setCurrentLogger (this); }
    ~LinesAndThreads() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& line) override
    {
        const std::lock_guard<std::mutex> held (lock);
        said.emplace_back (line, std::this_thread::get_id());
    }

    /** The threads the lines that contain text were said on. */
    std::vector<std::thread::id> threadsOf (const juce::String& text)
    {
        const std::lock_guard<std::mutex> held (lock);
        std::vector<std::thread::id> threads;
        for (const auto& [line, thread] : said)
            if (line.contains (text))
                threads.push_back (thread);
        return threads;
    }

private:
    std::mutex lock;
    std::vector<std::pair<juce::String, std::thread::id>> said;
};

/** Lets the message loop tell what a wait with a bound left to it (listening
    beside a lock taken) before a later start looks for the copy: one that
    looks while the copy moves its socket may find neither. */
void letTheLoopTellWhatWaits()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (testhelpers::scaledMs (100));
}
} // namespace

// A save that comes back while an end waits for it has the folder taken by the
// settings writer's own thread, off the message thread, and what that take
// brings is told on the message thread all the same: another copy that took
// the folder, or the lock taken, beside which the copy then listens for later
// starts.
TEST (SettingsFolderKeeper, WhatATakeForAnEndBringsIsToldOnTheMessageThread)
{
    for (const bool anotherCopyTookIt : { false, true })
    {
        SCOPED_TRACE (anotherCopyTookIt ? "another copy took the folder" : "nobody else started");
        const ScopedName name;
        SingleInstance running (name.name, name.settings);
        ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
        int shown = 0;
        ASSERT_TRUE (running.listen ([&shown] { ++shown; }).wasOk());
        std::vector<std::thread::id> toldOn;
        running.onLostSettingsFolder = [&toldOn] (int) { toldOn.push_back (std::this_thread::get_id()); };
        running.keepSettingsFolder (false);

        ASSERT_TRUE (running.lockFile().deleteFile());
        std::optional<CopyHoldingTheFolder> other;
        if (anotherCopyTookIt)
        {
            other.emplace (name);
            ASSERT_TRUE (other->took);
        }

        std::vector<juce::Result> told;
        const auto file = name.settings.getChildFile ("test.settings");
        LinesAndThreads log;
        cmn::SettingsWriter::post ({ file.getFullPathName(), "The test values", file,
                                     [] (std::atomic<bool>&) -> std::optional<juce::Result> { return cmn::SettingsFolderGuard::open().result; } },
                                   [&told] (const juce::Result& result) { told.push_back (result); });
        EXPECT_TRUE (cmn::SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));

        // The lock taken says so in the log, on the thread that took it.
        const auto tookOn = log.threadsOf ("From now on this copy saves its settings in");
        EXPECT_EQ (tookOn.size(), anotherCopyTookIt ? 0u : 1u);
        for (const auto& thread : tookOn)
            EXPECT_NE (thread, std::this_thread::get_id()) << "the folder was taken on the message thread";

        ASSERT_EQ (told.size(), 1u);
        EXPECT_EQ (told.front().failed(), anotherCopyTookIt) << told.front().getErrorMessage();
        EXPECT_EQ (toldOn, anotherCopyTookIt ? std::vector<std::thread::id> { std::this_thread::get_id() } : std::vector<std::thread::id>());
        if (! anotherCopyTookIt)
        {
            letTheLoopTellWhatWaits();
            const auto later = startAnotherCopy (name, testhelpers::scaledMs (10000));
            ASSERT_TRUE (later.ended);
            EXPECT_EQ (later.outcome, SingleInstance::Outcome::handedOver) << "the copy does not listen beside the lock it took";
            EXPECT_EQ (shown, 1);
        }
    }
}

// A take of a replaced folder lets the old lock go by closing it, which on a
// network home waits for the server (for ever, where it went away): nothing
// that a fork takes is held across that close, so another thread's fork and a
// writer's open of the folder go on meanwhile.
TEST (SettingsFolderKeeper, TheOldLocksCloseHoldsUpNoForkNorWriter)
{
    const ScopedName name;
    SingleInstance running (name.name, name.settings);
    ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
    running.keepSettingsFolder (false);
    // Moved aside and made anew: the next open on the message thread takes the new folder's lock.
    const auto aside = name.settings.getSiblingFile ("Corvane_aside");
    const auto oldLock = aside.getChildFile (running.lockFile().getFileName());
    ASSERT_TRUE (name.settings.moveFileTo (aside));
    ASSERT_EQ (::mkdir (name.settings.getFullPathName().toRawUTF8(), 0700), 0);

    constexpr int closeMs = 2000;
    const testhelpers::SlowedFile slowed (oldLock, testhelpers::SlowedFile::Call::close, closeMs);
    std::chrono::steady_clock::duration forkTook {}, openTook {};
    auto forked = false;
    std::thread other ([&]
    {
        if (! slowed.waitForACall (testhelpers::scaledMs (5000)))
            return;

        auto began = std::chrono::steady_clock::now();
        const auto child = ::fork();
        if (child == 0)
            ::_exit (0);
        forkTook = std::chrono::steady_clock::now() - began;
        forked = child > 0 && ::waitpid (child, nullptr, 0) == child;

        began = std::chrono::steady_clock::now();
        cmn::SettingsFolderGuard::open();
        openTook = std::chrono::steady_clock::now() - began;
    });

    const auto began = std::chrono::steady_clock::now();
    const auto taken = cmn::SettingsFolderGuard::open().result;
    const auto tookHere = std::chrono::steady_clock::now() - began;
    other.join();

    EXPECT_TRUE (taken.wasOk()) << taken.getErrorMessage();
    ASSERT_GE (tookHere, std::chrono::milliseconds (closeMs)) << "the old lock was not closed in the take";
    ASSERT_TRUE (forked);
    const auto bound = std::chrono::milliseconds (testhelpers::scaledMs (300));
    EXPECT_LT (forkTook, bound) << "a fork waited " << std::chrono::duration_cast<std::chrono::milliseconds> (forkTook).count() << " ms";
    EXPECT_LT (openTook, bound) << "a writer's open waited " << std::chrono::duration_cast<std::chrono::milliseconds> (openTook).count() << " ms";
}

// A wait with a bound (an end, write()) keeps it when the lock that a take for
// it brought is slow to write: listening beside that lock and writing this
// copy's state into it wait on the disk, and are left to the message loop
// after the bound; the taker wrote the last state into the lock already.
TEST (SettingsFolderKeeper, TheLockATakeBroughtIsListenedBesideAfterTheWaitsBound)
{
    for (const bool anEnd : { true, false })
    {
        SCOPED_TRACE (anEnd ? "an end's wait" : "write()");
        const ScopedName name;
        SingleInstance running (name.name, name.settings);
        ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
        int shown = 0;
        ASSERT_TRUE (running.listen ([&shown] { ++shown; }).wasOk());
        running.keepSettingsFolder (false);
        const auto lock = running.lockFile();
        ASSERT_TRUE (lock.deleteFile());

        const auto file = name.settings.getChildFile ("test.settings");
        const cmn::SettingsWriter::Save save { file.getFullPathName(), "The test values", file,
                                               [file] (std::atomic<bool>&) -> std::optional<juce::Result>
                                               {
                                                   const auto access = cmn::SettingsFolderGuard::open();
                                                   return access.result.failed() ? access.result
                                                                                 : cvb::writeFileAtomicallyAt (access.folder, file.getFileName(), juce::String ("saved"));
                                               } };
        const auto bound = testhelpers::scaledMs (300);
        const auto slowMs = bound + 2000;
        std::chrono::steady_clock::duration took {};
        {
            // Only the message thread's writes: the taker's own is its share, which the bound does not wait for.
            const testhelpers::SlowedFile slowed (lock, testhelpers::SlowedFile::Call::pwrite, slowMs, true);
            const auto began = std::chrono::steady_clock::now();
            if (anEnd)
            {
                cmn::SettingsWriter::post (save, [] (const juce::Result&) {});
                cmn::SettingsWriter::finishWithin (bound);
            }
            else
            {
                cmn::SettingsWriter::write (save, bound);
            }
            took = std::chrono::steady_clock::now() - began;
        }

        EXPECT_LT (took, std::chrono::milliseconds (slowMs))
            << "the wait took " << std::chrono::duration_cast<std::chrono::milliseconds> (took).count() << " ms";
        EXPECT_TRUE (cmn::SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
        EXPECT_EQ (file.loadFileAsString(), "saved");

        // The loop listens beside the lock taken.
        letTheLoopTellWhatWaits();
        const auto later = startAnotherCopy (name, testhelpers::scaledMs (10000));
        ASSERT_TRUE (later.ended);
        EXPECT_EQ (later.outcome, SingleInstance::Outcome::handedOver) << "the copy does not listen beside the lock it took";
        EXPECT_EQ (shown, 1);
    }
}

// The look just before a save puts its file in place says when it could not
// look (the folder written in no longer open, no descriptor to be had): the
// save fails as any other write does, and is not taken for one whose folder
// was removed or replaced, which would have it taken again and tried anew. A
// folder held that the system calls gone (a network home's server removed it,
// a FUSE server says its device went) is taken for one removed, in that
// look and in the keeper's look for a writer: the save is handed back, and
// lands in the folder at the path.
TEST (SettingsFolderKeeper, ALookBeforeTheRenameThatFailsIsToldAsWhatItIs)
{
    enum class Look { closed, noDescriptorLeft, goneAndReplaced };
    struct Case
    {
        const char* what;
        bool keeper;
        Look look;
        int error;          // what a look at the held folder gives, where it is gone
        const char* reason; // none where the save is handed back
    };
    const Case cases[] = {
        { "the folder written in no longer open", false, Look::closed, 0, "Bad file descriptor" },
        { "no descriptor left, without a keeper", false, Look::noDescriptorLeft, 0, "Too many open files" },
        { "no descriptor left, with a keeper", true, Look::noDescriptorLeft, 0, "Too many open files" },
        { "replaced, the held folder stale on a network home, without a keeper", false, Look::goneAndReplaced, ESTALE, nullptr },
        { "replaced, the held folder stale on a network home, with a keeper", true, Look::goneAndReplaced, ESTALE, nullptr },
        { "replaced, the held folder's FUSE server answering that its device went, with a keeper", true, Look::goneAndReplaced, ENODEV, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ScopedName name;
        SingleInstance running (name.name, name.settings);
        ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
        if (c.keeper)
            running.keepSettingsFolder (false);

        // Without a keeper the guard looks at the folder in the home.
        const testhelpers::ScopedEnvironmentVariable home ("HOME", name.root.getFullPathName());
        auto access = cmn::SettingsFolderGuard::open();
        ASSERT_TRUE (access.result.wasOk()) << access.result.getErrorMessage();

        juce::Result looked = juce::Result::ok(), writersLook = juce::Result::ok();
        if (c.look == Look::closed)
        {
            access.folder.close();
            looked = cmn::SettingsFolderGuard::confirmStillHeld (access.folder);
        }
        else if (c.look == Look::noDescriptorLeft)
        {
            // The lowest number free is the first past the limit.
            const auto lowestFree = ::dup (0);
            ::close (lowestFree);
            const testhelpers::ScopedResourceLimit none (RLIMIT_NOFILE, (rlim_t) lowestFree);
            ASSERT_TRUE (none.wasSet());
            looked = cmn::SettingsFolderGuard::confirmStillHeld (access.folder);
        }
        else
        {
            const auto folder = c.keeper ? name.settings : cmn::SettingsFolderGuard::getFolder();
            struct stat held {};
            ASSERT_EQ (access.folder.getInfo (held), 0);
            ASSERT_TRUE (folder.moveFileTo (folder.getSiblingFile ("moved aside")));
            ASSERT_TRUE (folder.createDirectory());
            const testhelpers::FailingLook gone (held, c.error);
            looked = cmn::SettingsFolderGuard::confirmStillHeld (access.folder);

            // The settings writer's own look, where the message thread is not.
            std::thread ([&] { writersLook = cmn::SettingsFolderGuard::open().result; }).join();
        }

        if (c.reason == nullptr)
        {
            EXPECT_TRUE (cmn::SettingsFolderGuard::needsMessageThread (looked)) << looked.getErrorMessage();
            if (c.keeper)
            {
                EXPECT_TRUE (cmn::SettingsFolderGuard::needsMessageThread (writersLook)) << writersLook.getErrorMessage();
            }
            continue;
        }

        EXPECT_TRUE (looked.failed());
        EXPECT_FALSE (cmn::SettingsFolderGuard::needsMessageThread (looked)) << "taken for a folder removed or replaced";
        EXPECT_TRUE (looked.getErrorMessage().contains ("could not make sure that the settings folder")) << looked.getErrorMessage();
        EXPECT_TRUE (looked.getErrorMessage().contains (c.reason)) << looked.getErrorMessage();
    }
}

namespace
{
/** The settings folder's path: the maker's folder in this test process's home. */
juce::File settingsPath()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Corvane");
}

/** What a run's writers made of a change each: the settings store's save, the
    properties file's, and the run's log. */
struct RunsWrites
{
    juce::Result settings = juce::Result::ok(), properties = juce::Result::ok();
    juce::File log;
};

/** Loads, changes and saves as a run does, then lets every writer go. */
RunsWrites writeAsARunDoes()
{
    RunsWrites written;
    auto store = cmn::SettingsFile::getInstance();
    store->getSettingsTree().setProperty ("marker", "changed", nullptr);
    store->saveSettings();
    written.settings = store->getLastSaveResult();

    cmn::StndlProperties properties;
    properties.open (cmn::StndlProperties::makeOptions ("Corvane-MudHowl"), settingsPath().getChildFile ("no_common"));
    properties.onWritten = [&written] (const juce::Result& result) { written.properties = result; };
    properties.getUserSettings()->setValue ("marker", "changed");
    properties.saveIfNeeded();

    cmn::PluginLogger logger (cmn::PluginLogger::getDefaultLogFolder().getFullPathName(), "Corvane-MudHowl_log_", ".log", 50, {});
    written.log = logger.getLogFile();
    return written;
}

/** Replaces the link at path by one to target in one step, as another user could. */
void pointLink (const juce::File& path, const juce::File& target)
{
    const auto next = path.getSiblingFile ("next-link");
    ::unlink (next.getFullPathName().toRawUTF8());
    ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), next.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::rename (next.getFullPathName().toRawUTF8(), path.getFullPathName().toRawUTF8()), 0);
}

/** Makes a folder with the mode given, whatever the umask, for owner (or the user). */
void makeFolder (const juce::File& folder, mode_t mode, uid_t owner = ::geteuid())
{
    ASSERT_EQ (::mkdir (folder.getFullPathName().toRawUTF8(), mode), 0) << folder.getFullPathName();
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), mode), 0);
    ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), owner, (gid_t) -1), 0);
}
} // namespace

// A copy writes only in a settings folder that is the user's own: the real
// folder (a link to it is followed) belongs to the user and nobody else may
// write in it. Another user's folder, one that others may write, and one that
// another user swapped in while the copy ran, through a link, receive nothing:
// no lock, no settings, no log. Each failed save says why, and the changes
// stay in memory. Another folder of the user's own swapped in is saved in from
// then on, as after a reset of the folder, and the run's log says so once.
TEST (SettingsFolderKeeper, OnlyAFolderOfTheUsersOwnIsWritten)
{
    const auto isRoot = ::geteuid() == 0;
    const auto scratch = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("folders");
    const auto own = scratch.getChildFile ("own"), foreign = scratch.getChildFile ("foreign"), ownToo = scratch.getChildFile ("own too");
    // As root, another user's folder; otherwise the user's own that others may write.
    const auto swappedIn = isRoot ? "it belongs to another user (uid 65534)" : "other users may write in it (mode 0777)";

    struct Row
    {
        const char* what;
        bool needsRoot;
        std::function<void()> before, whileRunning;
        juce::File refused; // empty when written, else the folder the path leads to at the save
        const char* told;
        juce::File movedTo {}; // the folder of the user's the path leads to instead, while running
    };
    const Row rows[] = {
        { "the user's own folder (0700)", false, [&] { ASSERT_NO_FATAL_FAILURE (makeFolder (settingsPath(), 0700)); }, [] {}, {}, "" },
        { "another user's folder (0777)", true, [&] { ASSERT_NO_FATAL_FAILURE (makeFolder (settingsPath(), 0777, nobody)); }, [] {},
          settingsPath(), "it belongs to another user (uid 65534)" },
        { "the user's folder, which others may write (0777)", false, [&] { ASSERT_NO_FATAL_FAILURE (makeFolder (settingsPath(), 0777)); },
          [] {}, settingsPath(), "other users may write in it (mode 0777)" },
        { "a link to the user's own folder", false,
          [&]
          {
              ASSERT_NO_FATAL_FAILURE (makeFolder (own, 0700));
              ASSERT_NO_FATAL_FAILURE (pointLink (settingsPath(), own));
          },
          [] {}, {}, "" },
        { "a link swapped while running", false,
          [&]
          {
              ASSERT_NO_FATAL_FAILURE (makeFolder (own, 0700));
              ASSERT_NO_FATAL_FAILURE (makeFolder (foreign, 0777, isRoot ? nobody : ::geteuid()));
              ASSERT_NO_FATAL_FAILURE (pointLink (settingsPath(), own));
          },
          [&] { ASSERT_NO_FATAL_FAILURE (pointLink (settingsPath(), foreign)); }, foreign, swappedIn },
        { "a link swapped to another folder of the user's own while running", false,
          [&]
          {
              ASSERT_NO_FATAL_FAILURE (makeFolder (own, 0700));
              ASSERT_NO_FATAL_FAILURE (makeFolder (ownToo, 0700));
              ASSERT_NO_FATAL_FAILURE (pointLink (settingsPath(), own));
          },
          [&] { ASSERT_NO_FATAL_FAILURE (pointLink (settingsPath(), ownToo)); }, {}, "", ownToo },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        if (row.needsRoot && ! isRoot)
        {
            std::cout << "[ SKIPPED  ] the row \"" << row.what << "\": only root can make a folder of another user's" << std::endl;
            continue;
        }

        ::unlink (settingsPath().getFullPathName().toRawUTF8());
        settingsPath().deleteRecursively();
        scratch.deleteRecursively();
        ASSERT_TRUE (scratch.createDirectory());
        ASSERT_TRUE (settingsPath().getParentDirectory().createDirectory());
        ASSERT_NO_FATAL_FAILURE (row.before());
        const auto refusedBefore = row.refused != juce::File() ? folderState (row.refused) : juce::StringArray();

        const ScopedName name;
        SingleInstance running (name.name, settingsPath());
        ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
        running.keepSettingsFolder (false);
        ASSERT_NO_FATAL_FAILURE (row.whileRunning());
        // What the folder the copy took at its start holds from here on.
        const auto ownBefore = folderState (own);

        testhelpers::LogCapture quiet;
        const auto written = writeAsARunDoes();

        if (row.refused == juce::File())
        {
            EXPECT_TRUE (written.settings.wasOk()) << written.settings.getErrorMessage();
            EXPECT_TRUE (written.properties.wasOk()) << written.properties.getErrorMessage();
            const auto real = settingsPath().getLinkedTarget();
            EXPECT_TRUE (real.getChildFile ("Corvane-MudHowl_plugin.config").loadFileAsString().contains ("changed"));
            EXPECT_TRUE (real.getChildFile ("Corvane-MudHowl.settings").loadFileAsString().contains ("changed"));
            EXPECT_TRUE (real.getChildFile (name.name + ".lock").existsAsFile());
            EXPECT_EQ (written.log.getParentDirectory(), settingsPath().getChildFile ("logs"));
            EXPECT_TRUE (written.log.existsAsFile());

            // The log of the run names the folder it saves in once, at the move.
            juce::StringArray told;
            for (const auto& line : quiet.lines)
                if (line.startsWith ("From now on this copy saves its settings in "))
                    told.add (line);
            if (row.movedTo == juce::File())
            {
                EXPECT_EQ (told.joinIntoString ("\n"), juce::String());
                continue;
            }
            EXPECT_EQ (told.joinIntoString ("\n"), "From now on this copy saves its settings in " + real.getFullPathName() + ", where "
                                                       + settingsPath().getFullPathName() + " leads now, and holds the lock there.");
            EXPECT_EQ (real, row.movedTo);
            EXPECT_EQ (folderState (own).joinIntoString ("\n"), ownBefore.joinIntoString ("\n"));
            continue;
        }

        for (const auto& result : { written.settings, written.properties })
        {
            EXPECT_TRUE (result.failed());
            EXPECT_TRUE (result.getErrorMessage().contains ("is not this user's own: " + juce::String (row.told)))
                << result.getErrorMessage();
        }
        EXPECT_EQ (written.log, juce::File());
        EXPECT_EQ (folderState (row.refused).joinIntoString ("\n"), refusedBefore.joinIntoString ("\n"));
        EXPECT_EQ (folderState (own).joinIntoString ("\n"), ownBefore.joinIntoString ("\n"));
    }

    ::unlink (settingsPath().getFullPathName().toRawUTF8());
    settingsPath().deleteRecursively();
    scratch.deleteRecursively();
}

// The lock of a settings folder that could not be written at the start lies in
// the runtime folder. Made writable while the copy runs, the folder receives
// the save that the settings store makes as it goes at the end of the process,
// after the application and its lock's owner are gone: that save takes the
// folder's lock, as any save does, and is written.
TEST (SettingsFolderKeeper, ASaveAtTheEndOfTheProcessTakesTheFoldersLockAsAnySaveDoes)
{
    const ScopedName name;
    // Root writes into a read-only folder: the copy runs as another user then.
    const auto user = ::geteuid() == 0 ? nobody : ::geteuid();
    const auto folder = settingsPath();
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    for (const auto& f : { folder.getParentDirectory(), folder, name.root, name.runtime })
        ASSERT_EQ (::chown (f.getFullPathName().toRawUTF8(), user, user), 0);
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);

    const auto result = testhelpers::runInForkedChild ([&]
    {
        if (::geteuid() != user)
            becomeUser (user);
        testhelpers::LogCapture quiet;
        auto instance = std::make_unique<SingleInstance> (name.name, folder);
        if (instance->claim (0) != SingleInstance::Outcome::first || instance->lockFile().getParentDirectory() != name.runtime)
            ::_exit (3);
        instance->keepSettingsFolder();

        auto store = cmn::SettingsFile::getInstance();
        store->getSettingsTree().setProperty ("marker", "at the end", nullptr);
        store->saveSettings();
        if (store->getLastSaveResult().wasOk())
            ::_exit (4);

        // The folder made writable; then the application goes, and the store after it.
        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
        instance.reset();
        store.reset();
        ::_exit (folder.getChildFile ("Corvane-MudHowl_plugin.config").loadFileAsString().contains ("at the end")
                         && folder.getChildFile (name.name + ".lock").existsAsFile()
                     ? 0
                     : 5);
    }, testhelpers::scaledMs (20000));

    ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    folder.deleteRecursively();
    (void) ::chown (folder.getParentDirectory().getFullPathName().toRawUTF8(), ::geteuid(), ::getegid());
    ASSERT_TRUE (result.finished);
    EXPECT_EQ (result.exitCode, 0);
}
