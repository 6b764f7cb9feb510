#include "app/StndlProperties.h"

#include "NonRegularFiles.h"
#include "ScopedLimits.h"
#include "TestHelpers.h"
#include "processor/PluginLogger.h"
#include "processor/RegularFile.h"
#include "processor/SettingsFile.h"
#include "processor/SettingsFolderGuard.h"
#include "processor/XmlText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cmn::StndlProperties;

namespace
{
juce::String deepElement (int depth)
{
    return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
}

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** True when the sets hold the same keys with the same values, letter case included. */
::testing::AssertionResult sameValues (const juce::StringPairArray& ours, const juce::StringPairArray& expected)
{
    if (ours.size() != expected.size())
        return ::testing::AssertionFailure() << ours.size() << " values instead of " << expected.size();

    for (int i = 0; i < expected.size(); ++i)
    {
        const auto key = expected.getAllKeys()[i];
        const auto index = ours.getAllKeys().indexOf (key);
        if (index < 0 || ours.getAllValues()[index] != expected.getAllValues()[i])
            return ::testing::AssertionFailure() << key << " reads as \"" << ours.getValue (key, "(absent)")
                                                 << "\" instead of \"" << expected.getAllValues()[i] << "\"";
    }

    return ::testing::AssertionSuccess();
}

class StndlPropertiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        userFolder().deleteRecursively();
        commonRoot.deleteRecursively();
    }

    void TearDown() override
    {
        userFolder().deleteRecursively();
        commonRoot.deleteRecursively();
    }

    static juce::File userFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Corvane");
    }

    static juce::File userFile() { return userFolder().getChildFile ("Corvane-MudHowl.settings"); }
    juce::File commonFile() const { return commonRoot.getChildFile ("Corvane/Corvane-MudHowl.settings"); }

    static void write (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    static void write (const juce::File& file, const juce::String& text)
    {
        write (file, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    void open (StndlProperties& properties) const
    {
        properties.open (StndlProperties::makeOptions ("Corvane-MudHowl"), commonRoot);
    }

    // Inside this process's own home: test processes run side by side.
    juce::File commonRoot = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("common_etc");
};
} // namespace

// The settings folder is JUCE 7.0.5's choice: the maker's folder in the
// folder that an "XDG_CONFIG_HOME=" line of ~/.config/user-dirs.dirs names
// ($HOME standing for the home folder), when that is an existing folder, else
// in ~/.config. The XDG_CONFIG_HOME variable itself is not read.
TEST_F (StndlPropertiesTest, TheUserFileLiesInTheMakersConfigurationFolder)
{
    const auto home = juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    const testhelpers::ScopedEnvironmentVariable elsewhere ("XDG_CONFIG_HOME", home.getChildFile ("elsewhere").getFullPathName());
    const auto userDirs = home.getChildFile (".config/user-dirs.dirs");
    const testhelpers::ScopeExit removeUserDirs ([userDirs] { userDirs.deleteFile(); });
    const auto chosen = home.getChildFile ("chosen");
    const testhelpers::ScopeExit removeChosen ([chosen] { chosen.deleteRecursively(); });

    struct Case
    {
        const char* what;
        const char* userDirsLine; // none when null
        bool chosenExists;
        juce::File folder;
    };
    const Case cases[] = {
        { "no user-dirs.dirs", nullptr, true, home.getChildFile (".config/Corvane") },
        { "a line naming an existing folder", "XDG_CONFIG_HOME=\"$HOME/chosen\"", true, chosen.getChildFile ("Corvane") },
        { "a line naming a missing folder", "XDG_CONFIG_HOME=\"$HOME/chosen\"", false, home.getChildFile (".config/Corvane") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        userDirs.deleteFile();
        chosen.deleteRecursively();
        if (c.userDirsLine != nullptr)
        {
            ASSERT_TRUE (userDirs.getParentDirectory().createDirectory());
            ASSERT_TRUE (userDirs.replaceWithText (juce::String ("# written by a test\n") + c.userDirsLine + "\n"));
        }
        if (c.chosenExists)
        {
            ASSERT_TRUE (chosen.createDirectory());
        }

        EXPECT_EQ (StndlProperties::userFileFor (StndlProperties::makeOptions ("Corvane-MudHowl")),
                   c.folder.getChildFile ("Corvane-MudHowl.settings"));
        EXPECT_EQ (cmn::SettingsFile::getOptions ("_plugin", ".config").getDefaultFile(), c.folder.getChildFile ("Corvane-MudHowl_plugin.config"));
        EXPECT_EQ (cmn::SettingsFolderGuard::getFolder(), c.folder);
        EXPECT_EQ (cmn::PluginLogger::getDefaultLogFolder(), c.folder.getChildFile ("logs"));
    }

    EXPECT_EQ (StndlProperties::commonFileFor (StndlProperties::makeOptions ("Corvane-MudHowl"), juce::File ("/etc/xdg")),
               juce::File ("/etc/xdg/Corvane/Corvane-MudHowl.settings"));
}

TEST_F (StndlPropertiesTest, OnlyFilesOurReaderTakesWholeAreRead)
{
    using namespace std::string_literals;

    const struct
    {
        const char* what;
        std::string bytes;
        bool safe;
        const char* reason = ""; // as the user reads it
    } cases[] = {
        { "a properties file", "<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>"s, true },
        { "an empty file", ""s, true },
        { "deep nesting", ("<PROPERTIES>" + deepElement (5000) + "</PROPERTIES>").toStdString(), false,
          "the XML reader refused it: it nests deeper than 200 levels" },
        { "a processing instruction in an element", "<PROPERTIES><?pi x?>text</PROPERTIES>"s, true },
        { "the root in other letter case, as JUCE takes it", "<properties/>"s, true },
        { "a byte-order mark", "\xef\xbb\xbf<PROPERTIES/>"s, true },
        { "an overlong UTF-8 sequence", "<PROPERTIES val=\"\xc0\xaf\"/>"s, false, "it is not text in UTF-8" },
        { "a stray byte", "<PROPERTIES val=\"\xff\"/>"s, false, "it is not text in UTF-8" },
        { "a zero byte", "<PROPERTIES/>\0<x/>"s, false, "it holds a zero byte" },
        { "another root", "<GlobalSettings/>"s, false, "it holds a <GlobalSettings> where a <PROPERTIES> belongs" },
        { "text that is not XML", "PROP garbage"s, false, "the XML reader refused it: syntax error at line 1" },
    };

    testhelpers::LogCapture quiet;
    juce::PropertySet values;
    EXPECT_TRUE (StndlProperties::readFile (userFile(), values)) << "an absent file";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        write (userFile(), juce::MemoryBlock (c.bytes.data(), c.bytes.size()));
        const auto read = StndlProperties::readFile (userFile(), values);
        EXPECT_EQ (read.wasOk(), c.safe);
        EXPECT_EQ (read.getErrorMessage(), c.reason);
    }
}

// A FIFO without a writer would block the start, a link to /dev/zero would be
// read without end: anything but a regular file is refused before it is read,
// as is a file past the size cap. The user's file is never read through a
// symbolic link either, and is set aside as it lies; the common one, the
// system's, is read through a link, and left where it is when refused. A file
// at the cap is read.
TEST_F (StndlPropertiesTest, OnlyARegularFileUpToTheCapIsRead)
{
    using testhelpers::NotARegularFile;
    testhelpers::LogCapture quiet;
    const juce::String text ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/>"), end ("</PROPERTIES>");
    const juce::String link (cvb::symbolicLinkReason);

    const struct
    {
        juce::String what;
        std::function<bool (const juce::File&)> make;
        bool readAsCommon;
        juce::String reason = {};    // told when the user's file is refused
        juce::String userReason = {}; // when it differs for the user's file
    } cases[] = {
        { testhelpers::describe (NotARegularFile::fifo), [] (auto& f) { return make (NotARegularFile::fifo, f); }, false, "it is not a regular file" },
        { testhelpers::describe (NotARegularFile::linkToDevZero), [] (auto& f) { return make (NotARegularFile::linkToDevZero, f); }, false,
          "it is not a regular file", link },
        { testhelpers::describe (NotARegularFile::folder), [] (auto& f) { return make (NotARegularFile::folder, f); }, false, "it is a folder" },
        { "a file one byte past the cap", [&] (auto& f) { return testhelpers::writePadded (f, text, end, cvb::maxSettingsFileBytes + 1); }, false,
          "it is larger than 16 MiB, the most the program reads" },
        { "a file at the cap", [&] (auto& f) { return testhelpers::writePadded (f, text, end, cvb::maxSettingsFileBytes); }, true },
        { "a link to a regular file", [&] (auto& f) {
              const auto real = f.getSiblingFile ("real.settings");
              return real.getParentDirectory().createDirectory().wasOk() && real.replaceWithText (text + end)
                  && real.createSymbolicLink (f, false); }, true, {}, link },
    };

    for (const auto& c : cases)
    {
        for (const bool common : { false, true })
        {
            // Both files go through one reader: the large ones are written once.
            if (common && c.what.contains ("cap"))
                continue;

            SCOPED_TRACE (c.what + (common ? " as the common file" : " as the user's file"));
            SetUp();
            const auto file = common ? commonFile() : userFile();
            ASSERT_TRUE (c.make (file));
            const auto kind = testhelpers::kindAt (file);
            const auto reason = ! common && c.userReason.isNotEmpty() ? c.userReason : c.reason;
            const auto read = common ? c.readAsCommon : reason.isEmpty();

            StndlProperties properties;
            open (properties);
            ASSERT_NE (properties.getUserSettings(), nullptr);
            EXPECT_EQ (properties.getUserSettings()->getValue ("a"), read ? "1" : "");

            const auto aside = userFolder().getChildFile ("Corvane-MudHowl.settings_damaged");
            const auto setAside = ! read && ! common;
            EXPECT_EQ (testhelpers::kindAt (file), setAside ? 0u : kind);
            EXPECT_EQ (testhelpers::kindAt (aside), setAside ? kind : 0u);
            EXPECT_EQ (properties.getRefusalMessage().contains ("(" + reason + ")"), setAside) << properties.getRefusalMessage();
        }
    }
}

// JUCE's reader loops for ever on a processing instruction followed by text in an
// element, in the file or in a value (which it read again on every save): it is
// given neither, and opening never rewrites the user's file.
TEST_F (StndlPropertiesTest, AFileJucesReaderWouldHangOnIsReadAndLeftAsItIs)
{
    const auto userText = juce::String ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/><?pi x?>text"
                                        "<VALUE name=\"xml\" val=\"&lt;a&gt;x&lt;?p?&gt;y&lt;/a&gt;\"/></PROPERTIES>");
    write (userFile(), userText);
    write (commonFile(), "<PROPERTIES><?pi x?>text<VALUE name=\"c\" val=\"3\"/></PROPERTIES>");
    const juce::Time old (2020, 0, 1, 0, 0);
    ASSERT_TRUE (userFile().setLastModificationTime (old));

    {
        StndlProperties properties;
        open (properties);
        auto* user = properties.getUserSettings();
        ASSERT_NE (user, nullptr);
        EXPECT_EQ (user->getIntValue ("a"), 1);
        EXPECT_EQ (user->getValue ("xml"), "<a>x<?p?>y</a>");
        EXPECT_EQ (user->getIntValue ("c"), 3);
        EXPECT_TRUE (properties.saveIfNeeded());
        EXPECT_EQ (userFile().getLastModificationTime(), old);
        EXPECT_EQ (userFile().loadFileAsString(), userText);

        user->setValue ("b", 2);
        EXPECT_TRUE (properties.saveIfNeeded());
    }

    StndlProperties reopened;
    open (reopened);
    EXPECT_EQ (reopened.getUserSettings()->getValue ("xml"), "<a>x<?p?>y</a>");
    EXPECT_EQ (reopened.getUserSettings()->getIntValue ("b"), 2);
}

