/*
 * Checks the two presets built into the product: the one AppAdapterImpl appends to a caller's
 * list, and the fallback blob held as raw bytes. Both end up as a cvb::Preset, from which the
 * tests read the name, the versions and the children of the state's XML. hasState() is asserted
 * before state is dereferenced, so a failed decode ends the test there.
 */
#include "effects/product/AppAdapterImpl.h"
#include "effects/InputProcessor.h"
#include "effects/OutputProcessor.h"
#include "presets/Preset.h"
#include "resources/PresetResources.h"

#include <gtest/gtest.h>

TEST (AppAdapterFactoryPresets, AppendsTheEmbeddedDefaultPreset)
{
    std::vector<cvb::Preset> list;
    // The list starts with one entry, so a size of 2 shows that the factory preset was added
    // behind what the caller already had.
    list.emplace_back (juce::File());

    ASSERT_TRUE (AppAdapterImpl::getInstance()->addFactoryPresets (list));
    ASSERT_EQ (list.size(), 2u);

    const auto& preset = list.back();
    ASSERT_TRUE (preset.hasState());
    EXPECT_EQ (preset.name, "Default");
    EXPECT_EQ (preset.uid, "{3267D62F-8A51-C4B9-9491-3EC34A1D5FC5}");
    EXPECT_EQ (preset.vendor, "Corvane");
    EXPECT_EQ (preset.category, "");
    EXPECT_EQ (preset.version, cvb::Preset::Version (1, 0, 7));
    EXPECT_EQ (preset.state->getTagName(), "effect_chain");
    EXPECT_EQ (preset.state->getStringAttribute ("state_version"), "1.0.7");
    EXPECT_EQ (preset.state->getNumChildElements(), 10);
}

TEST (AppAdapterFactoryPresets, FallbackBlobHoldsTheInputFeedingTheOutput)
{
    using namespace mudhowl::resources;
    ASSERT_GT (fallbackPresetBlobSize, 10u);
    EXPECT_EQ (juce::String (reinterpret_cast<const char*> (fallbackPresetBlob), 4), "CVPB");

    const cvb::Preset preset (fallbackPresetBlob, fallbackPresetBlobSize);
    ASSERT_TRUE (preset.hasState());
    EXPECT_EQ (preset.name, "Default");
    EXPECT_EQ (preset.category, "");
    EXPECT_EQ (preset.version, cvb::Preset::Version (1, 0, 0));
    EXPECT_EQ (preset.state->getStringAttribute ("state_version"), "1.0.5");

    ASSERT_EQ (preset.state->getNumChildElements(), 2);
    auto* input = preset.state->getChildElement (0);
    EXPECT_EQ (input->getStringAttribute ("uid"), pdb::InputProcessor::typeUid);
    ASSERT_NE (input->getChildByName ("port_0"), nullptr);
    // The default of 0 differs from the expected -1, which stands for the output, so a missing
    // attribute fails as well.
    EXPECT_EQ (input->getChildByName ("port_0")->getIntAttribute ("connection_0", 0), -1);
    EXPECT_EQ (preset.state->getChildElement (1)->getStringAttribute ("uid"), pdb::OutputProcessor::typeUid);
}
