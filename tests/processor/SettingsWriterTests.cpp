// The settings files' writer thread: the message thread hands saves over and
// never waits on the disk; an end waits for them only as long as its bound, and
// can say what was not saved.

#include "ForkedChild.h"
#include "TestHelpers.h"
#include "processor/SettingsFilesSeen.h"
#include "processor/SettingsFolderGuard.h"
#include "processor/SettingsWriter.h"
#include "processor/SettingsWrites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

using cmn::SettingsWriter;
using cmn::SettingsWrites;

namespace
{
/** A gate that saves wait at until it opens: a disk that hangs, until the test lets it go. */
struct Gate
{
    void open()
    {
        const std::lock_guard<std::mutex> held (lock);
        isOpen = true;
        changed.notify_all();
    }

    void waitUntilOpen()
    {
        std::unique_lock<std::mutex> held (lock);
        entered = true;
        changed.notify_all();
        changed.wait (held, [this] { return isOpen; });
    }

    bool waitUntilEntered (int ms)
    {
        std::unique_lock<std::mutex> held (lock);
        return changed.wait_for (held, std::chrono::milliseconds (testhelpers::scaledMs (ms)), [this] { return entered; });
    }

    std::mutex lock;
    std::condition_variable changed;
    bool isOpen = false, entered = false;
};

/** What saves did, in order, and on which thread. */
struct Record
{
    void add (const juce::String& what)
    {
        const std::lock_guard<std::mutex> held (lock);
        done.add (what);
        threads.push_back (std::this_thread::get_id());
    }

    juce::String text()
    {
        const std::lock_guard<std::mutex> held (lock);
        return done.joinIntoString (",");
    }

    std::mutex lock;
    juce::StringArray done;
    std::vector<std::thread::id> threads;
};

/** Where the save of key writes: a folder of the test process's own, which
    only the tests that look at the files make. */
juce::File fileOf (const juce::String& key)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile ("settings_writer_tests_" + juce::String (::getpid()))
        .getChildFile (key + ".settings");
}

SettingsWriter::Save saveOf (const juce::String& key, const juce::String& value, Record& record, Gate* gate = nullptr,
                             bool replaceFirst = false, bool fileMayExist = true)
{
    return { key, "The " + key + " values", fileOf (key),
             [&record, value, gate, replaceFirst] (std::atomic<bool>& replaced) -> std::optional<juce::Result>
             {
                 if (replaceFirst)
                     replaced = true;
                 if (gate != nullptr)
                     gate->waitUntilOpen();
                 record.add (value);
                 return juce::Result::ok();
             },
             fileMayExist };
}

/** The settings folder's keeper after the folder changed under the copy: any
    thread but the message thread is refused (the folder's lock must be taken
    again), until the message thread has taken it. */
struct FolderToTakeAgain final : cmn::SettingsFolderGuard::Keeper
{
    FolderToTakeAgain() { cmn::SettingsFolderGuard::setKeeper (this); }
    ~FolderToTakeAgain() override { cmn::SettingsFolderGuard::setKeeper (nullptr); }

    juce::File getFolder() const override { return fileOf ("any").getParentDirectory(); }

    juce::Result confirmHold (cvb::OpenFolder& folder, bool mayTakeLock) override
    {
        // A look, or a take, of the folder that waits on a disk that hangs.
        if (auto* hanging = (mayTakeLock ? hangingTakes : hangingLooks).load(); hanging != nullptr)
            hanging->waitUntilOpen();

        if ((! taken || changesEachTime) && ! mayTakeLock)
        {
            ++refusals;
            return cmn::SettingsFolderGuard::refuseOffTheMessageThread();
        }

        taken = true;
        folder.open (getFolder());
        return juce::Result::ok();
    }

    bool waitForRefusals (int count)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (testhelpers::scaledMs (5000));
        while (refusals.load() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return refusals.load() >= count;
    }