TEST_F (StndlPropertiesTest, ARefusedUserFileIsKeptAsideAndTheProgramStartsEmpty)
{
    const auto damaged = "<PROPERTIES>" + deepElement (5000) + "</PROPERTIES>";

    for (const auto* aside : { "Corvane-MudHowl.settings_damaged", "Corvane-MudHowl.settings_damaged_1" })
    {
        write (userFile(), damaged);

        StndlProperties properties;
        open (properties);

        ASSERT_NE (properties.getUserSettings(), nullptr);
        EXPECT_TRUE (properties.getUserSettings()->getAllProperties().size() == 0);
        EXPECT_EQ (userFolder().getChildFile (aside).loadFileAsString(), damaged) << aside;
        // The words for the user name both files in full, and why the file was refused.
        EXPECT_TRUE (properties.getRefusalMessage().contains (userFile().getFullPathName() + " could not be read"
                                                              " (the XML reader refused it: it nests deeper than 200 levels)"));
        EXPECT_TRUE (properties.getRefusalMessage().contains ("kept as " + userFolder().getChildFile (aside).getFullPathName()));

        properties.getUserSettings()->setValue ("filterState", "AAAA");
        EXPECT_TRUE (properties.saveIfNeeded());
        juce::PropertySet saved;
        EXPECT_TRUE (StndlProperties::readFile (userFile(), saved));
        EXPECT_EQ (saved.getValue ("filterState"), "AAAA");
    }
}

