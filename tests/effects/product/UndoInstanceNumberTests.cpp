/*
 * Checks that undo and redo give an effect back its instance number and, with it, the volume
 * knob's binding. Effects leave the chain through AddOrRemoveEffect actions or when a whole chain
 * is applied, and each step under test has its own undo transaction, so one undo() reverts one
 * step. The tests hold raw pointers to effects across their removal, which relies on the undo
 * history keeping the removed objects alive.
 */
#include "Fixtures.h"

#include "effects/AddOrRemoveEffect.h"
#include "effects/product/AppAdapterImpl.h"
#include "presets/Preset.h"

#include <gtest/gtest.h>

using namespace testhelpers;

namespace
{
cvb::ForwardingParameter& volumeKnob (MudHowlProcessor& p)
{
    return *p.getForwardManager()->getForwardingParameter (0);
}

juce::RangedAudioParameter* gainOf (pdb::EffectBase* effect)
{
    return effect->getParameters().getParameter ("gain");
}

std::vector<pdb::EffectBase*> cleanGains (MudHowlProcessor& p)
{
    std::vector<pdb::EffectBase*> found;
    for (auto* e : p.getEffectsChain()->getEffects())
        if (e->getUid() == pdb::CleanGain::typeUid)
            found.push_back (e);
    return found;
}

void removeAsOneStep (MudHowlProcessor& p, pdb::EffectBase* effect)
{
    // A transaction for each removal keeps two of them apart; in a shared one, a single undo()
    // would revert both. The undo manager takes ownership of the action.
    p.getUndoManager().beginNewTransaction();
    p.getUndoManager().perform (new pdb::AddOrRemoveEffect (*p.getEffectsChain(), effect, true));
}
} // namespace

// A removed effect that comes back through undo or redo takes the instance number
// it had, so the volume knob, bound by type and number, stays on the same effect.
TEST (UndoInstanceNumbers, RemovingBothCleanGainsOfTheDefaultPresetAndUndoingKeepsTheVolumeKnob)
{
    std::vector<cvb::Preset> factory;
    ASSERT_TRUE (AppAdapterImpl::getInstance()->addFactoryPresets (factory));
    ASSERT_FALSE (factory.empty());

    MudHowlProcessor p;
    applyChain (p, *factory.back().state);

    auto gains = cleanGains (p);
    ASSERT_EQ (gains.size(), 2u);
    // The order in the chain is not assumed: first is the gain numbered 0, wherever it stands.
    auto* first = gains[0]->getInstanceNumber() == 0 ? gains[0] : gains[1];
    auto* second = first == gains[0] ? gains[1] : gains[0];
    ASSERT_EQ (second->getInstanceNumber(), 1);
    ASSERT_EQ (volumeKnob (p).getTarget(), gainOf (second));

    // Either order of removal: undoing both gives each its number and the knob its effect.
    for (bool secondFirst : { false, true })
    {
        SCOPED_TRACE (secondFirst ? "instance 1 removed first" : "instance 0 removed first");
        removeAsOneStep (p, secondFirst ? second : first);
        removeAsOneStep (p, secondFirst ? first : second);
        EXPECT_TRUE (cleanGains (p).empty());
        EXPECT_EQ (volumeKnob (p).getTarget(), nullptr);

        // Undo runs backwards. When instance 0 was removed first, instance 1 returns to a chain
        // without clean gains and must still be number 1. The second round starts from the chain
        // restored here.
        ASSERT_TRUE (p.getUndoManager().undo());
        ASSERT_TRUE (p.getUndoManager().undo());

        EXPECT_EQ (first->getInstanceNumber(), 0);
        EXPECT_EQ (second->getInstanceNumber(), 1);
        EXPECT_EQ (volumeKnob (p).getTarget(), gainOf (second));
    }
}

TEST (UndoInstanceNumbers, AnAppliedChainKeepsItsNumbersThroughUndoAndRedo)
{
    MudHowlProcessor p;
    applyChain (p, straightChain());

    juce::XmlElement chain ("effect_chain");
    // A lone clean gain numbered 1 leaves 0 unused, so a number handed out afresh from 0 would
    // show.
    addEffect (chain, pdb::CleanGain::typeUid, 1, { { -1, 0 } });
    addEffect (chain, pdb::InputProcessor::typeUid, -1, { { 0, 0 } });
    addEffect (chain, pdb::OutputProcessor::typeUid, -1);

    // Separates this chain from the straight one, so a single undo returns to that chain and goes
    // no further back.
    p.getUndoManager().beginNewTransaction();
    applyChain (p, chain);
    ASSERT_EQ (cleanGains (p).size(), 1u);
    auto* gain = cleanGains (p)[0];
    EXPECT_EQ (gain->getInstanceNumber(), 1);
    EXPECT_EQ (volumeKnob (p).getTarget(), gainOf (gain));

    ASSERT_TRUE (p.getUndoManager().undo());
    EXPECT_TRUE (cleanGains (p).empty());
    ASSERT_TRUE (p.getUndoManager().redo());

    ASSERT_EQ (cleanGains (p).size(), 1u);
    EXPECT_EQ (cleanGains (p)[0], gain);
    EXPECT_EQ (gain->getInstanceNumber(), 1);
    EXPECT_EQ (volumeKnob (p).getTarget(), gainOf (gain));
}
