/*
 * Applies hand-built and freshly written XML states to a ChainRig and checks the rebuilt chain by
 * instance numbers, connection targets, parameter values and the XML it writes back. A state holds
 * one element per node, and connections name their target by the position of its element, with -1
 * for the output node. Later cases feed in damaged or partial states and check what is dropped,
 * what is logged, how undo treats the change and how often the host is told.
 */
#include "Fixtures.h"

#include "effects/EffectBase.h"

#include <gtest/gtest.h>

using namespace testhelpers;

namespace
{

/** input -> A -> B -> output, with A also feeding the output directly. */
juce::XmlElement makeFanOutState()
{
    juce::XmlElement root ("effect_chain");
    // Each pair is a target's element index and the input it enters, so { 1, 0 } leads to input 0
    // of the second clean gain. The order of the pairs is the order of the connections.
    addEffect (root, pdb::CleanGain::typeUid, 0, { { 1, 0 }, { -1, 0 } });
    addEffect (root, pdb::CleanGain::typeUid, 1, { { -1, 0 } });
    addEffect (root, pdb::InputProcessor::typeUid, -1, { { 0, 0 } });
    addEffect (root, pdb::OutputProcessor::typeUid, -1);
    return root;
}

// Returns void because ASSERT_NE may only stand in a void function. A failed check leaves this
// helper, not the calling test.
void setGain (pdb::EffectBase& effect, float normalised)
{
    auto* gain = effect.getParameters().getParameter ("gain");
    ASSERT_NE (gain, nullptr);
    gain->setValueNotifyingHost (normalised);
}

float getGain (pdb::EffectBase& effect)
{
    return effect.getParameters().getParameter ("gain")->getValue();
}

} // namespace

TEST (EffectsChainState, WrittenStateRebuildsTheSameChain)
{
    ChainRig first;
    first.apply (makeFanOutState());
    ASSERT_EQ (first.chain.getEffects().size(), 2);

    // The two values differ from each other, so a state that swapped the effects would fail the
    // comparisons below.
    setGain (*first.chain.getEffects()[0], 0.2f);
    setGain (*first.chain.getEffects()[1], 0.9f);
    first.chain.getEffects()[1]->setPosition (12.5f, -3.0f);

    const auto written = first.write();

    ChainRig second;
    second.apply (*written);

    auto& effects = second.chain.getEffects();
    ASSERT_EQ (effects.size(), 2);
    EXPECT_EQ (effects[0]->getInstanceNumber(), 0);
    EXPECT_EQ (effects[1]->getInstanceNumber(), 1);
    EXPECT_EQ (second.targetsOf (second.chain.getInputNode()), (std::vector<int> { 0 }));
    EXPECT_EQ (second.targetsOf (*effects[0]), (std::vector<int> { 1, -1 }));
    EXPECT_EQ (second.targetsOf (*effects[1]), (std::vector<int> { -1 }));
    EXPECT_FLOAT_EQ (getGain (*effects[0]), 0.2f);
    EXPECT_FLOAT_EQ (getGain (*effects[1]), 0.9f);
    EXPECT_EQ (effects[1]->getX(), 12.5f);
    EXPECT_EQ (effects[1]->getForwardingSlot(), first.chain.getEffects()[1]->getForwardingSlot());

    // The flag ignores the order of attributes; the order of the child elements still counts.
    EXPECT_TRUE (second.write()->isEquivalentTo (written.get(), true));

    // Applying the same state again gives the same chain.
    second.apply (*written);
    EXPECT_TRUE (second.write()->isEquivalentTo (written.get(), true));
}

TEST (EffectsChainState, WriterFormat)
{
    ChainRig rig;
    juce::XmlElement direct ("effect_chain");
    addEffect (direct, pdb::InputProcessor::typeUid, -1, { { -1, 0 } });
    addEffect (direct, pdb::OutputProcessor::typeUid, -1);
    rig.apply (direct);

    const auto written = rig.write();
    EXPECT_EQ (written->getTagName(), "effect_chain");
    EXPECT_EQ (written->getNumAttributes(), 0);
    ASSERT_EQ (written->getNumChildElements(), 2);

    auto* in = written->getChildElement (0);
    EXPECT_EQ (in->getStringAttribute ("uid"), pdb::InputProcessor::typeUid);
    EXPECT_EQ (in->getIntAttribute ("inst"), -1);
    // Connection n of a port is a pair of attributes, connection_n for the target and
    // connection_end_n for the target's input. Here -1 and 0 mean input 0 of the output node.
    auto* port = in->getChildByName ("port_0");
    ASSERT_NE (port, nullptr);
    EXPECT_EQ (port->getStringAttribute ("connection_0"), "-1");
    EXPECT_EQ (port->getStringAttribute ("connection_end_0"), "0");

    auto* out = written->getChildElement (1);
    EXPECT_EQ (out->getNumChildElements(), 1); // its state only
    EXPECT_EQ (out->getChildElement (0)->getStringAttribute ("forwarding_params_slot_index"), "-1");

    // With true the slot index is left out altogether instead of being written as -1.
    const auto forPreset = rig.write (true);
    for (auto* effect : forPreset->getChildIterator())
        EXPECT_FALSE (effect->getChildElement (0)->hasAttribute ("forwarding_params_slot_index"));
}

