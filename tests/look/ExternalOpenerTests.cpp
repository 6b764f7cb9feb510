#include "look/ExternalOpener.h"

#include <gtest/gtest.h>

namespace
{
/** A stand-in for xdg-open that writes each argument on a line of its own. */
struct FakeOpener
{
    juce::TemporaryFile folder;
    juce::File script, record;

    FakeOpener()
    {
        folder.getFile().createDirectory();
        script = folder.getFile().getChildFile ("xdg-open");
        record = folder.getFile().getChildFile ("args.txt");
        script.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '"
                                + record.getFullPathName() + "'; done\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        cmn::ExternalOpener::setOpenerProgram (script.getFullPathName());
    }

    ~FakeOpener() { cmn::ExternalOpener::setOpenerProgram ("xdg-open"); }

    juce::StringArray waitForArguments() const
    {
        for (int i = 0; i < 500 && ! record.existsAsFile(); ++i)
            juce::Thread::sleep (10);
        juce::StringArray lines;
        record.readLines (lines);
        lines.removeEmptyStrings();
        return lines;
    }
};
} // namespace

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
                             "https://a.example/\n", "javascript:alert(1)", "https://", "-https://x" })
    {
        SCOPED_TRACE (url);
        EXPECT_FALSE (cmn::ExternalOpener::openUrl (url));
    }

    ASSERT_TRUE (cmn::ExternalOpener::openUrl ("https://corvane.example/mudhowl?a=1&b=$(id)"));
    EXPECT_EQ (fake.waitForArguments(), juce::StringArray { "https://corvane.example/mudhowl?a=1&b=$(id)" });
}
