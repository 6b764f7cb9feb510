/*
 * Checks how the three knob parameters of MudHowlProcessor attach to the effects a chain holds. A
 * test describes a chain as XML with lineOf, applies it to a fresh processor and asks the forward
 * manager which effect parameter each knob forwards to. The match goes by effect type and instance
 * number, so a chain can leave a knob without a target, and the knob then reports the name
 * "Unused". Index 0 is volume, 1 is tone and 2 is sustain.
 */
#include "Fixtures.h"

#include "effects/circuits/BigMuffDrive.h"
#include "effects/circuits/BigMuffTone.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

using namespace testhelpers;

namespace
{
const juce::String toneUid { pdb::BigMuffTone::typeUid };
const juce::String driveUid { pdb::BigMuffDrive::typeUid };

cvb::ForwardingParameter& knob (MudHowlProcessor& p, int index)
{
    return *p.getForwardManager()->getForwardingParameter (index);
}

/** input -> effects in the given order -> output. */
juce::XmlElement lineOf (std::initializer_list<std::pair<juce::String, int>> effects)
{
    juce::XmlElement root ("effect_chain");
    const int count = (int) effects.size();
    int index = 0;
    for (const auto& [uid, inst] : effects)
    {
        // Effects are addressed by position and each feeds the next; the last one gets -1, the
        // output. Three effects give 1, 2, -1.
        const int next = index + 1 < count ? index + 1 : -1;
        addEffect (root, uid, inst, { { next, 0 } });
        ++index;
    }
    // Without effects the input feeds the output directly; otherwise it feeds effect 0.
    addEffect (root, pdb::InputProcessor::typeUid, -1, { { count > 0 ? 0 : -1, 0 } });
    addEffect (root, pdb::OutputProcessor::typeUid, -1);
    return root;
}
} // namespace

TEST (MudHowlProcessor, HasTheThreeKnobParametersUnboundAfterTheFramework)
{
    const auto& table = MudHowlProcessor::getCtrlParamTable();
    ASSERT_EQ (table.size(), 3u);

    MudHowlProcessor p;
    applyChain (p, lineOf ({}));
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 13);

    const char* ids[] = { "volumeParam", "toneParam", "sustainParam" };
    for (int i = 0; i < 3; ++i)
    {
        // Ten framework parameters come first, so the knobs sit at 10 to 12 in table order.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[10 + i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), ids[i]);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getName (100), "Unused");
        EXPECT_EQ (table[(size_t) i].ctrlParamId, ids[i]);
    }
}

TEST (MudHowlProcessor, KnobsBindToTheEffectsTheTableNames)
{
    MudHowlProcessor p;
    // Volume must take clean gain 1 at the end, not clean gain 0 at the front, and tone must take
    // instance 0 although instance 1 is there too.
    applyChain (p, lineOf ({ { pdb::CleanGain::typeUid, 0 }, { driveUid, 0 }, { toneUid, 0 }, { toneUid, 1 }, { pdb::CleanGain::typeUid, 1 } }));

    auto& effects = p.getEffectsChain()->getEffects();
    ASSERT_EQ (effects.size(), 5);

    EXPECT_EQ (knob (p, 0).getTarget(), effects[4]->getParameters().getParameter ("gain"));
    EXPECT_EQ (knob (p, 0).getName (100), "Volume");
    EXPECT_EQ (knob (p, 1).getTarget(), effects[2]->getParameters().getParameter ("tone"));
    EXPECT_EQ (knob (p, 1).getName (100), "Tone");
    EXPECT_EQ (knob (p, 2).getTarget(), effects[1]->getParameters().getParameter ("sustain"));
    EXPECT_EQ (knob (p, 2).getName (100), "Sustain");

    // Moving the knob moves the effect parameter.
    knob (p, 1).setValueNotifyingHost (0.2f);
    EXPECT_NEAR (effects[2]->getParameters().getParameter ("tone")->getValue(), 0.2f, 1e-6f);
}

TEST (MudHowlProcessor, OnlyTheSecondCleanGainDrivesTheVolumeKnob)
{
    MudHowlProcessor p;
    applyChain (p, lineOf ({ { pdb::CleanGain::typeUid, 0 } }));
    EXPECT_EQ (knob (p, 0).getTarget(), nullptr);
    EXPECT_EQ (knob (p, 0).getName (100), "Unused");
}

TEST (MudHowlProcessor, AnyRemovalUnbindsAllThreeKnobs)
{
    MudHowlProcessor p;
    applyChain (p, lineOf ({ { driveUid, 0 }, { toneUid, 0 }, { pdb::CleanGain::typeUid, 0 }, { pdb::CleanGain::typeUid, 1 } }));
    ASSERT_NE (knob (p, 0).getTarget(), nullptr);

    // Effect 2 is clean gain 0, which no knob targets, and still its removal notice clears every
    // binding.
    p.getForwardManager()->processorRemoved (p.getEffectsChain()->getEffects()[2]);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (knob (p, i).getTarget(), nullptr);
        EXPECT_EQ (knob (p, i).getName (100), "Unused");
    }
}

TEST (MudHowlProcessor, AttachmentsFindKnobsInTheForwardingTree)
{
    MudHowlProcessor p;
    applyChain (p, lineOf ({ { toneUid, 0 } }));

    // The sliders are declared before the attachments, so the attachments are destroyed first and
    // can still unregister from them.
    juce::Slider toneKnob, inputKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> a (p.createSliderAttachment ("toneParam", toneKnob));
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> b (p.createSliderAttachment ("in_level", inputKnob));

    toneKnob.setValue (toneKnob.getMinimum(), juce::sendNotificationSync);
    EXPECT_NEAR (knob (p, 1).getValue(), 0.0f, 1e-6f);

    inputKnob.setValue (1.0, juce::sendNotificationSync);
    EXPECT_NEAR (rawValue (p, "in_level"), 1.0f, 1e-6f);
}