TEST (EffectsChainState, ApplyingIsOneUndoStep)
{
    ChainRig rig;
    rig.apply (makeFanOutState());
    const auto before = rig.write();

    juce::XmlElement other ("effect_chain");
    addEffect (other, pdb::CleanGain::typeUid, 0, { { -1, 0 } });
    addEffect (other, pdb::InputProcessor::typeUid, -1, { { 0, 0 } });
    addEffect (other, pdb::OutputProcessor::typeUid, -1);
    rig.apply (other);
    ASSERT_EQ (rig.chain.getEffects().size(), 1);
    const auto after = rig.write();

    // Replacing two effects by one takes several removals, additions and connections, yet a single
    // undo() must return to the first state and a single redo() to the second.
    ASSERT_TRUE (rig.processor.undoManager.undo());
    EXPECT_TRUE (rig.write()->isEquivalentTo (before.get(), true));

    ASSERT_TRUE (rig.processor.undoManager.redo());
    EXPECT_TRUE (rig.write()->isEquivalentTo (after.get(), true));
}

TEST (EffectsChainState, UnknownEffectKeepsTheIndicesOfTheOthers)
{
    LogCapture log;
    ChainRig rig;
    juce::XmlElement state ("effect_chain");
    // Indices count the elements of the state, including the one that cannot be created. A's { 2,
    // 0 } therefore still means B, although B ends up as effect 1 of the chain.
    addEffect (state, pdb::CleanGain::typeUid, 0, { { 2, 0 }, { 1, 0 } }, "A");
    addEffect (state, "00000000-0000-0000-0000-000000000000", 0, { { 2, 0 } }, "Mystery");
    addEffect (state, pdb::CleanGain::typeUid, 1, { { -1, 0 } }, "B");
    addEffect (state, pdb::InputProcessor::typeUid, -1, { { 0, 0 } });
    addEffect (state, pdb::OutputProcessor::typeUid, -1);
    rig.apply (state);

    auto& effects = rig.chain.getEffects();
    ASSERT_EQ (effects.size(), 2);
    EXPECT_EQ (effects[1]->getInstanceNumber(), 1);
    EXPECT_EQ (rig.targetsOf (rig.chain.getInputNode()), (std::vector<int> { 0 }));
    EXPECT_EQ (rig.targetsOf (*effects[0]), (std::vector<int> { 1 })); // A -> B, the link to Mystery dropped
    EXPECT_EQ (rig.targetsOf (*effects[1]), (std::vector<int> { -1 }));
    EXPECT_TRUE (log.contains ("unable to create the processor: Mystery!"));
}

