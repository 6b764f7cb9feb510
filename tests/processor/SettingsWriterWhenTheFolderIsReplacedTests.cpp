// Saves whose settings folder was replaced under them: one refused on the
// writer's thread comes back to the message thread, never lands over a newer
// one, and what is said of a file it did not write is true where it lies.

#include "SettingsWriterFixture.h"
#include "processor/SettingsFilesSeen.h"
#include "processor/SettingsWrites.h"

#include <gtest/gtest.h>

using cmn::SettingsWriter;
using cmn::SettingsWrites;
using namespace settingswritertests;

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
// the save hung, is named where it lies now. The later save of another file,
// waiting behind it, has not begun: it is told of by the file at its path,
// never by what an earlier save of that file noted, and says only what is
// true of that file without a look.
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
    const auto behind = "The properties values: not saved to " + folder.getChildFile ("properties.settings").getFullPathName()
                      + ", which it had not begun to write.";
    const Case cases[] = {
        { "the folder left where it is", [] {}, keeps (folder, "settings") + ". " + behind, folder },
        { "the folder moved aside and made anew", [&] { ASSERT_TRUE (folder.moveFileTo (aside)); ASSERT_TRUE (folder.createDirectory()); },
          keeps (aside, "settings") + ". " + behind, aside },
        { "the folder removed", [&] { ASSERT_TRUE (folder.deleteRecursively()); }, removed ("settings") + ". " + behind, {} },
        { "the folder removed and made anew", [&] { ASSERT_TRUE (folder.deleteRecursively()); ASSERT_TRUE (folder.createDirectory()); },
          removed ("settings") + ". " + behind, {} },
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
            if (c.keptIn != juce::File())
            {
                EXPECT_EQ (c.keptIn.getChildFile ("settings.settings").loadFileAsString(), "before");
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
