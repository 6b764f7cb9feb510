/*
 * Holds the program's XML reader to two promises: well-formed text gives the tree that JUCE's
 * parser gives, and hostile or broken text gives null and one log line with the reason.
 * Well-formed text runs through both parsers and the trees are compared, while hostile text goes
 * to our reader alone. Where JUCE's reader or writer cannot serve as the reference, the expected
 * tree or string is built by hand. The later tests write presets, processor state, settings and
 * properties, and read them back.
 */
#include "Fixtures.h"
#include "TestHelpers.h"
#include "effects/product/AppAdapterImpl.h"
#include "presets/Preset.h"
#include "processor/SettingsFile.h"
#include "processor/XmlText.h"

#include <gtest/gtest.h>

namespace
{
juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (text, times);
}

/** The same tree, attribute order and text elements included. */
::testing::AssertionResult sameTree (const juce::XmlElement* ours, const juce::XmlElement* reference)
{
    // Two nulls count as a failure, not as a match: a document that both readers refuse must not
    // pass as read alike.
    if (ours == nullptr || reference == nullptr)
        return ::testing::AssertionFailure() << (ours == nullptr ? "ours" : "reference") << " is null";

    // The false keeps attribute order significant, so x then y does not match y then x.
    if (! ours->isEquivalentTo (reference, false))
        return ::testing::AssertionFailure() << "ours:\n" << ours->toString() << "\nreference:\n" << reference->toString();

    return ::testing::AssertionSuccess();
}

/** The text as our reader and as JUCE's take it: only for text that JUCE's reader
    handles, i.e. what our own writer made or a well-formed test document. */
::testing::AssertionResult readsAsJuceDoes (const juce::String& text)
{
    const auto ours = cvb::XmlText::parse (text);
    const auto reference = juce::parseXML (text);
    return sameTree (ours.get(), reference.get());
}
} // namespace