    std::atomic<bool> taken { false };
    std::atomic<int> refusals { 0 };
    std::atomic<Gate*> hangingLooks { nullptr }, hangingTakes { nullptr };
    bool changesEachTime = false; // the folder replaced again after each take
};

/** A save of the settings folder: written only through the folder the guard
    hands out, and refused as the guard refuses; waits at the gate, or takes
    its time, once the folder was handed out. */
SettingsWriter::Save folderSaveOf (const juce::String& key, const juce::String& value, Record& record, Gate* gate = nullptr,
                                   int takesMs = 0)
{
    return { key, "The " + key + " values", fileOf (key),
             [&record, value, gate, takesMs] (std::atomic<bool>&) -> std::optional<juce::Result>
             {
                 if (const auto access = cmn::SettingsFolderGuard::open(); access.result.failed())
                     return access.result;
                 if (gate != nullptr)
                     gate->waitUntilOpen();
                 std::this_thread::sleep_for (std::chrono::milliseconds (takesMs));
                 record.add (value);
                 return juce::Result::ok();
             } };
}

/** The keeper of a copy that took the folder at its path once: it hands that
    folder out wherever it lies now, as a copy does until it looks again. */
struct HeldFolder final : cmn::SettingsFolderGuard::Keeper
{
    explicit HeldFolder (const juce::File& path) : folder (path)
    {
        held.open (path);
        cmn::SettingsFolderGuard::setKeeper (this);
    }

    ~HeldFolder() override { cmn::SettingsFolderGuard::setKeeper (nullptr); }

    juce::File getFolder() const override { return folder; }

    juce::Result confirmHold (cvb::OpenFolder& handedOut, bool) override
    {
        handedOut = held.duplicate();
        return juce::Result::ok();
    }

    const juce::File folder;
    cvb::OpenFolder held;
};

/** Opens the gate from another thread after ms, whatever the test's own thread is held in. */
struct OpensLater
{
    OpensLater (Gate& gate, int ms) : opener ([&gate, ms] { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); gate.open(); }) {}
    ~OpensLater() { opener.join(); }
    std::thread opener;
};
} // namespace

