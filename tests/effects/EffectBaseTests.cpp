/*
 * Checks what effect nodes have in common whatever their type: the on/off switch, the bypass
 * choice, saved state, port names and level metering, then the registry that creates them by uid.
 * Nodes are built directly or through a registry factory, often without an undo manager.
 * RecordingEffect logs how it was run, which makes the path chosen by processNode visible. State
 * travels as XML from saveState on one node to loadState on another.
 */
#include "effects/registry/EffectRegistry.h"
#include "effects/InputProcessor.h"
#include "effects/OutputProcessor.h"
#include "effects/circuits/CleanGain.h"
#include "effects/circuits/DCBlocker.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

using testhelpers::RecordingEffect;

TEST (EffectBase, EveryNodeBeginsWithAnOnOffSwitch)
{
    std::vector<std::unique_ptr<pdb::EffectBase>> nodes;
    nodes.push_back (std::make_unique<pdb::InputProcessor> (nullptr));
    nodes.push_back (std::make_unique<pdb::OutputProcessor> (nullptr));
    nodes.push_back (std::make_unique<pdb::CleanGain> (nullptr));

    for (auto& node : nodes)
    {
        auto& params = node->getParameters().processor.getParameters();
        ASSERT_FALSE (params.isEmpty());
        // Position counts here: the switch must be the node's first parameter, not merely present.
        auto* first = dynamic_cast<juce::AudioParameterBool*> (params[0]);
        ASSERT_NE (first, nullptr) << node->getUid();
        EXPECT_EQ (first->getParameterID(), "on_off");
        EXPECT_EQ (first->getName (100), "On/Off");
        EXPECT_EQ (first->getVersionHint(), 0);
        EXPECT_TRUE (first->get());
        EXPECT_TRUE (node->getName().isEmpty());

        // Begins at 1 because the switch is the only parameter allowed to carry a display name.
        for (int i = 1; i < params.size(); ++i)
        {
            auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
            EXPECT_TRUE (withId->getName (100).isEmpty()) << withId->getParameterID();
            EXPECT_EQ (withId->getVersionHint(), 0);
        }
    }
}

TEST (EffectBase, OnOffSelectsTheBypassPath)
{
    std::vector<testhelpers::Step> log;
    RecordingEffect node ("a", &log);
    juce::AudioBuffer<float> b (2, 4);
    b.clear();

    node.processNode (b);
    // A normalised 0 turns the switch off, so the second call is expected on the bypass path.
    node.getParameters().getParameter ("on_off")->setValueNotifyingHost (0.0f);
    node.processNode (b);

    ASSERT_EQ (log.size(), 2u);
    EXPECT_FALSE (log[0].bypassed);
    EXPECT_TRUE (log[1].bypassed);
    EXPECT_EQ (b.getSample (0, 0), 1.0f);
}

TEST (EffectBase, StateRoundTripsAndForeignTagsAreIgnored)
{
    RecordingEffect node ("a", nullptr);
    auto fresh = node.saveState();
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (fresh->getTagName(), "Parameters");
    // The fallback of -1 differs from the expected 0, so a missing attribute fails the test
    // instead of passing as the default position.
    EXPECT_EQ (fresh->getDoubleAttribute ("x_pos", -1.0), 0.0);
    EXPECT_EQ (fresh->getDoubleAttribute ("y_pos", -1.0), 0.0);
    // JUCE returns 0 for a missing attribute here, so -1 proves that the unset slot is really
    // written.
    EXPECT_EQ (fresh->getIntAttribute ("forwarding_params_slot_index"), -1);

    node.getParameters().getParameter ("amount")->setValueNotifyingHost (0.8f);
    node.setPosition (12.5f, -3.0f);
    node.setForwardingSlot (7);
    auto saved = node.saveState();

    RecordingEffect other ("b", nullptr);
    other.loadState (saved.get(), {}, true);
    EXPECT_FLOAT_EQ (other.getParameters().getParameter ("amount")->getValue(), 0.8f);
    EXPECT_EQ (other.getForwardingSlot(), 7);
    EXPECT_FLOAT_EQ (other.getX(), 12.5f);
    EXPECT_FLOAT_EQ (other.getY(), -3.0f);

    // The tag is not "Parameters", so slot 3 must be ignored. A null state changes nothing either,
    // and the slot stays at 7.
    juce::XmlElement preset ("Preset");
    preset.setAttribute ("forwarding_params_slot_index", 3);
    other.loadState (&preset, {}, true);
    other.loadState (nullptr, {}, true);
    EXPECT_EQ (other.getForwardingSlot(), 7);

    // A state with the right tag but no slot attribute, loaded with false, puts the slot back to
    // -1 instead of leaving the old 7.
    saved->removeAttribute ("forwarding_params_slot_index");
    other.loadState (saved.get(), {}, false);
    EXPECT_EQ (other.getForwardingSlot(), -1);
}

TEST (EffectBase, PortNames)
{
    pdb::CleanGain gain (nullptr);
    EXPECT_EQ (gain.getPortName (0, true), "Audio Input");
    EXPECT_EQ (gain.getPortName (0, false), "Audio Output");
    pdb::OutputProcessor out (nullptr);
    EXPECT_EQ (out.getNumOutputPorts(), 0);
    EXPECT_EQ (out.getPortName (0, false), "");
    pdb::InputProcessor in (nullptr);
    EXPECT_EQ (in.getNumInputPorts(), 0);
    EXPECT_EQ (in.getNumOutputPorts(), 1);
}

