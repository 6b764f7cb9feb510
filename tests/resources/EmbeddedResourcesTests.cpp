/*
 * Checks the data built into the program through two getters. getEmbeddedResource answers ids 1 to
 * 9 and cmn::getResource a wider set, and both leave the caller's block untouched for the unknown
 * ids tried here. For a known id the final size depends on the resource: a raw one replaces the
 * block, while a compressed one fills its start and keeps a larger block's size. The default
 * preset is also parsed, written again and followed from input to output.
 */
#include "resources/EmbeddedResources.h"
#include "resources/PresetResources.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

juce::String defaultPresetText()
{
    juce::MemoryBlock block;
    getEmbeddedResource (EmbeddedResourceIds::defaultPreset, block);
    return block.toString();
}

// Follows "port_0"/"connection_0" from the input node; returns the effect names in signal order.
juce::StringArray walkChain (const juce::XmlElement& chain)
{
    juce::Array<juce::XmlElement*> users;
    juce::XmlElement* input = nullptr;
    juce::XmlElement* output = nullptr;

    // Input and Output stay out of users because connection_0 counts positions in that list: 3
    // means the fourth other effect in document order, whatever its inst says, and -1 means the
    // output.
    for (auto* e : chain.getChildWithTagNameIterator ("effect"))
    {
        if (e->getStringAttribute ("name") == "Input")
            input = e;
        else if (e->getStringAttribute ("name") == "Output")
            output = e;
        else
            users.add (e);
    }

    juce::StringArray order;
    auto* node = input;

    // Twenty steps leave room for the ten nodes of the default preset and put an end to a chain
    // that loops back on itself.
    for (int steps = 0; node != nullptr && steps < 20; ++steps)
    {
        order.add (node->getStringAttribute ("name") + "/" + node->getStringAttribute ("inst"));

        if (node == output)
            break;

        auto* port = node->getChildByName ("port_0");
        if (port == nullptr)
            break;

        const auto target = port->getIntAttribute ("connection_0", -2);
        EXPECT_EQ (port->getIntAttribute ("connection_end_0", -2), 0);
        // A missing connection reads as -2. JUCE's Array gives a null pointer for an index out of
        // range, so the walk stops there and the returned list is short.
        node = target == -1 ? output : users[target];
    }

    return order;
}

} // namespace

TEST (EmbeddedResources, DefaultPresetIsTheDocumentWrittenAsTheProgramWritesIt)
{
    const auto text = defaultPresetText();
    ASSERT_EQ ((size_t) text.getNumBytesAsUTF8(), mudhowl::resources::defaultPresetExpandedSize);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Preset "));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);

    // Writing the parsed document again gives the same bytes, so the generator's
    // layout is the program's own.
    EXPECT_EQ (xml->toString(), text);

    EXPECT_EQ (xml->getStringAttribute ("uid"), "{3267D62F-8A51-C4B9-9491-3EC34A1D5FC5}");
    EXPECT_EQ (xml->getStringAttribute ("name"), "Default");
    EXPECT_EQ (xml->getStringAttribute ("plugin"), "Corvane-MudHowl");
    EXPECT_EQ (xml->getStringAttribute ("vendor"), "Corvane");
    // getStringAttribute gives an empty string for a missing attribute too, so the attribute's
    // presence is checked on its own.
    EXPECT_TRUE (xml->hasAttribute ("category"));
    EXPECT_EQ (xml->getStringAttribute ("category"), "");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1.0.7");

    auto* chain = xml->getChildElement (0);
    ASSERT_NE (chain, nullptr);
    EXPECT_EQ (chain->getTagName(), "effect_chain");
    EXPECT_EQ (chain->getStringAttribute ("state_version"), "1.0.7");
    EXPECT_EQ (chain->getNumChildElements(), 10);
    ASSERT_NE (xml->getChildByName ("extra_info"), nullptr);
    EXPECT_EQ (xml->getChildByName ("extra_info")->getNumChildElements(), 0);

    EXPECT_EQ (walkChain (*chain).joinIntoString (","),
               "Input/-1,NoiseGate/0,Tube Screamer/0,Muff 1Stage/2,Muff 1Stage/0,Muff Drive/0,"
               "Muff Tone/0,Clean Gain/0,Clean Gain/1,Output/-1");

    // Every stored number carries a decimal point.
    for (auto* e : chain->getChildWithTagNameIterator ("effect"))
        for (auto* param : e->getChildByName ("Parameters")->getChildWithTagNameIterator ("PARAM"))
            EXPECT_TRUE (param->getStringAttribute ("value").containsChar ('.'))
                << e->getStringAttribute ("name") << " " << param->getStringAttribute ("id");
}