// Saves handed over are written one at a time, in the order handed over, on a
// thread of their own; a newer save of a file replaces one that still waits,
// and only the saves that wrote are told, on the thread that takes the results.
TEST (SettingsWriter, SavesAreWrittenInTheOrderHandedOverOffTheCallersThread)
{
    Gate gate;
    Record written, told;
    const auto tell = [&told] (const juce::String& what) { return [&told, what] (const juce::Result&) { told.add (what); }; };

    SettingsWriter::post (saveOf ("gate", "gate", written, &gate), tell ("gate"));
    ASSERT_TRUE (gate.waitUntilEntered (5000));
    SettingsWriter::post (saveOf ("a", "a1", written), tell ("a1"));
    SettingsWriter::post (saveOf ("b", "b1", written), tell ("b1"));
    SettingsWriter::post (saveOf ("a", "a2", written), tell ("a2"));
    gate.open();

    ASSERT_TRUE (SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
    EXPECT_EQ (written.text(), "gate,a2,b1");
    EXPECT_EQ (told.text(), "gate,a2,b1");
    for (const auto thread : written.threads)
        EXPECT_NE (thread, std::this_thread::get_id());
    for (const auto thread : told.threads)
        EXPECT_EQ (thread, std::this_thread::get_id());
    EXPECT_EQ (SettingsWriter::describeUnfinished(), "");

    // A save whose caller needs the result waits for those handed over before.
    Record later;
    SettingsWriter::post (saveOf ("c", "c1", later), nullptr);
    const auto result = SettingsWriter::write (saveOf ("d", "d1", later));
    ASSERT_TRUE (result.has_value());
    EXPECT_TRUE (result->wasOk());
    EXPECT_EQ (later.text(), "c1,d1");

    // An end whose bound has run out still tells what ended by then, and
    // counts it as ended.
    bool toldAtTheEnd = false;
    SettingsWriter::post (saveOf ("e", "e1", later), [&toldAtTheEnd] (const juce::Result&) { toldAtTheEnd = true; });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (testhelpers::scaledMs (5000));
    while ((later.text() != "c1,d1,e1" || SettingsWriter::describeUnfinished().isNotEmpty()) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (SettingsWriter::finishWithin (0));
    EXPECT_TRUE (toldAtTheEnd);
}

// A save that hangs on its disk holds nobody up: the message thread goes on
// (its timers fire), and an end waits for the writer only as long as it
// chooses, then learns what was not saved: a file whose write had not replaced
// it yet keeps what it held, one already in place is said to be saved.
TEST (SettingsWriter, ASaveThatHangsHoldsUpNeitherTheMessageThreadNorAnEndPastItsBound)
{
    struct Case
    {
        const char* what;
        bool replacedBeforeTheHang, laterOfTheSameFile, fileExists;
        const char* told; // of the file, which the test puts in for FILE
    };
    const Case cases[] = {
        { "hangs before its file is in place", false, true, true, "The settings values: not saved to FILE, which keeps what it held before. " },
        { "hangs before a file that did not exist is made", false, false, false, "The settings values: not saved, and FILE was not made. " },
        { "hangs after its file is in place", true, false, true, "The settings values: saved to FILE, but the disk had not yet confirmed the save. " },
        { "hangs after its file is in place, a later save behind", true, true, true,
          "The settings values: saved to FILE as they stood before the last changes, which were not saved; the disk had not yet "
          "confirmed the save. " },
    };

    const auto folder = fileOf ("settings").getParentDirectory();
    ASSERT_TRUE (folder.createDirectory());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
            ASSERT_TRUE (file.deleteFile());
        for (const auto* key : { "properties", "elsewhere" })
            ASSERT_TRUE (fileOf (key).create());
        if (c.fileExists)
            ASSERT_TRUE (fileOf ("settings").create());

        Gate disk;
        Record written;

        // A save of a folder that must be taken again comes back to the
        // message thread, which takes it while the hung save holds the
        // writers' turn: neither a timer nor an end may wait for that save.
        FolderToTakeAgain settingsFolder;
        SettingsWriter::post (folderSaveOf ("elsewhere", "handed back", written), [] (const juce::Result&) {});
        ASSERT_TRUE (settingsFolder.waitForRefusals (1));

        SettingsWriter::post (saveOf ("settings", "hung", written, &disk, c.replacedBeforeTheHang, c.fileExists), nullptr);
        ASSERT_TRUE (disk.waitUntilEntered (5000));
        SettingsWriter::post (saveOf ("properties", "behind", written), nullptr);
        if (c.laterOfTheSameFile)
            SettingsWriter::post (saveOf ("settings", "later", written), nullptr);

        bool fired = false;
        juce::Timer::callAfterDelay (10, [&fired] { fired = true; });
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&fired] { return fired; }, 5000));
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return settingsFolder.taken.load(); }, 5000));

        const auto began = std::chrono::steady_clock::now();
        EXPECT_FALSE (SettingsWriter::finishWithin (200));
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_GE (took, std::chrono::milliseconds (200));
        EXPECT_LT (took, std::chrono::milliseconds (testhelpers::scaledMs (2000)));
        EXPECT_EQ (SettingsWriter::describeUnfinished(),
                   juce::String (c.told).replace ("FILE", fileOf ("settings").getFullPathName())
                       + "The properties values: not saved to " + fileOf ("properties").getFullPathName()
                       + ", which keeps what it held before. The elsewhere values: not saved to " + fileOf ("elsewhere").getFullPathName()
                       + ", which keeps what it held before.");

        disk.open();
        ASSERT_TRUE (SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
        EXPECT_EQ (written.text(), c.laterOfTheSameFile ? "hung,behind,later,handed back" : "hung,behind,handed back");
    }
    folder.deleteRecursively();
}

