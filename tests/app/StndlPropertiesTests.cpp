#include "app/StndlProperties.h"

#include <gtest/gtest.h>

#include <string>

using cmn::StndlProperties;

namespace
{
juce::String deepElement (int depth)
{
    return juce::String::repeatedString ("<a>", depth) + juce::String::repeatedString ("</a>", depth);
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

TEST_F (StndlPropertiesTest, TheUserFileLiesInTheMakersConfigurationFolder)
{
    const auto expected = juce::File (juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}))
                              .getChildFile ("Corvane/Corvane-MudHowl.settings");
    EXPECT_EQ (StndlProperties::userFileFor (StndlProperties::makeOptions ("Corvane-MudHowl")), expected);
    EXPECT_EQ (StndlProperties::commonFileFor (StndlProperties::makeOptions ("Corvane-MudHowl"), juce::File ("/etc/xdg")),
               juce::File ("/etc/xdg/Corvane/Corvane-MudHowl.settings"));
}

TEST_F (StndlPropertiesTest, OnlyFilesJucesReaderCanTakeAreRead)
{
    using namespace std::string_literals;

    const struct
    {
        const char* what;
        std::string bytes;
        bool safe;
    } cases[] = {
        { "a properties file", "<PROPERTIES><VALUE name=\"a\" val=\"1\"/></PROPERTIES>"s, true },
        { "an empty file", ""s, true },
        { "deep nesting", ("<PROPERTIES>" + deepElement (5000) + "</PROPERTIES>").toStdString(), false },
        { "a processing instruction in an element", "<PROPERTIES><?pi x?>text</PROPERTIES>"s, true },
        { "a byte-order mark", "\xef\xbb\xbf<PROPERTIES/>"s, true },
        { "an overlong UTF-8 sequence", "<PROPERTIES val=\"\xc0\xaf\"/>"s, false },
        { "a stray byte", "<PROPERTIES val=\"\xff\"/>"s, false },
        { "a zero byte", "<PROPERTIES/>\0<x/>"s, false },
        { "another root", "<GlobalSettings/>"s, false },
        { "text that is not XML", "PROP garbage"s, false },
    };

    EXPECT_TRUE (StndlProperties::isSafeToRead (userFile())) << "an absent file";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        write (userFile(), juce::MemoryBlock (c.bytes.data(), c.bytes.size()));
        EXPECT_EQ (StndlProperties::isSafeToRead (userFile()), c.safe);
    }
}

// JUCE's reader loops for ever on a processing instruction followed by text in an
// element, in the file or in a value (read on every save): it is given neither.
TEST_F (StndlPropertiesTest, JucesReaderIsGivenOnlyItsWritersForm)
{
    write (userFile(), "<PROPERTIES><VALUE name=\"a\" val=\"1\"/><?pi x?>text"
                       "<VALUE name=\"xml\" val=\"&lt;a&gt;x&lt;?p?&gt;y&lt;/a&gt;\"/></PROPERTIES>");
    write (commonFile(), "<PROPERTIES><?pi x?>text<VALUE name=\"c\" val=\"3\"/></PROPERTIES>");

    StndlProperties properties;
    open (properties);
    auto* user = properties.getUserSettings();
    ASSERT_NE (user, nullptr);
    EXPECT_EQ (user->getIntValue ("a"), 1);
    EXPECT_EQ (user->getValue ("xml"), "<a>xy</a>");
    EXPECT_EQ (user->getIntValue ("c"), 3);
    EXPECT_FALSE (userFile().loadFileAsString().contains ("<?pi"));

    // A file in the writer's form already is left as it is.
    const juce::Time old (2020, 0, 1, 0, 0);
    ASSERT_TRUE (userFile().setLastModificationTime (old));
    EXPECT_TRUE (StndlProperties::bringToWriterForm (userFile()));
    EXPECT_EQ (userFile().getLastModificationTime(), old);

    user->setValue ("b", 2);
    EXPECT_TRUE (properties.saveIfNeeded());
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

        properties.getUserSettings()->setValue ("filterState", "AAAA");
        EXPECT_TRUE (properties.saveIfNeeded());
        EXPECT_TRUE (StndlProperties::isSafeToRead (userFile()));
    }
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
    const auto damaged = "<PROPERTIES>" + deepElement (5000) + "</PROPERTIES>";
    write (commonFile(), damaged);

    StndlProperties properties;
    open (properties);

    ASSERT_NE (properties.getCommonSettings(), nullptr);
    EXPECT_EQ (properties.getCommonSettings()->getAllProperties().size(), 0);
    EXPECT_EQ (commonFile().loadFileAsString(), damaged);
}

// JUCE hands every value to its own XML reader when it saves, to see whether it
// is XML: one deep value read from the file would crash every later save.
TEST_F (StndlPropertiesTest, ValuesJucesReaderCannotTakeAreDroppedSoTheFileStillSaves)
{
    const auto deep = juce::String::repeatedString ("&lt;a&gt;", 1000) + juce::String::repeatedString ("&lt;/a&gt;", 1000);
    write (userFile(), "<PROPERTIES><VALUE name=\"windowX\" val=\"" + deep + "\"/>"
                       "<VALUE name=\"audioSetup\" val=\"&lt;&lt;&lt;\"/>"
                       "<VALUE name=\"filterState\" val=\"Q1ZQQg==\"/></PROPERTIES>");

    StndlProperties properties;
    open (properties);
    auto* user = properties.getUserSettings();

    EXPECT_FALSE (user->containsKey ("windowX"));
    EXPECT_FALSE (user->containsKey ("audioSetup"));
    EXPECT_EQ (user->getValue ("filterState"), "Q1ZQQg==");

    user->setValue ("audioSetup", "<DEVICESETUP deviceType=\"JACK\"/>");
    EXPECT_TRUE (properties.saveIfNeeded());
    EXPECT_TRUE (StndlProperties::isSafeToRead (userFile()));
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