TEST (EffectsChainState, CyclesAndBadIndicesAreSkipped)
{
    LogCapture log;
    ChainRig rig;
    juce::XmlElement state ("effect_chain");
    // Only { 1, 0 } survives: there is no element 7 in a state of four, { 0, 0 } is the effect
    // feeding itself, and a clean gain has no input 3. The second effect's { 0, 0 } would close a
    // loop with the link already made.
    addEffect (state, pdb::CleanGain::typeUid, 0, { { 1, 0 }, { 7, 0 }, { 0, 0 }, { 1, 3 } });
    addEffect (state, pdb::CleanGain::typeUid, 1, { { 0, 0 }, { -1, 0 } });
    addEffect (state, pdb::InputProcessor::typeUid, -1, { { 0, 0 } });
    addEffect (state, pdb::OutputProcessor::typeUid, -1);
    rig.apply (state);

    auto& effects = rig.chain.getEffects();
    ASSERT_EQ (effects.size(), 2);
    EXPECT_EQ (rig.targetsOf (*effects[0]), (std::vector<int> { 1 }));
    EXPECT_EQ (rig.targetsOf (*effects[1]), (std::vector<int> { -1 }));
    EXPECT_TRUE (log.contains ("cycle"));
    EXPECT_TRUE (log.contains ("which is missing or was skipped"));

    // The chain still carries audio from input to output.
    rig.chain.prepareChain (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    buffer.setSample (0, 0, 0.5f);
    const auto result = rig.chain.runGraph (buffer, nullptr, false);
    EXPECT_TRUE (result.outputReached);
}

TEST (EffectsChainState, PortReadingRules)
{
    ChainRig rig;
    juce::XmlElement state ("effect_chain");
    auto* a = addEffect (state, pdb::CleanGain::typeUid, 0);
    auto* port = a->createNewChildElement ("port_0");
    port->setAttribute ("connection_0", "-1");
    port->setAttribute ("connection_end_0", "0");
    port->setAttribute ("stray", "1"); // an odd third attribute is ignored
    addEffect (state, pdb::InputProcessor::typeUid, -1, { { 0, 0 } });
    addEffect (state, pdb::OutputProcessor::typeUid, -1);
    rig.apply (state);

    ASSERT_EQ (rig.chain.getEffects().size(), 1);
    EXPECT_EQ (rig.targetsOf (*rig.chain.getEffects()[0]), (std::vector<int> { -1 }));

    // An element without effects empties the chain.
    rig.apply (juce::XmlElement ("effect_chain"));
    EXPECT_TRUE (rig.chain.getEffects().isEmpty());
    EXPECT_TRUE (rig.targetsOf (rig.chain.getInputNode()).empty());
}

TEST (EffectsChainState, FixedNodesKeepTheirParametersInsideATransaction)
{
    ChainRig rig;
    auto* onOff = rig.chain.getOutputNode().getParameters().getParameter ("on_off");
    // Written before the switch-off, so the state holds on_off at 1 while the live parameter goes
    // to 0. That difference shows whether applying takes the parameter.
    auto written = rig.write();
    onOff->setValueNotifyingHost (0.0f);
    written->getChildElement (1)->getChildElement (0)->setAttribute ("x_pos", 40.0);

    // The last argument decides: with true the output node's on_off stays at 0, while rig.apply
    // below takes the same state in full and puts it back to 1.
    pdb::EffectsChain::applyState (rig.chain.getEditContext(), &rig.processor.undoManager, written.get(), {}, true);
    EXPECT_EQ (onOff->getValue(), 0.0f); // only the position is taken
    EXPECT_EQ (rig.chain.getOutputNode().getX(), 40.0f);

    rig.apply (*written);
    EXPECT_EQ (onOff->getValue(), 1.0f);
}

TEST (EffectsChainState, ValidationRemovesPresetsWithoutAChain)
{
    LogCapture log;
    juce::XmlElement chain ("effect_chain");
    // Two of the four are bad: one whose root tag is Preset and one made from a null element. They
    // are erased from the vector itself, and the rest keep their order. The cast gives the null
    // pointer its element type.
    std::vector<cvb::Preset> presets {
        cvb::Preset ("one", "v", chain, "", juce::File()),
        cvb::Preset ("two", "v", juce::XmlElement ("Preset"), "", juce::File()),
        cvb::Preset ("three", "v", chain, "", juce::File()),
        cvb::Preset (static_cast<const juce::XmlElement*> (nullptr)),
    };

    pdb::EffectsChain::validateState (presets);
    ASSERT_EQ (presets.size(), 2u);
    EXPECT_EQ (presets[0].name, "one");
    EXPECT_EQ (presets[1].name, "three");
    EXPECT_TRUE (log.lines.contains ("State contains invalid state tag: Preset, expected: effect_chain"));
    EXPECT_TRUE (log.lines.contains ("Invalid effects chain state!"));
}

TEST (EffectsChainState, HostHearsOnceAfterTheRebuild)
{
    ChainRig rig;
    const auto before = rig.processor.getParameterInfoNotifications();
    rig.apply (makeFanOutState());
    EXPECT_EQ (rig.processor.getParameterInfoNotifications(), before + 1);

    // With deferral already on, the rebuild must stay silent and must leave the flag as it found
    // it, so that a caller's deferral outlives the rebuild.
    rig.forwarding->setDeferHostNotifications (true);
    rig.apply (makeFanOutState());
    EXPECT_EQ (rig.processor.getParameterInfoNotifications(), before + 1);
    EXPECT_TRUE (rig.forwarding->isDeferringHostNotifications());
}