// A save refused on the writer's thread, where the folder must be taken again,
// comes back to the message thread and is written there once more: only while
// it is still the newest save of its file. It never lands after, nor instead
// of, a newer one; an end waits for it as for any save, and neither an end
// nor the message thread waits for a save under way while it comes back.
TEST (SettingsWriter, ASaveHandedBackNeverLandsOverANewerOneAndHoldsNobodyUp)
{
    struct Case
    {
        const char* what;
        std::function<void (FolderToTakeAgain&, Record&, Record&)> run;
        const char* written;
        const char* told;
    };
    const auto tell = [] (Record& told, const juce::String& what) { return [&told, what] (const juce::Result& r) { told.add (what + (r.wasOk() ? "" : " failed")); }; };
    const auto passMessages = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    // A save of the folder refused, to come back to the message thread, beside another file's save that hangs.
    const auto handedBackBesideAHang = [&] (FolderToTakeAgain& folder, Record& written, Record& told, Gate& disk)
    {
        SettingsWriter::post (folderSaveOf ("file", "handed back", written), tell (told, "handed back"));
        ASSERT_TRUE (folder.waitForRefusals (1));
        SettingsWriter::post (saveOf ("other", "hung", written, &disk), tell (told, "hung"));
        ASSERT_TRUE (disk.waitUntilEntered (5000));
    };

    // Runs bounded while the message thread's take of the folder hangs for
    // 3 s, which it must return long before; then lets the take end.
    const auto whileTheTakeHangs = [] (FolderToTakeAgain& folder, const std::function<void()>& bounded)
    {
        Gate disk;
        folder.hangingTakes = &disk;
        {
            const OpensLater late (disk, testhelpers::scaledMs (3000));
            const auto began = std::chrono::steady_clock::now();
            bounded();
            EXPECT_LT (std::chrono::steady_clock::now() - began, std::chrono::milliseconds (testhelpers::scaledMs (1500)));
            EXPECT_TRUE (disk.waitUntilEntered (5000)) << "nobody took the folder for the save that came back";
        }
        EXPECT_TRUE (SettingsWriter::finishWithin (testhelpers::scaledMs (10000)));
        folder.hangingTakes = nullptr;
    };

    const Case cases[] = {
        { "two refused saves of one file",
          [&] (FolderToTakeAgain& folder, Record& written, Record& told)
          {
              SettingsWriter::post (folderSaveOf ("file", "older", written), tell (told, "older"));
              ASSERT_TRUE (folder.waitForRefusals (1));
              SettingsWriter::post (folderSaveOf ("file", "newer", written), tell (told, "newer"));
              ASSERT_TRUE (folder.waitForRefusals (2));
              EXPECT_TRUE (SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
          },
          "newer", "newer" },
        { "an older refused save comes back while a newer one is being written",
          [&] (FolderToTakeAgain& folder, Record& written, Record& told)
          {
              SettingsWriter::post (folderSaveOf ("file", "older", written), tell (told, "older"));
              ASSERT_TRUE (folder.waitForRefusals (1));
              // The message thread took the folder for a save of its own meanwhile.
              EXPECT_TRUE (cmn::SettingsFolderGuard::open().result.wasOk());
              Gate disk;
              SettingsWriter::post (folderSaveOf ("file", "newer", written, &disk), tell (told, "newer"));
              ASSERT_TRUE (disk.waitUntilEntered (5000));
              passMessages (50);
              disk.open();
              EXPECT_TRUE (SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
          },
          "newer", "newer" },
        { "an end while a handed-back save is being written",
          [&] (FolderToTakeAgain& folder, Record&, Record&)
          {
              // Rounds, since the writer takes the save back at a moment of its own.
              for (int round = 0; round < 10; ++round)
              {
                  SCOPED_TRACE (round);
                  Record taken, heard;
                  folder.taken = false;
                  folder.refusals = 0;
                  SettingsWriter::post (folderSaveOf ("file", "taken back", taken, nullptr, 20), tell (heard, "back"));
                  ASSERT_TRUE (folder.waitForRefusals (1));
                  ASSERT_TRUE (SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
                  EXPECT_EQ (taken.text(), "taken back") << "the end said all ended before the save was written";
                  EXPECT_EQ (heard.text(), "back");
              }
          },
          "", "" },
        { "an end's bound while another file's save hangs",
          [&] (FolderToTakeAgain& folder, Record& written, Record& told)
          {
              Gate disk;
              handedBackBesideAHang (folder, written, told, disk);

              const OpensLater late (disk, testhelpers::scaledMs (3000));
              const auto began = std::chrono::steady_clock::now();
              EXPECT_FALSE (SettingsWriter::finishWithin (200));
              EXPECT_LT (std::chrono::steady_clock::now() - began, std::chrono::milliseconds (testhelpers::scaledMs (1500)));
              EXPECT_TRUE (folder.taken) << "the end took the folder for the save that came back";
              EXPECT_TRUE (SettingsWriter::finishWithin (testhelpers::scaledMs (10000)));
          },
          "hung,handed back", "hung,handed back" },
        { "an end's bound while the next save's look at the folder hangs",
          [&] (FolderToTakeAgain& folder, Record& written, Record& told)
          {
              SettingsWriter::post (folderSaveOf ("file", "handed back", written), tell (told, "handed back"));
              ASSERT_TRUE (folder.waitForRefusals (1));
              Gate disk;
              folder.hangingLooks = &disk;
              SettingsWriter::post (folderSaveOf ("other", "looked", written), tell (told, "looked"));
              ASSERT_TRUE (disk.waitUntilEntered (5000));

              const OpensLater late (disk, testhelpers::scaledMs (3000));
              const auto began = std::chrono::steady_clock::now();
              EXPECT_FALSE (SettingsWriter::finishWithin (300));
              EXPECT_LT (std::chrono::steady_clock::now() - began, std::chrono::milliseconds (testhelpers::scaledMs (1500)));
              EXPECT_EQ (SettingsWriter::describeUnfinished(),
                         "The other values: not saved, and " + fileOf ("other").getFullPathName() + " was not made. "
                         "The file values: not saved, and " + fileOf ("file").getFullPathName() + " was not made.");
              folder.hangingLooks = nullptr;
              EXPECT_TRUE (SettingsWriter::finishWithin (testhelpers::scaledMs (10000)));
          },
          "looked,handed back", "looked,handed back" },
        { "an end's bound while the message thread's take hangs",
          [&] (FolderToTakeAgain& folder, Record& written, Record& told)
          {
              SettingsWriter::post (folderSaveOf ("file", "handed back", written), tell (told, "handed back"));
              ASSERT_TRUE (folder.waitForRefusals (1));
              whileTheTakeHangs (folder, [&]
              {
                  EXPECT_FALSE (SettingsWriter::finishWithin (300));
                  EXPECT_EQ (SettingsWriter::describeUnfinished(), "The file values: not saved, and " + fileOf ("file").getFullPathName() + " was not made.")
                      << "a save whose folder was being taken went unnamed";
              });
          },
          "handed back", "handed back" },
        { "write()'s bound while the message thread's take hangs",
          [&] (FolderToTakeAgain& folder, Record& written, Record&)
          {
              std::optional<juce::Result> waited;
              whileTheTakeHangs (folder, [&] { waited = SettingsWriter::write (folderSaveOf ("file", "waited for", written), 300); });
              ASSERT_TRUE (waited.has_value());
              EXPECT_EQ (waited->getErrorMessage(), "the disk did not finish the save in time, and it goes on without waiting for it");
          },
          "waited for", "" },
        { "a waited-for save refused after its wait ran out",
          [&] (FolderToTakeAgain& folder, Record& written, Record&)
          {
              Gate disk;
              SettingsWriter::post (saveOf ("other", "hung", written, &disk), nullptr);
              ASSERT_TRUE (disk.waitUntilEntered (5000));
              const auto waited = SettingsWriter::write (folderSaveOf ("file", "waited for", written), 100);
              ASSERT_TRUE (waited.has_value());
              EXPECT_TRUE (waited->failed());

              disk.open();
              ASSERT_TRUE (folder.waitForRefusals (1));
              EXPECT_EQ (SettingsWriter::describeUnfinished(),
                         "The file values: not saved, and " + fileOf ("file").getFullPathName() + " was not made.")
                  << "a save nobody waits for any more came back, and is neither written nor named";
              EXPECT_TRUE (SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
          },
          "hung,waited for", "" },
        { "a timer on the message thread while a save comes back beside one that hangs",
          [&] (FolderToTakeAgain& folder, Record& written, Record& told)
          {
              Gate disk;
              handedBackBesideAHang (folder, written, told, disk);

              const OpensLater late (disk, testhelpers::scaledMs (3000));
              const auto began = std::chrono::steady_clock::now();
              bool fired = false;
              juce::Timer::callAfterDelay (10, [&fired] { fired = true; });
              EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return fired && folder.taken.load(); }, 5000));
              EXPECT_LT (std::chrono::steady_clock::now() - began, std::chrono::milliseconds (testhelpers::scaledMs (1500)));
              EXPECT_TRUE (SettingsWriter::finishWithin (testhelpers::scaledMs (10000)));
          },
          "hung,handed back", "hung,handed back" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Record written, told;
        {
            FolderToTakeAgain folder;
            c.run (folder, written, told);
        }
        EXPECT_EQ (written.text(), c.written);
        EXPECT_EQ (told.text(), c.told);
        EXPECT_EQ (SettingsWriter::describeUnfinished(), "");
    }
}

// What is said of a file that a save did not write is true of the file at the
// path it names: the folder the save was handed, moved aside or removed while
// the save hung, is named where it lies now, for the save under way and for
// the later save of another file, which was handed that folder before.
TEST (SettingsWriter, AnUnfinishedSaveNamesItsFileWhereItLies)
{
    const auto folder = fileOf ("any").getParentDirectory();
    const auto aside = folder.getSiblingFile (folder.getFileName() + "_aside");
    const auto keeps = [] (const juce::File& in, const char* key)
    {
        return juce::String ("The ") + key + " values: not saved to " + in.getChildFile (juce::String (key) + ".settings").getFullPathName()
             + ", which keeps what it held before";
    };
    const auto removed = [&] (const char* key)
    {
        return juce::String ("The ") + key + " values: not saved, and the folder it lay in, " + folder.getFullPathName() + ", was removed";
    };

    struct Case
    {
        const char* what;
        std::function<void()> change;
        juce::String told;
        juce::File keptIn; // where the files said to keep what they held lie; none when none is
    };
    const Case cases[] = {
        { "the folder left where it is", [] {}, keeps (folder, "settings") + ". " + keeps (folder, "properties") + ".", folder },
        { "the folder moved aside and made anew", [&] { ASSERT_TRUE (folder.moveFileTo (aside)); ASSERT_TRUE (folder.createDirectory()); },
          keeps (aside, "settings") + ". " + keeps (aside, "properties") + ".", aside },
        { "the folder removed", [&] { ASSERT_TRUE (folder.deleteRecursively()); }, removed ("settings") + ". " + removed ("properties") + ".", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        folder.deleteRecursively();
        aside.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        for (const auto* key : { "settings", "properties" })
            ASSERT_TRUE (fileOf (key).replaceWithText ("before"));

        Record written;
        Gate disk;
        {
            HeldFolder keeper (folder);
            const auto first = SettingsWriter::write (folderSaveOf ("properties", "first", written));
            ASSERT_TRUE (first.has_value() && first->wasOk());
            SettingsWriter::post (folderSaveOf ("settings", "hung", written, &disk), nullptr);
            ASSERT_TRUE (disk.waitUntilEntered (5000));
            SettingsWriter::post (folderSaveOf ("properties", "behind", written), nullptr);

            c.change();
            EXPECT_EQ (SettingsWriter::describeUnfinished(), c.told);
            for (const auto* key : { "settings", "properties" })
            {
                if (c.keptIn != juce::File())
                {
                    EXPECT_EQ (c.keptIn.getChildFile (juce::String (key) + ".settings").loadFileAsString(), "before") << key;
                }
            }

            const auto seen = cmn::SettingsFilesSeen::lastSeen (fileOf ("settings"));
            ASSERT_TRUE (seen.has_value());
            EXPECT_EQ (seen->file, (c.keptIn != juce::File() ? c.keptIn : folder).getChildFile ("settings.settings"));
            EXPECT_EQ (seen->removedFolder, c.keptIn != juce::File() ? juce::File() : folder);

            disk.open();
            EXPECT_TRUE (SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
        }
        EXPECT_EQ (written.text(), "first,hung,behind");
    }
    folder.deleteRecursively();
    aside.deleteRecursively();
}

// A save whose folder is replaced again each time the message thread takes it
// for it is given up after a few takes, and told in words meant for the user:
// nothing of how the program shares its work among its threads.
TEST (SettingsWriter, ASaveWhoseFolderKeepsChangingIsToldInTheUsersWords)
{
    Record written;
    std::vector<juce::String> told;
    {
        FolderToTakeAgain folder;
        folder.changesEachTime = true;
        SettingsWriter::post (folderSaveOf ("file", "never", written), [&told] (const juce::Result& r) { told.push_back (r.getErrorMessage()); });
        ASSERT_TRUE (folder.waitForRefusals (1));
        EXPECT_TRUE (SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
        EXPECT_GT (folder.refusals.load(), 1);
    }

    EXPECT_EQ (written.text(), "");
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told.front(), "the settings folder was removed or replaced again each time the program took it for this save");
    EXPECT_EQ (SettingsWriter::describeUnfinished(), "");
}

// A thread that has the writers' turn already (the last save of a run that
// ends) writes at once on its own thread, where the writer thread would wait
// for it; the older save of its file that waited for that turn writes nothing.
TEST (SettingsWriter, AThreadWithTheTurnWritesItselfAndWhatWaitedOfItsFileGoes)
{
    Record written;
    {
        const SettingsWrites::Scope turn;
        SettingsWriter::post (saveOf ("file", "older", written), nullptr);
        SettingsWriter::post (saveOf ("other", "other file", written), nullptr);
        const auto result = SettingsWriter::write (saveOf ("file", "newer", written));
        ASSERT_TRUE (result.has_value());
        EXPECT_TRUE (result->wasOk());
    }

    ASSERT_TRUE (SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
    EXPECT_EQ (written.text(), "newer,other file");
    EXPECT_NE (written.threads.back(), std::this_thread::get_id());
    EXPECT_EQ (written.threads.front(), std::this_thread::get_id());
}

// Once the run ends without its message thread, the saves that wait for the
// writer write nothing and are told nothing; only the last save writes, on its
// own thread.
TEST (SettingsWriter, OnceSavesAreStoppedOnlyTheLastSaveWrites)
{
    const auto child = testhelpers::runInForkedChild ([]
    {
        Record written;
        const auto expect = [] (bool condition) { if (! condition) ::_exit (2); };

        {
            Gate gate;
            SettingsWriter::post (saveOf ("gate", "gate", written, &gate), nullptr);
            expect (gate.waitUntilEntered (5000));
            bool told = false;
            SettingsWriter::post (saveOf ("waiting", "waiting", written), [&told] (const juce::Result&) { told = true; });
            SettingsWrites::stopForEnd();
            gate.open();
            expect (SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
            expect (! told);
        }

        expect (! SettingsWriter::write (saveOf ("sync", "sync", written)).has_value());
        {
            const SettingsWrites::LastSave last (0);
            expect (last.isHeld());
            expect (SettingsWriter::write (saveOf ("last", "last", written)).has_value());
        }

        expect (written.text() == "gate,last");
        ::_exit (0);
    }, testhelpers::scaledMs (10000));

    ASSERT_TRUE (child.finished);
    EXPECT_EQ (child.exitCode, 0) << "2: a save wrote, or was told, against the rule";
}