// A failed write is told with the system's reason, and the file keeps what it held.
TEST_F (StndlPropertiesTest, AFailedWriteIsToldWithItsReasonAndKeepsTheFile)
{
    write (userFile(), juce::String ("<PROPERTIES><VALUE name=\"filterState\" val=\"OLD\"/></PROPERTIES>"));

    StndlProperties properties;
    open (properties);
    EXPECT_TRUE (properties.getRefusalMessage().isEmpty());

    std::vector<juce::Result> results;
    properties.onWritten = [&] (const juce::Result& r) { results.push_back (r); };

    // As root a read-only folder does not stop a write: a file where the folder
    // should be does. The folder itself is kept aside meanwhile, intact.
    const auto keptFolder = userFolder().getSiblingFile ("Corvane-kept");
    ASSERT_TRUE (userFolder().moveFileTo (keptFolder));
    write (userFolder(), juce::String ("not a folder"));

    properties.getUserSettings()->setValue ("filterState", "NEW");
    EXPECT_FALSE (properties.saveIfNeeded());
    ASSERT_EQ (results.size(), 1u);
    EXPECT_TRUE (results[0].failed());
    EXPECT_TRUE (results[0].getErrorMessage().isNotEmpty());

    ASSERT_TRUE (userFolder().deleteFile());
    ASSERT_TRUE (keptFolder.moveFileTo (userFolder()));
    EXPECT_TRUE (userFile().loadFileAsString().contains ("OLD"));

    EXPECT_TRUE (properties.saveIfNeeded());
    ASSERT_EQ (results.size(), 2u);
    EXPECT_TRUE (results[1].wasOk());
    EXPECT_TRUE (userFile().loadFileAsString().contains ("NEW"));

    // Nothing to write, nothing told.
    EXPECT_TRUE (properties.saveIfNeeded());
    EXPECT_EQ (results.size(), 2u);
}

