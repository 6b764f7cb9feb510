#include "app/StndlPluginHolder.h"

#include <gtest/gtest.h>

// The stored set-up comes from a file: JUCE's own reader, which crashes on deep
// nesting and loops on some processing instructions, never sees it.
TEST (StndlPluginHolder, OnlyAWellFormedDeviceSetupIsUsed)
{
    const auto deep = juce::String::repeatedString ("<a>", 5000) + juce::String::repeatedString ("</a>", 5000);

    const struct
    {
        const char* what;
        juce::String text;
        bool used;
    } cases[] = {
        { "a device set-up", "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"/>", true },
        { "nothing stored", {}, false },
        { "text that is not XML", "<<<", false },
        { "another root", "<AUDIOSETUP deviceType=\"JACK\"/>", false },
        { "the root in other letter case", "<devicesetup deviceType=\"JACK\"/>", false },
        { "deep nesting", "<DEVICESETUP>" + deep + "</DEVICESETUP>", false },
        // Well-formed, and read by our reader alone: no harm in it.
        { "a processing instruction in an element", "<DEVICESETUP><?x?>text</DEVICESETUP>", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto xml = cmn::StndlPluginHolder::parseDeviceSetup (c.text);
        EXPECT_EQ (xml != nullptr, c.used);
    }
}