TEST (EffectBase, LevelMeasureIsMeanOfChannelDb)
{
    juce::AudioBuffer<float> b (2, 4);
    b.clear();
    // Silence is held at a floor of -100 dB, as the logarithm of 0 has no finite value.
    EXPECT_EQ (pdb::EffectBase::measureLevelDb (b), -100.0f);
    for (int i = 0; i < 4; ++i)
    {
        b.setSample (0, i, 1.0f);  // 0 dB
        b.setSample (1, i, 0.1f);  // -20 dB
    }
    // The channels are averaged in dB: (0 - 20) / 2 = -10. Averaging the amplitudes first would
    // give 0.55, about -5.2 dB.
    EXPECT_NEAR (pdb::EffectBase::measureLevelDb (b), -10.0f, 1.0e-4f);
}

TEST (LevelDetector, CoefficientFollowsThePreviousStepsDirection)
{
    cvb::LevelDetector<float> d;
    EXPECT_EQ (d.getPublishedLevel(), 0.0f);
    d.prepare (48000.0, 16);
    // prepare publishes -100 but leaves the running level at 0, which is why the first step below
    // starts from 0.
    EXPECT_EQ (d.getPublishedLevel(), -100.0f);
    const float attack = d.getAttackCoefficient(), release = d.getReleaseCoefficient();
    // This is the one-pole coefficient for a time constant of 15 ms: 1 - exp(-1 / 720), about
    // 0.00139 per sample.
    EXPECT_NEAR (attack, 1.0f - std::exp (-1000.0f / 48000.0f / 15.0f), 1.0e-7f);

    d.process (-10.0f); // falling from 0 with the attack coefficient (rising starts true)
    EXPECT_NEAR (d.getLevel(), -10.0f * attack, 1.0e-6f);
    const float afterFall = d.getLevel();
    // The direction is updated after the coefficient has been picked, so each turn takes effect
    // one step late. The step before this one fell, hence release; the next one follows a rise and
    // uses attack.
    d.process (0.0f); // first step of a rise uses the release coefficient
    EXPECT_NEAR (d.getLevel(), afterFall + release * (0.0f - afterFall), 1.0e-6f);
    const float afterFirstRise = d.getLevel();
    d.process (0.0f); // then the attack coefficient
    EXPECT_NEAR (d.getLevel(), afterFirstRise + attack * (0.0f - afterFirstRise), 1.0e-6f);
}

TEST (EffectBase, MeteringWithTwoInputsMeasuresEachInputBuffer)
{
    RecordingEffect node ("m", nullptr, nullptr, 2);
    node.setMeteringEnabled (true);
    EXPECT_EQ (node.getInputLevel (0), 0.0f);

    // The input buffers have no samples until the chain prepares the node.
    for (int i = 0; i < 2; ++i)
        node.getInputBuffer (i).setSize (2, 32);
    // Input 0 is silent and input 1 sits at full scale, so the two meters must move apart.
    node.getInputBuffer (0).clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (node.getInputBuffer (1).getWritePointer (ch), 1.0f, 32);

    // The buffer handed in is silent. If it were measured in place of the node's own input
    // buffers, input 1 would fall below 0 as well.
    juce::AudioBuffer<float> handed (2, 32);
    handed.clear();
    node.processNode (handed);
    EXPECT_LT (node.getInputLevel (0), 0.0f); // moving toward -100
    EXPECT_EQ (node.getInputLevel (1), 0.0f); // at 0 dB from 0
}

TEST (EffectRegistry, FindsRegisteredTypesByExactUid)
{
    EXPECT_NE (pdb::EffectRegistry::find (pdb::CleanGain::typeUid), nullptr);
    // The lookup is case-sensitive, so a uid has to be stored and passed on unchanged.
    EXPECT_EQ (pdb::EffectRegistry::find (juce::String (pdb::CleanGain::typeUid).toLowerCase()), nullptr);
    // The chain's input and output nodes and the DC blocker have uids but no entry, so they cannot
    // be created through the registry.
    EXPECT_EQ (pdb::EffectRegistry::find (pdb::InputProcessor::typeUid), nullptr);
    EXPECT_EQ (pdb::EffectRegistry::find (pdb::OutputProcessor::typeUid), nullptr);
    EXPECT_EQ (pdb::EffectRegistry::find (pdb::DCBlocker::typeUid), nullptr);
    EXPECT_EQ (pdb::EffectRegistry::find (""), nullptr);

    // Declared before the nodes, so it outlives them; both keep a pointer to it.
    juce::UndoManager um;
    auto a = pdb::EffectRegistry::create (pdb::CleanGain::typeUid, &um);
    auto b = pdb::EffectRegistry::create (pdb::CleanGain::typeUid, &um);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    EXPECT_NE (a.get(), b.get());
    EXPECT_EQ (a->getUid(), pdb::CleanGain::typeUid);
    EXPECT_EQ (a->getCategory(), pdb::EffectRegistry::find (pdb::CleanGain::typeUid)->category);
    EXPECT_EQ (a->getParameters().undoManager, &um);

    // Holds every entry to its own key and category, so a type registered under the wrong uid
    // fails here. The factories must also accept a null undo manager.
    for (const auto& [uid, descriptor] : pdb::EffectRegistry::getEntries())
    {
        auto node = descriptor.factory (nullptr);
        ASSERT_NE (node, nullptr);
        EXPECT_EQ (node->getUid(), uid);
        EXPECT_EQ (node->getCategory(), descriptor.category);
    }
}