TEST (XmlText, RefusesHostileAndBrokenTextWithALogLine)
{
    juce::String manyAttributes ("<a");
    // The <= makes one attribute more than the limit. The names all differ (a0, a1, a2 and so on),
    // so the text cannot be refused for a repeated name instead.
    for (int i = 0; i <= cvb::XmlText::maxAttributes; ++i)
        manyAttributes << " a" << i << "=\"\"";
    manyAttributes << "/>";

    // Each case pairs a text with words its log line must hold. Two sit just past a limit: 201
    // nested elements where the message names 200, and maxBytes characters whose two tags take the
    // text 7 bytes over. Where the words are only "Refused XML", the case pins the refusal and
    // leaves the cause open.
    const struct
    {
        const char* what;
        juce::String text;
        const char* reason;
    } cases[] = {
        { "doctype hiding a processing instruction before text", "<!DOCTYPE<?>><a><?p?>x</a>", "Refused XML" },
        { "doctype hiding an unended CDATA", "<!DOCTYPE a [<![CDATA[>]><a><?p?>x</a>", "Refused XML" },
        { "doctype before deep nesting", "<!DOCTYPE<?>>" + repeated ("<a>", 100000), "Refused XML" },
        { "deep nesting", repeated ("<a>", 100000) + repeated ("</a>", 100000), "deeper than 200" },
        { "one level too deep", repeated ("<a>", 201) + repeated ("</a>", 201), "deeper than 200" },
        { "unended hexadecimal reference", "<!DOCTYPE<?>><e>&#x", "Refused XML" },
        { "entity expansion", "<!DOCTYPE a [<!ENTITY x \"xxxxxxxx\"><!ENTITY y \"&x;&x;&x;&x;\">]><a>&y;</a>",
          "document type declares" },
        { "external entity", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>", "document type declares" },
        { "parameter entity", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"http://127.0.0.1/x\"> %p;]><a/>", "document type declares" },
        { "attribute default from a doctype", "<!DOCTYPE a [<!ATTLIST a x CDATA \"1\">]><a/>", "document type declares" },
        { "unknown entity behind an external doctype", "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&x;</a>", "unknown entity" },
        { "unknown entity", "<a>&nbsp;</a>", "Refused XML" },
        { "too many attributes", manyAttributes, "attributes" },
        { "too long", "<a>" + repeated ("x", (int) cvb::XmlText::maxBytes) + "</a>", "bytes long" },
        { "processing instruction named xml inside", "<a><?xml version=\"1.0\"?></a>", "Refused XML" },
        { "not XML", "not xml at all", "Refused XML" },
        { "two roots", "<a/><b/>", "Refused XML" },
        { "unclosed", "<a><b></a>", "Refused XML" },
        { "empty", "", "empty" },
        { "eight-digit character references", "<a>&#xcccccccc;&#99999999;</a>", "Refused XML" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new capture for each case, so the count below is that case's lines alone: a reader
        // that logged twice, or not at all, fails.
        testhelpers::LogCapture log;
        EXPECT_EQ (cvb::XmlText::parse (c.text), nullptr);
        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_TRUE (log.lines[0].startsWith ("Refused XML")) << log.lines[0];
        EXPECT_TRUE (log.contains (c.reason)) << log.lines[0];
    }
}

TEST (XmlText, WellFormedDocumentsGiveTheTreeJucesReaderGives)
{
    // The list covers points where two readers can part: line ends in text and in attributes, tabs
    // written raw and as references, text split by CDATA or a comment, and whitespace around
    // elements. A doctype is accepted here, even one naming an external file, because these
    // declare nothing inside and the text uses no entity that would need them.
    const char* const documents[] = {
        "<a/>",
        "<a x=\"1 &amp; 2\" y='&lt;&gt;&quot;&apos;' z=\"&#65;&#x42;\"/>",
        "<a>t&amp;u&#65;&#x42;&lt;</a>",
        "<a x=\"1&#10;2&#9;3&#13;\"/>",
        "<a><![CDATA[<not> & an element]]></a>",
        "<a>x<![CDATA[y]]>z</a>",
        "<a><![CDATA[]]><![CDATA[  ]]></a>",
        "<a>one<!-- a comment -->two</a>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- before --><?pi data?>\n<a/>\n<!-- after -->",
        "<!DOCTYPE a>\n<a><b/></a>",
        "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
        "<a>\n  <b/>\n  text  \n  <c/>\n</a>",
        "<a>&#9;&#32;</a>",
        "<a>x\r\ny\rz</a>",
        "<a x=\"tab\there\" y='line\nend' z=\"cr\r\nlf\rx\">text\tstays\r\n</a>",
        "<a\n\tx=\"1\"\r\n  y='2\t'\n/>",
        "<!DOCTYPE a SYSTEM \"<b>\">\n<a x=\"1\t2\"/>",
        "<a>1<b>2</b>3<c/>4<d x='5'>6<e/></d></a>",
        "<a x=\"&#7;\">&#1;&#x1f;</a>",
        "<a><![CDATA[&#7;&#65534;]]><!-- &#7; --><?p &#7;?></a>",
        "<ns:a xmlns:ns=\"urn:x\" ns:b=\"c\"><ns:d/></ns:a>",
    };

    for (auto* document : documents)
        EXPECT_TRUE (readsAsJuceDoes (juce::String::fromUTF8 (document))) << document;

    // Names beyond ASCII: JUCE's reader takes only what the C locale calls letters,
    // so the tree is compared with the one built by hand.
    juce::XmlElement expected (juce::String::fromUTF8 ("\xc3\xa4\xc3\x9f"));
    expected.setAttribute (juce::String::fromUTF8 ("\xe5\x90\x8d\xe5\x89\x8d"), juce::String::fromUTF8 ("\xe5\x80\xa4"));
    expected.addTextElement (juce::String::fromUTF8 ("\xc3\xbc"));
    const auto multiByte = cvb::XmlText::parse (juce::String::fromUTF8 (
        "<\xc3\xa4\xc3\x9f \xe5\x90\x8d\xe5\x89\x8d=\"\xe5\x80\xa4\">\xc3\xbc</\xc3\xa4\xc3\x9f>"));
    EXPECT_TRUE (sameTree (multiByte.get(), &expected));
}

// Including what XML forbids even as a reference (U+FFFE, U+FFFF, most control
// characters), which JUCE's writer writes all the same, and characters of the
// private-use block our reader puts in their place while it reads.
TEST (XmlText, EverythingTheWriterEscapesReadsBack)
{
    // The "&#7;" is plain text of four characters. The writer escapes its ampersand, so it must
    // come back as those four characters and not as control character 7, which stands first in the
    // same string.
    const auto odd = juce::String::charToString (7) + juce::String::charToString (0xfffe) + juce::String::charToString (0xffff)
                   + juce::String::charToString (0xf0000) + juce::String::charToString (0xf0007) + "&#7;"
                   + juce::String::charToString (0xf0021) + juce::String::charToString (0xf0022);
    juce::XmlElement element ("Preset");
    element.setAttribute ("name", juce::String ("a&b<c>d\"e'f\tg\nh\r") + odd + "/>"
                                      + juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8"));
    element.createNewChildElement ("state")->addTextElement ("x < y & \"z\" />" + juce::String::charToString (2) + odd);

    // Control characters beside the private-use characters the reader maps them
    // to, and beside its escape, in text as in attributes.
    juce::String mixed;
    for (const juce::juce_wchar c : { 1u, 0xf0001u, 0xf0000u, 0xf0000u, 1u, 0xf001fu, 0xffffu, 0xfffffu })
        mixed += c;
    element.setAttribute ("category", mixed);
    element.createNewChildElement ("mixed")->addTextElement (mixed);

    auto read = cvb::XmlText::parse (element.toString());
    EXPECT_TRUE (sameTree (read.get(), &element));
}

TEST (XmlText, PrivateUseCharactersInADocumentReadAsWritten)
{
    // 983040 and 983041 are 0xf0000 and 0xf0001 in decimal, so these characters appear as
    // references and as raw UTF-8, next to control characters written as references. Whatever the
    // spelling, the character named must come out.
    const char* const documents[] = {
        "<a x=\"&#1;&#983041;\">&#x000F0001;&#983040;&#7;</a>",
        "<a x=\"&#7;\xf3\xb0\x80\x87\">\xf3\xb0\x80\x80\xf3\xb0\x80\x81&#65535;</a>",
        // References mean nothing in CDATA, comments and processing instructions.
        "<?p &#1;?><a>&#1;<![CDATA[&#1;\xf3\xb0\x80\x81]]><!-- &#1; <![CDATA[ -->&#2;</a>",
    };

    for (auto* document : documents)
        EXPECT_TRUE (readsAsJuceDoes (juce::String::fromUTF8 (document))) << document;

    // Leading zeros beyond the eight digits JUCE's reader takes.
    const auto read = cvb::XmlText::parse ("<a x=\"&#x000000000F0001;&#00000000001;\"/>");
    ASSERT_NE (read, nullptr);
    // Both references run past eight digits yet name small numbers, so length alone is no ground
    // for refusal. The eight-digit ones among the refused cases fail because their values lie
    // beyond the last code point.
    EXPECT_EQ (read->getStringAttribute ("x"), juce::String::charToString (0xf0001) + juce::String::charToString (1));
}

// The form JUCE's properties file gives a value's element, also for an element
// that follows text and holds elements, where JUCE's writer crashes.
TEST (XmlText, SingleLineTextIsJucesWritersForm)
{
    const char* const documents[] = {
        "<a/>",
        "<a x=\"1 &amp; 2\" y=\"&lt;&gt;&quot;'\"><b>t&amp;u</b><c/></a>",
        "<a x=\"1&#10;2&#9;3&#13;\">line\nend</a>",
        "<a>t<b/>u</a>",
        "<a>\xc3\xa9&#7;&#65534;</a>",
    };

    for (auto* document : documents)
    {
        const auto element = cvb::XmlText::parse (juce::String::fromUTF8 (document));
        ASSERT_NE (element, nullptr) << document;
        EXPECT_EQ (cvb::XmlText::toSingleLine (*element),
                   element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())) << document;
    }

    const auto mixed = cvb::XmlText::parse ("<a>t<b x=\"1\"><c/></b>u<d/></a>");
    ASSERT_NE (mixed, nullptr);
    EXPECT_EQ (cvb::XmlText::toSingleLine (*mixed), "<a>t<b x=\"1\"><c/></b>u<d/></a>");
    // The first child of a is the text t, an element without a tag of its own, so it is written as
    // bare text.
    EXPECT_EQ (cvb::XmlText::toSingleLine (*mixed->getFirstChildElement()), "t");
}

// Every kind of file the program writes reads back through our reader as the
// tree that was written.
TEST (XmlText, EveryWrittenFileKindReadsBack)
{
    testhelpers::LogCapture quiet;
    const juce::TemporaryFile folder;
    folder.getFile().createDirectory();

    // The embedded default preset, and a preset file written from it.
    std::vector<cvb::Preset> factory;
    ASSERT_TRUE (AppAdapterImpl::getInstance()->addFactoryPresets (factory));
    // This is a reference into factory, so the vector must not grow from here on or embedded would
    // dangle.
    const auto& embedded = factory.back();
    ASSERT_TRUE (embedded.hasState());
    const auto presetFile = folder.getFile().getChildFile ("Default.cvpreset");
    ASSERT_TRUE (cvb::Preset (embedded).saveToFile (presetFile));
    const cvb::Preset reread (presetFile);
    ASSERT_TRUE (reread.hasState());
    EXPECT_TRUE (sameTree (reread.state.get(), embedded.state.get()));
    EXPECT_EQ (reread.name, embedded.name);

    // The processor's saved state and its chain state.
    MudHowlProcessor processor;
    testhelpers::applyChain (processor, *embedded.state);
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    EXPECT_TRUE (readsAsJuceDoes (cvb::Preset::decodeBlob (saved)));
    const auto chainState = pdb::EffectsChain::writeState (*processor.getEffectsChain(), false);
    ASSERT_NE (chainState, nullptr);
    EXPECT_TRUE (readsAsJuceDoes (chainState->toString()));

    // A second processor takes the saved state and saves it again. The two results are compared as
    // parsed trees, so differences in layout between attributes do not count.
    MudHowlProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock savedAgain;
    restored.getStateInformation (savedAgain);
    EXPECT_TRUE (sameTree (cvb::XmlText::parse (cvb::Preset::decodeBlob (savedAgain)).get(),
                           cvb::XmlText::parse (cvb::Preset::decodeBlob (saved)).get()));

    // The settings file.
    auto settings = cmn::SettingsFile::getInstance();
    settings->saveSettings();
    ASSERT_TRUE (settings->getFile().existsAsFile());
    EXPECT_TRUE (readsAsJuceDoes (settings->getFile().loadFileAsString()));

    // The standalone application's properties file, with XML as a value.
    const auto propertiesFile = folder.getFile().getChildFile ("app.settings");
    {
        // The scope ends the properties object before the file is read, so it cannot write in
        // between. save() is called explicitly because its result tells whether the write worked.
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile properties (propertiesFile, options);
        properties.setValue ("plain", "a & b");
        properties.setValue ("xml", &embedded.extraInfo);
        properties.setValue ("state", embedded.state.get());
        ASSERT_TRUE (properties.save());
    }
    EXPECT_TRUE (readsAsJuceDoes (propertiesFile.loadFileAsString()));
}

TEST (XmlText, APresetWhoseStateIsNamedLikeItsExtraInformationReadsBack)
{
    testhelpers::LogCapture quiet;
    // The state's tag is the one a preset uses for its extra information, so the document holds
    // two children of that name. A lookup by tag alone would give the same one for both; the
    // markers show which came back where.
    juce::XmlElement state ("extra_info");
    state.setAttribute ("marker", "state");
    cvb::Preset preset ("Odd", "Corvane", state, {}, {});
    preset.extraInfo.setAttribute ("marker", "extra");

    const auto read = cvb::Preset (cvb::XmlText::parse (preset.toXml()->toString()).get());
    ASSERT_TRUE (read.hasState());
    EXPECT_EQ (read.state->getStringAttribute ("marker"), "state");
    EXPECT_EQ (read.extraInfo.getStringAttribute ("marker"), "extra");
}

TEST (XmlText, APresetWithoutVersionIsIgnoredWithALogLine)
{
    testhelpers::LogCapture log;
    cvb::Preset preset ("NoVersion", "Corvane", juce::XmlElement ("effect_chain"), {}, {});
    auto xml = preset.toXml();
    // Only the version is taken from an otherwise complete preset, so nothing else can be the
    // reason for ignoring it.
    xml->removeAttribute ("version");

    const cvb::Preset read (xml.get());
    EXPECT_FALSE (read.hasState());
    EXPECT_TRUE (log.contains ("Preset ignored, no version"));
}
