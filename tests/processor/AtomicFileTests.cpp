#include "processor/AtomicFile.h"

#include "NonRegularFiles.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
class AtomicFileTest : public ::testing::Test
{
protected:
    void SetUp() override { folder.deleteRecursively(); ASSERT_TRUE (folder.createDirectory().wasOk()); }
    void TearDown() override { folder.deleteRecursively(); }

    /** What lies beside the target besides the target itself. */
    juce::StringArray others() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            if (entry.getFile() != target)
                names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("atomic");
    juce::File target = folder.getChildFile ("target.settings");
};

/** A process that was killed in the middle of writeFileAtomically: it stops, for
    good, once the write has put limitBytes into its temporary file, until the
    test kills it. */
struct WriterStoppedMidWrite
{
    static constexpr rlim_t limitBytes = 64 * 1024;

    explicit WriterStoppedMidWrite (const juce::File& target)
    {
        pid = ::fork();

        if (pid == 0)
        {
            // Past the limit the system sends SIGXFSZ, whose handler never returns.
            const rlimit limit { limitBytes, limitBytes };
            ::setrlimit (RLIMIT_FSIZE, &limit);
            struct sigaction action {};
            action.sa_handler = [] (int) { for (;;) ::pause(); };
            ::sigaction (SIGXFSZ, &action, nullptr);
            const std::string bytes (4 * limitBytes, 'x');
            cvb::writeFileAtomically (target, bytes.data(), bytes.size());
            ::_exit (0);
        }
    }

    ~WriterStoppedMidWrite() { kill(); }

    void kill()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            pid = -1;
        }
    }

    pid_t pid = -1;
};

/** Its temporary file once it holds the given number of bytes, or none within the time. */
juce::File temporaryFileOf (const juce::File& target, juce::int64 size)
{
    juce::File found;
    testhelpers::runMessageLoopUntil ([&]
    {
        for (const auto& entry : juce::RangedDirectoryIterator (target.getParentDirectory(), false, "." + target.getFileName() + ".*"))
            if (entry.getFileSize() == size)
                found = entry.getFile();
        return found != juce::File();
    }, 5000);
    return found;
}
} // namespace

// Text past the limit is not written at all, for one reason whatever its size,
// and the file keeps what it held; text at the limit is written.
TEST_F (AtomicFileTest, TextPastTheLimitIsNotWritten)
{
    testhelpers::LogCapture log;
    ASSERT_TRUE (target.replaceWithText ("old"));
    const juce::String atTheLimit = juce::String::repeatedString ("a", 1000);

    const auto oneByteOver = cvb::writeFileAtomicallyWithinLimit (target, atTheLimit + "b", 1000);
    const auto farOver = cvb::writeFileAtomicallyWithinLimit (target, atTheLimit + atTheLimit, 1000);
    EXPECT_TRUE (oneByteOver.failed());
    EXPECT_EQ (oneByteOver.getErrorMessage(), "it would be larger than 1000 bytes, the most the program reads back");
    EXPECT_EQ (farOver.getErrorMessage(), oneByteOver.getErrorMessage());
    EXPECT_EQ (target.loadFileAsString(), "old");
    EXPECT_TRUE (others().isEmpty());
    EXPECT_TRUE (log.contains ("1001 bytes would be more than the 1000"));

    EXPECT_TRUE (cvb::writeFileAtomicallyWithinLimit (target, atTheLimit, 1000).wasOk());
    EXPECT_EQ (target.loadFileAsString(), atTheLimit);

    EXPECT_EQ (cvb::writeFileAtomicallyWithinLimit (target, atTheLimit, 999).getErrorMessage(),
               "it would be larger than 999 bytes, the most the program reads back");
    EXPECT_EQ (cvb::writeFileAtomicallyWithinLimit (target, juce::String::repeatedString ("a", 2 * 1024 * 1024 + 1), 2 * 1024 * 1024)
                   .getErrorMessage(),
               "it would be larger than 2 MiB, the most the program reads back");

    // A C string with a limit is text, never a buffer of that many bytes.
    EXPECT_TRUE (cvb::writeFileAtomicallyWithinLimit (target, "short", 1000).wasOk());
    EXPECT_EQ (target.loadFileAsString(), "short");
}

// A save killed before its rename leaves its temporary file: the next start
// removes it, but not while the writer lives, nor anything that is not a
// temporary file of this target.
TEST_F (AtomicFileTest, OnlyTheTemporaryFilesOfKilledSavesAreRemoved)
{
    testhelpers::LogCapture log;
    ASSERT_TRUE (target.replaceWithText ("old"));

    WriterStoppedMidWrite writer (target);
    const auto left = temporaryFileOf (target, (juce::int64) WriterStoppedMidWrite::limitBytes);
    ASSERT_NE (left, juce::File()) << "the writer never got under way";

    auto at = [this] (const char* name) { return folder.getChildFile (name); };
    // Not ours, ours and maybe being written (empty and young), or not a file.
    const juce::StringArray kept {
        ".target.settings.AB12",     ".target.settings.AB12cd9",  ".target.settings.AB-2cd",
        "target.settings.AB12cd",    ".other.settings.AB12cd",    ".target.settings.AB12cd.x",
        ".target.settings_bak.AB12cd", ".target.settings.folder", ".target.settings.linkTo",
        ".target.settings.fifo00",   ".target.settings.youngE",
    };
    for (const auto& name : kept)
        if (! name.endsWith ("folder") && ! name.endsWith ("linkTo") && ! name.endsWith ("fifo00"))
        {
            ASSERT_TRUE (at (name.toRawUTF8()).replaceWithText (name.endsWith ("youngE") ? "" : "bytes"));
        }
    ASSERT_TRUE (at (".target.settings.folder").createDirectory().wasOk());
    ASSERT_TRUE (target.createSymbolicLink (at (".target.settings.linkTo"), false));
    ASSERT_TRUE (testhelpers::make (testhelpers::NotARegularFile::fifo, at (".target.settings.fifo00")));

    // Of a killed save: one with bytes, and an empty one from before the lock,
    // once it is old enough.
    ASSERT_TRUE (at (".target.settings.Killed").replaceWithText ("half a save"));
    ASSERT_TRUE (at (".target.settings.emptyK").create().wasOk());
    ASSERT_TRUE (at (".target.settings.emptyK").setLastModificationTime (
        juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds (cvb::freshTemporaryFileMs + 1000)));

    EXPECT_EQ (cvb::removeStaleTemporaryFiles (target), 2);
    EXPECT_FALSE (at (".target.settings.Killed").exists());
    EXPECT_FALSE (at (".target.settings.emptyK").exists());
    EXPECT_TRUE (log.contains (at (".target.settings.Killed").getFullPathName()));
    EXPECT_TRUE (left.existsAsFile()) << "the writer still holds it";

    writer.kill();
    EXPECT_EQ (cvb::removeStaleTemporaryFiles (target), 1);
    EXPECT_FALSE (left.exists());

    auto expected = kept;
    expected.sort (false);
    EXPECT_EQ (others(), expected);
    EXPECT_EQ (target.loadFileAsString(), "old");
}