TEST (EmbeddedResources, BlocksAndUnknownIds)
{
    // A larger block keeps its size and its tail.
    juce::MemoryBlock big (10000, true);
    static_cast<char*> (big.getData())[9999] = 'z';
    getEmbeddedResource (EmbeddedResourceIds::defaultPreset, big);
    EXPECT_EQ (big.getSize(), 10000u);
    EXPECT_EQ (static_cast<char*> (big.getData())[9999], 'z');
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (big.getData()),
                                       (int) mudhowl::resources::defaultPresetExpandedSize),
               defaultPresetText());

    // Unknown here means unknown to getEmbeddedResource: 10, 12 and 64008 do exist for
    // cmn::getResource. An untouched "abc" is the sign that nothing was delivered.
    for (const int id : { 0, 10, 12, -1, 64008 })
    {
        juce::MemoryBlock block ("abc", 3);
        getEmbeddedResource (id, block);
        EXPECT_EQ (block.toString(), "abc") << id;
    }
}

namespace
{

// Two closed ranges, 1 to 12 and 64008 to 64045, make 50 ids. A resource added outside them goes
// untested until its id is added here.
std::vector<int> everyResourceId()
{
    std::vector<int> ids;
    for (int id = 1; id <= 12; ++id)
        ids.push_back (id);
    for (int id = 64008; id <= 64045; ++id)
        ids.push_back (id);
    return ids;
}

} // namespace

TEST (EmbeddedResources, EveryIdDeliversItsBytesThroughEachGetter)
{
    for (const int id : everyResourceId())
    {
        SCOPED_TRACE (id);

        juce::MemoryBlock block;
        ASSERT_TRUE (cmn::getResource (id, block));
        ASSERT_FALSE (block.isEmpty());

        const auto* stored = cmn::getResourceData (id);
        ASSERT_NE (stored, nullptr);

        // The size tables begin with id 1, so id 1 is entry 0. Ids past the numbered ones skip the
        // size checks and only have to give some bytes.
        if (id <= cmn::numNumberedResources)
        {
            const auto storedSize = cmn::resourceStoredSizes[(size_t) id - 1];
            const auto expandedSize = cmn::resourceExpandedSizes[(size_t) id - 1];
            EXPECT_EQ (block.getSize(), expandedSize);

            // Raw resources come out as they are stored.
            if (storedSize == expandedSize)
            {
                EXPECT_EQ (block, juce::MemoryBlock (stored, storedSize));
            }
        }

        juce::MemoryBlock product;
        getEmbeddedResource (id, product);

        // The block began empty, so if it is still empty the product getter did not answer. Ids
        // from 10 up come from the framework getter alone.
        if (id <= 9)
            EXPECT_EQ (product, block);
        else
            EXPECT_TRUE (product.isEmpty());
    }
}

TEST (EmbeddedResources, RawResourcesReplaceTheBlockAndCompressedOnesFillItsStart)
{
    const auto strip = (size_t) cmn::resourceStoredSizes[EmbeddedResourceIds::lampStrip - 1];
    // Equal sizes mark the strip as raw. Were it stored compressed, the checks below would expect
    // the wrong behaviour.
    ASSERT_EQ (strip, cmn::resourceExpandedSizes[EmbeddedResourceIds::lampStrip - 1]);

    juce::MemoryBlock big (strip + 5000, true);
    getEmbeddedResource (EmbeddedResourceIds::lampStrip, big);
    EXPECT_EQ (big.getSize(), strip);

    juce::MemoryBlock framework (strip + 5000, true);
    EXPECT_TRUE (cmn::getResource (EmbeddedResourceIds::lampStrip, framework));
    EXPECT_EQ (framework, big);

    // The licence text: a larger block keeps its size, the text fills its start.
    const auto licence = (size_t) cmn::resourceExpandedSizes[EmbeddedResourceIds::productLicence - 1];
    juce::MemoryBlock text (licence + 100, true);
    static_cast<char*> (text.getData())[licence + 99] = 'z';
    EXPECT_TRUE (cmn::getResource (EmbeddedResourceIds::productLicence, text));
    // The block stays 100 bytes larger than the text, so whoever passes a larger block must take
    // the text's length from the size table, as the read below does, and not from the block.
    EXPECT_EQ (text.getSize(), licence + 100);
    EXPECT_EQ (static_cast<char*> (text.getData())[licence + 99], 'z');
    EXPECT_TRUE (juce::String::fromUTF8 (static_cast<const char*> (text.getData()), (int) licence)
                     .contains ("%(PRODUCT)%"));
}

TEST (EmbeddedResources, UnknownIdsLeaveTheBlockAlone)
{
    // Both ranges are tried just outside their ends: 0 and 13 around 1 to 12, 64007 and 64046
    // around 64008 to 64045.
    for (const int id : { 0, -1, 13, 64007, 64046, 1000 })
    {
        SCOPED_TRACE (id);
        juce::MemoryBlock block ("abc", 3);
        EXPECT_FALSE (cmn::getResource (id, block));
        EXPECT_EQ (block.toString(), "abc");
        EXPECT_EQ (cmn::getResourceData (id), nullptr);
    }
}
