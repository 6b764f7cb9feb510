// The settings files' writer thread: the message thread hands saves over and
// never waits on the disk; an end waits for them only as long as its bound, and
// can say what was not saved.

#include "ForkedChild.h"
#include "SettingsWriterFixture.h"
#include "processor/AtomicFile.h"
#include "processor/SettingsWrites.h"

#include <gtest/gtest.h>

using cmn::SettingsWriter;
using cmn::SettingsWrites;
using namespace settingswritertests;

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
        {
            ASSERT_TRUE (fileOf ("settings").create());
        }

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
                       + ", which it had not begun to write. The elsewhere values: not saved to " + fileOf ("elsewhere").getFullPathName()
                       + ", which keeps what it held before.");

        disk.open();
        ASSERT_TRUE (SettingsWriter::finishWithin (testhelpers::scaledMs (5000)));
        EXPECT_EQ (written.text(), c.laterOfTheSameFile ? "hung,behind,later,handed back" : "hung,behind,handed back");
    }
    folder.deleteRecursively();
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

// An end that gives the saves up says what became of each file only once none
// of them can put its file in place any more, so that it stays true however
// late the save goes on (a disk that answers seconds later, while the end's
// lines wait for a standard error nobody reads); of a file whose rename was
// already under way it says that the file holds either.
TEST (SettingsWriter, ASaveGivenUpAtAnEndPutsNoFileInPlaceOnceToldSo)
{
    struct Case
    {
        const char* what;
        bool renameUnderWay;
        const char* told; // of the file, which the test puts in for FILE
        const char* held;
    };
    const Case cases[] = {
        { "held before its rename", false, "The settings values: not saved to FILE, which keeps what it held before.", "before" },
        { "its rename under way", true, "The settings values: FILE was being put in place as the program ended: it holds the save, or what "
                                        "it held before.", "after" },
    };

    const auto file = fileOf ("settings");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("before"));

        const auto ended = testhelpers::runInForkedChildTelling ([&]
        {
            const HeldFolder folder (file.getParentDirectory());
            Gate disk;
            SettingsWriter::post ({ "settings", "The settings values", file, [&] (std::atomic<bool>& replaced) -> std::optional<juce::Result>
                                    {
                                        if (! c.renameUnderWay)
                                        {
                                            disk.waitUntilOpen();
                                            return cvb::writeFileAtomicallyAt (folder.held, file.getFileName(), juce::String ("after"));
                                        }

                                        // In a rename that the disk holds up.
                                        if (! SettingsWrites::beginRename())
                                            return juce::Result::fail ("refused");
                                        disk.waitUntilOpen();
                                        replaced = file.replaceWithText ("after");
                                        SettingsWrites::renameEnded (replaced);
                                        return juce::Result::ok();
                                    } },
                                  nullptr);
            if (! disk.waitUntilEntered (5000))
                return std::string ("the save did not begin");

            const auto told = SettingsWriter::giveUpUnfinished();
            disk.open();
            SettingsWriter::finishWithin (testhelpers::scaledMs (5000));
            return told.toStdString();
        }, testhelpers::scaledMs (10000));

        ASSERT_TRUE (ended.child.finished);
        EXPECT_EQ (ended.told, juce::String (c.told).replace ("FILE", file.getFullPathName()).toStdString());
        EXPECT_EQ (file.loadFileAsString().toStdString(), c.held);
    }
    file.getParentDirectory().deleteRecursively();
}
