#include "TestHelpers.h"
#include "processor/XmlText.h"

#include <gtest/gtest.h>

TEST (XmlText, RefusesDeepNestingAndTextTheReaderCannotTake)
{
    testhelpers::LogCapture quiet;
    const auto deep = juce::String::repeatedString ("<a>", 100000);
    EXPECT_EQ (cvb::XmlText::parse (deep), nullptr);

    juce::String shallow;
    for (int i = 0; i < 50; ++i)
        shallow << "<a>";
    for (int i = 0; i < 50; ++i)
        shallow << "</a>";
    EXPECT_NE (cvb::XmlText::parse (shallow), nullptr);
    EXPECT_EQ (cvb::XmlText::parse ("not xml at all"), nullptr);

    // "/>" that closes nothing: in text, inside a quoted value, or swallowed by an
    // entity the reader skips over. Each level still nests one element deeper.
    const char* const disguisedLevels[] = { "<a>/>", "<a x=\"/>\">", "<a x='/>'>", "<a>&z/>;", "<a x=\"&#1\"/>\">" };
    for (auto* level : disguisedLevels)
        EXPECT_EQ (cvb::XmlText::parse (juce::String::repeatedString (level, 300000)), nullptr) << level;

    // Inside an element, a processing instruction followed by text keeps the
    // reader going round the same characters for ever.
    EXPECT_EQ (cvb::XmlText::parse ("<a>x<?pi?>y</a>"), nullptr);

    // Everything the XML writer escapes still reads back.
    juce::XmlElement element ("Preset");
    element.setAttribute ("name", juce::String ("a&b<c>d\"e'f") + juce::String::charToString (7) + "/>");
    element.createNewChildElement ("state")->addTextElement ("x < y & \"z\" />");
    auto read = cvb::XmlText::parse (element.toString());
    ASSERT_NE (read, nullptr);
    EXPECT_TRUE (read->isEquivalentTo (&element, false));
}