// The writer holds the reader's cap: a file another program wrote just under it
// with LF line ends, or on one line, would grow past it when written with JUCE's
// CR LF and indents after one change. Such a save fails with its reason, as any
// failed save does, always the same one, and the file keeps what it held for the
// next start to read. A save that lands exactly at the cap is written and read.
TEST_F (StndlPropertiesTest, NoSaveWritesAFileTheReaderWouldRefuse)
{
    testhelpers::LogCapture quiet;
    const auto cap = (int) cvb::maxSettingsFileBytes;
    // A file at the cap takes the sanitizers' builds seconds to make and write.
    const auto bigSaveMs = testhelpers::scaledMs (20000);
    auto valueLine = [] (int i, int length) { return "<VALUE name=\"v" + juce::String (i).paddedLeft ('0', 6) + "\" val=\""
                                                     + juce::String::repeatedString ("x", length) + "\"/>"; };

    /** A file of exactly cap - 1 bytes holding this many values, each on a line of its own. */
    auto justUnderTheCap = [&] (int numValues, const juce::String& lineEnd)
    {
        const auto head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + lineEnd + lineEnd + "<PROPERTIES>" + lineEnd;
        const auto tail = "</PROPERTIES>" + lineEnd;
        juce::MemoryOutputStream text;
        text << head;
        const auto lineBytes = valueLine (0, 0).length() + lineEnd.length();
        const auto length = (cap - 1 - head.length() - tail.length()) / numValues - lineBytes;
        for (int i = 0; i < numValues - 1; ++i)
            text << valueLine (i, length) << lineEnd;
        text << valueLine (numValues - 1, cap - 1 - (int) text.getDataSize() - tail.length() - lineBytes) << lineEnd << tail;
        return text.getMemoryBlock();
    };

    const struct
    {
        const char* what;
        juce::MemoryBlock bytes;
        int numValues;
    } cases[] = {
        { "100,000 values on lines that end in LF", justUnderTheCap (100000, "\n"), 100000 },
        { "one value, the whole file on one line", justUnderTheCap (1, ""), 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        ASSERT_EQ (c.bytes.getSize(), (size_t) cap - 1);
        write (userFile(), c.bytes);

        std::vector<juce::Result> results;
        StndlProperties properties;
        open (properties);
        properties.onWritten = [&] (const juce::Result& r) { results.push_back (r); };
        ASSERT_EQ (properties.getUserSettings()->getAllProperties().size(), c.numValues);

        for (const auto* turned : { "0.5", "0.6" })
        {
            properties.getUserSettings()->setValue ("sustain", turned);
            EXPECT_FALSE (properties.saveIfNeeded (bigSaveMs));
        }

        ASSERT_EQ (results.size(), 2u);
        EXPECT_EQ (results[0].getErrorMessage(), "it would be larger than 16 MiB, the most the program reads back");
        EXPECT_EQ (results[1].getErrorMessage(), results[0].getErrorMessage()) << "one cause, told once";
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (userFile().loadFileAsData (onDisk));
        EXPECT_TRUE (onDisk == c.bytes) << "the file keeps what it held";

        StndlProperties next;
        open (next);
        EXPECT_TRUE (next.getRefusalMessage().isEmpty());
        EXPECT_EQ (next.getUserSettings()->getAllProperties().size(), c.numValues);
    }

    // One value sized so that the file it makes is exactly at the cap, then one byte more.
    SetUp();
    juce::StringPairArray one (false);
    one.set ("big", {});
    const auto bytesBesideTheValue = StndlProperties::toFileText (one).getNumBytesAsUTF8();

    for (const int past : { 0, 1 })
    {
        SCOPED_TRACE (past == 0 ? "a save exactly at the cap" : "a save one byte past it");
        StndlProperties properties;
        open (properties);
        const auto big = juce::String::repeatedString ("y", cap - (int) bytesBesideTheValue + past);
        properties.getUserSettings()->setValue ("big", big);
        EXPECT_EQ (properties.saveIfNeeded (bigSaveMs), past == 0);
        EXPECT_EQ (userFile().getSize(), (juce::int64) cap);

        StndlProperties next;
        open (next);
        EXPECT_EQ (next.getUserSettings()->getValue ("big"), past == 0 ? big : big.dropLastCharacters (1));
    }
}

// A value the program could not use is kept before a save replaces it: the
// whole file, bytes unchanged, beside itself. When no copy can be made, nothing
// is saved over the file.
TEST_F (StndlPropertiesTest, ACopyKeepsTheFileAsItWasBeforeASaveReplacesAValue)
{
    const juce::String text ("<PROPERTIES><VALUE name=\"filterState\" val=\"!!unreadable!!\"/></PROPERTIES>");
    write (userFile(), text);

    {
        StndlProperties properties;
        open (properties);
        const auto copy = properties.keepCopy();
        EXPECT_EQ (copy, userFolder().getChildFile ("Corvane-MudHowl.settings_damaged"));
        EXPECT_EQ (copy.loadFileAsString(), text);

        properties.getUserSettings()->setValue ("filterState", "AAAA");
        EXPECT_TRUE (properties.saveIfNeeded());
        EXPECT_TRUE (userFile().loadFileAsString().contains ("AAAA"));
        EXPECT_EQ (copy.loadFileAsString(), text);
        EXPECT_EQ (properties.keepCopy(), userFolder().getChildFile ("Corvane-MudHowl.settings_damaged_1")) << "no copy is overwritten";
    }

    write (userFile(), text);
    StndlProperties properties;
    open (properties);
    ASSERT_TRUE (userFile().deleteFile());
    ASSERT_TRUE (testhelpers::make (testhelpers::NotARegularFile::fifo, userFile()));
    testhelpers::LogCapture quiet;
    EXPECT_EQ (properties.keepCopy(), juce::File());
    properties.getUserSettings()->setValue ("filterState", "AAAA");
    EXPECT_FALSE (properties.saveIfNeeded());
    EXPECT_EQ (testhelpers::kindAt (userFile()), (unsigned) S_IFIFO);
}

// What a save killed before its rename left beside the file is removed when the
// file is opened next.
TEST_F (StndlPropertiesTest, OpeningRemovesWhatAKilledSaveLeft)
{
    const auto left = userFolder().getChildFile (".Corvane-MudHowl.settings.k1ll3d");
    write (left, juce::String ("<PROPERTIES><VALUE name=\"a\" val=\"hal"));
    write (userFile(), juce::String ("<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>"));
    testhelpers::LogCapture log;

    StndlProperties properties;
    open (properties);
    EXPECT_FALSE (left.exists());
    EXPECT_EQ (properties.getUserSettings()->getValue ("a"), "1");
}

TEST_F (StndlPropertiesTest, TheCommonFileIsAReadOnlyFallback)
{
    const auto commonText = juce::String ("<PROPERTIES><VALUE name=\"windowX\" val=\"10\"/><VALUE name=\"windowY\" val=\"20\"/></PROPERTIES>");
    write (commonFile(), commonText);
    write (userFile(), "<PROPERTIES><VALUE name=\"windowY\" val=\"30\"/></PROPERTIES>");

    StndlProperties properties;
    open (properties);
    auto* user = properties.getUserSettings();
    ASSERT_NE (user, nullptr);

    EXPECT_EQ (user->getIntValue ("windowX", -100), 10) << "only in the common file";
    EXPECT_EQ (user->getIntValue ("windowY", -100), 30) << "the user's file wins";

    properties.getCommonSettings()->setValue ("windowX", 99);
    user->setValue ("windowX", 5);
    EXPECT_TRUE (properties.saveIfNeeded());

    EXPECT_EQ (commonFile().loadFileAsString(), commonText);
    EXPECT_TRUE (userFile().loadFileAsString().contains ("windowX"));
}

TEST_F (StndlPropertiesTest, ARefusedCommonFileIsNeitherReadNorMoved)
{
    testhelpers::LogCapture log;
    const auto damaged = "<PROPERTIES>" + deepElement (5000) + "</PROPERTIES>";
    write (commonFile(), damaged);

    StndlProperties properties;
    open (properties);

    ASSERT_NE (properties.getCommonSettings(), nullptr);
    EXPECT_EQ (properties.getCommonSettings()->getAllProperties().size(), 0);
    EXPECT_EQ (commonFile().loadFileAsString(), damaged);
    EXPECT_TRUE (properties.getRefusalMessage().isEmpty()) << "the user is not told";
    EXPECT_TRUE (log.contains (commonFile().getFullPathName() + " was not read (the XML reader refused it: it nests deeper than 200 levels)"));
}

// Shapes that crashed the program at every start (JUCE's single-line writer and
// the value filter dereferenced a null line end), were refused whole (a reference
// XML forbids but JUCE's writer writes), dropped ('<' in text) or read differently
// from JUCE (a VALUE holding text): each reads as JUCE would read it, from the
// user's file and from the common one.
TEST_F (StndlPropertiesTest, EveryShapeReadsAsJuceWouldReadIt)
{
    const auto sixtyDigits = juce::String::repeatedString ("0123456789", 6);
    const struct
    {
        const char* what;
        juce::String value;
        juce::String expected;
    } cases[] = {
        { "an element holding text and elements", "<VALUE name=\"x\"><a>t<b><c/></b></a></VALUE>", "<a>t<b><c/></b></a>" },
        { "the same escaped in val", "<VALUE name=\"x\" val=\"&lt;a&gt;t&lt;b&gt;&lt;c/&gt;&lt;/b&gt;&lt;/a&gt;\"/>",
          "<a>t<b><c/></b></a>" },
        { "U+FFFE and U+FFFF as JUCE writes them", "<VALUE name=\"x\" val=\"a&#65534;b&#65535;c\"/>", utf8 ("a\xef\xbf\xbe" "b\xef\xbf\xbf" "c") },
        { "'<' in text", "<VALUE name=\"x\" val=\"a &lt; b\"/>", "a < b" },
        { "a VALUE holding text, escaped as JUCE's writer gives it", "<VALUE name=\"x\">one &amp; two</VALUE>", "one &amp; two" },
        { "an element after text holding long attributes", "<VALUE name=\"x\"><a>t<b first=\"" + sixtyDigits + "\" second=\"2\"/></a></VALUE>",
          "<a>t<b first=\"" + sixtyDigits + "\" second=\"2\"/></a>" },
        { "a tab and line ends written as they are in val", "<VALUE name=\"x\" val=\"a\tb\nc\r\nd\re\"/>", "a\tb\nc\r\nd\re" },
        { "of two values with one name, the later", "<VALUE name=\"x\" val=\"1\"/><VALUE name=\"X\" val=\"2\"/><VALUE name=\"x\" val=\"3\"/>", "3" },
    };

    for (const auto& c : cases)
    {
        for (const bool common : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (common ? " in the common file" : " in the user's file"));
            SetUp();
            write (common ? commonFile() : userFile(), "<PROPERTIES>" + c.value + "</PROPERTIES>");

            StndlProperties properties;
            open (properties);
            ASSERT_NE (properties.getUserSettings(), nullptr);
            EXPECT_EQ (properties.getUserSettings()->getValue ("x", "(absent)"), c.expected);
            EXPECT_FALSE (userFolder().getChildFile ("Corvane-MudHowl.settings_damaged").exists());
        }
    }
}

