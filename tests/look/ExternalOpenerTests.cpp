/*
 * Checks what reaches the program that opens folders and web addresses, by having a recording
 * script take its place. The FakeOpener must exist before the call under test, because its
 * constructor installs the script.
 */
#include "look/ExternalOpener.h"
#include "look/FakeOpener.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using testhelpers::FakeOpener;

TEST (ExternalOpener, HandsAFolderOverAsOneArgumentWithoutAShell)
{
    FakeOpener fake;
    // A shell would split this name at its spaces and run its substitutions; the record must hold
    // the full path as one unchanged line.
    auto folder = fake.folder.getFile().getChildFile ("My $(touch pwned) `id` presets");
    ASSERT_TRUE (folder.createDirectory());

    ASSERT_TRUE (cmn::ExternalOpener::openPath (folder));
    EXPECT_EQ (fake.waitForArguments(), juce::StringArray { folder.getFullPathName() });
    EXPECT_FALSE (fake.folder.getFile().getChildFile ("pwned").exists());
}

TEST (ExternalOpener, RefusesWhatItShouldNotStart)
{
    FakeOpener fake;
    EXPECT_FALSE (cmn::ExternalOpener::openPath (fake.folder.getFile().getChildFile ("missing")));

    for (const char* url : { "http://example.com", "file:///etc/passwd", "https://a.example/x y",
                             "https://a.example/\n", "javascript:alert(1)", "https://", "-https://x",
                             "https://a.example/\xc2\xa0x", "https://a.example/\xe2\x80\xa8x" })  // no-break space, line separator
    {
        SCOPED_TRACE (url);
        EXPECT_FALSE (cmn::ExternalOpener::openUrl (juce::String::fromUTF8 (url)));
    }

    // Follows the refusals with the same record: had one of them started the script, its argument
    // could turn up here instead.
    ASSERT_TRUE (cmn::ExternalOpener::openUrl ("https://corvane.example/mudhowl?a=1&b=$(id)"));
    EXPECT_EQ (fake.waitForArguments(), juce::StringArray { "https://corvane.example/mudhowl?a=1&b=$(id)" });
}

// The opener gets its standard streams and nothing else of this process, not
// even what was made without close-on-exec, as JUCE's message queue and some
// libraries make their descriptors.
TEST (ExternalOpener, TheOpenerGetsOnlyItsStandardStreams)
{
    int pair[2] {};
    ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const auto file = ::open ("/dev/null", O_RDONLY);
    ASSERT_GE (file, 0);

    FakeOpener fake;
    ASSERT_TRUE (cmn::ExternalOpener::openPath (fake.folder.getFile()));
    EXPECT_EQ (fake.waitForArguments(), juce::StringArray { fake.folder.getFile().getFullPathName() });
    // Read only after waitForArguments has returned, as the script lists its descriptors before it
    // renames the argument record into place.
    EXPECT_EQ (fake.startedWith().joinIntoString (" "), juce::String()) << "descriptors beyond the standard streams";

    for (const auto fd : { pair[0], pair[1], file })
        ::close (fd);
}
