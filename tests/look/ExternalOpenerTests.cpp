#include "look/ExternalOpener.h"
#include "look/FakeOpener.h"

#include <gtest/gtest.h>

using testhelpers::FakeOpener;

TEST (ExternalOpener, HandsAFolderOverAsOneArgumentWithoutAShell)
{
    FakeOpener fake;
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

    ASSERT_TRUE (cmn::ExternalOpener::openUrl ("https://corvane.example/mudhowl?a=1&b=$(id)"));
    EXPECT_EQ (fake.waitForArguments(), juce::StringArray { "https://corvane.example/mudhowl?a=1&b=$(id)" });
}