// What the program stores reads back unchanged at the next start, and the file
// stays one JUCE's own properties file reads the same way.
TEST_F (StndlPropertiesTest, EveryStoredValueReadsBackAfterASave)
{
    juce::StringPairArray stored (false);
    stored.set ("audioSetup", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system &amp; &lt;more&gt;\"/>");
    stored.set ("filterState", "Q1ZQQgEA+/=");
    stored.set ("mixed", "<a>t<b><c/></b></a>");
    stored.set ("nonCharacters", utf8 ("a\xef\xbf\xbe" "b\xef\xbf\xbf"));
    stored.set ("textWithLess", "a < b <<< </a> <?pi?>");
    stored.set ("deep", deepElement (1000));
    // In the single-line form, which alone is kept as an element: two levels
    // below the file's root the deepest reads back, one level more would not.
    const auto singleLine = [] (int depth) { return deepElement (depth - 1).replace ("<a></a>", "<a><a/></a>"); };
    stored.set ("deepestElement", singleLine (cvb::XmlText::maxDepth - 2));
    stored.set ("tooDeepForAnElement", singleLine (cvb::XmlText::maxDepth - 1));
    stored.set ("controls", "tab\tline\ncr\rbell" + juce::String::charToString (7) + juce::String::charToString (0x1f));
    stored.set ("privateUse", utf8 ("\xf3\xb0\x80\x80\xf3\xb0\x80\x87&#7;\xf3\xb0\x80\xa1"));
    stored.set ("looseXml", "<a  x='1'>\r\n <b/> </a>");
    stored.set ("nonAsciiNames", utf8 ("<\xc3\xa4 \xc3\xb6=\"1\"/>"));
    stored.set ("spaces", "  padded  ");
    stored.set ("empty", "");

    {
        StndlProperties properties;
        open (properties);
        for (int i = 0; i < stored.size(); ++i)
            properties.getUserSettings()->setValue (stored.getAllKeys()[i], stored.getAllValues()[i]);
        ASSERT_TRUE (properties.saveIfNeeded());
    }

    StndlProperties reopened;
    open (reopened);
    EXPECT_TRUE (sameValues (reopened.getUserSettings()->getAllProperties(), stored));
    EXPECT_TRUE (userFile().loadFileAsString().contains ("<DEVICESETUP")) << "XML values stay elements, as JUCE writes them";
    EXPECT_TRUE (userFile().loadFileAsString().contains ("<VALUE name=\"deepestElement\">")) << "as an element";
    EXPECT_TRUE (userFile().loadFileAsString().contains ("<VALUE name=\"tooDeepForAnElement\" val=")) << "as text";

    juce::PropertiesFile juces (userFile(), StndlProperties::makeOptions ("Corvane-MudHowl"));
    EXPECT_TRUE (sameValues (juces.getAllProperties(), stored));
}

// A change is written the options' delay later, as JUCE's properties file does.
TEST_F (StndlPropertiesTest, AChangeIsSavedAfterTheDelay)
{
    auto options = StndlProperties::makeOptions ("Corvane-MudHowl");
    options.millisecondsBeforeSaving = 10;
    StndlProperties properties;
    properties.open (options, commonRoot);

    properties.getUserSettings()->setValue ("filterState", "AAAA");

    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([this] { return userFile().loadFileAsString().contains ("AAAA"); }));
}

TEST_F (StndlPropertiesTest, AnEmptyApplicationNameOpensNothing)
{
    StndlProperties properties;
    properties.open (StndlProperties::makeOptions ({}), commonRoot);

    EXPECT_EQ (properties.getUserSettings(), nullptr);
    EXPECT_EQ (properties.getCommonSettings(), nullptr);
    EXPECT_TRUE (properties.saveIfNeeded());
    EXPECT_FALSE (userFolder().exists());
}
