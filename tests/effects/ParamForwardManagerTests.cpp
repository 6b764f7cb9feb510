/*
 * Exercises the manager that ties 500 host-visible parameters of the processor to the parameters
 * of the effects in a chain. An effect takes one of forty slots while one is free, and slot n
 * covers the parameters from index 12 * n on. Cases add, remove, undo and redo effects and then
 * look at slot, target and name, or at how often the host was notified. The settings object is
 * shared between tests, so the last two cases set or remove its property before building a rig.
 */
#include "Fixtures.h"

#include "effects/AddOrRemoveEffect.h"
#include "constants/RefreshParamTreeID.h"
#include "effects/circuits/CleanGain.h"
#include "processor/SettingsFile.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <optional>

using namespace testhelpers;

namespace
{

pdb::EffectBase* addCleanGain (ChainRig& rig)
{
    auto node = std::make_unique<pdb::CleanGain> (&rig.processor.undoManager);
    auto* raw = node.get();
    rig.processor.undoManager.perform (new pdb::AddOrRemoveEffect (rig.chain, std::move (node), true));
    return raw;
}

void removeEffect (ChainRig& rig, pdb::EffectBase* node)
{
    rig.processor.undoManager.perform (new pdb::AddOrRemoveEffect (rig.chain, node, true));
}

// Stands in for the host. Values and gestures go to separate lists, so their order relative to
// each other is not kept.
struct GestureRecorder final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float v) override { values.push_back (v); }
    void parameterGestureChanged (int, bool starting) override { gestures.push_back (starting); }
    std::vector<float> values;
    std::vector<bool> gestures;
};

} // namespace

TEST (ParamForwardManager, BuildsTheForwardingParametersOnTheProcessor)
{
    ChainRig rig;
    EXPECT_EQ (rig.forwarding->getNumForwardingParameters(), 500);
    EXPECT_EQ (rig.processor.getParameters().size(), 500);
    EXPECT_EQ (rig.forwarding->getForwardingTree().state.getType().toString(), "fwd_params");

    auto* p = rig.forwarding->getForwardingParameter (17);
    EXPECT_EQ (p->getParameterID(), "forward_param_17");
    EXPECT_EQ (p->getVersionHint(), 100);
    EXPECT_EQ (p->getName (100), "Unused");
    EXPECT_EQ (rig.forwarding->getForwardingParameter (500), nullptr);
}

TEST (ParamForwardManager, FortySlotsThenNone)
{
    LogCapture log;
    ChainRig rig;
    std::vector<pdb::EffectBase*> nodes;

    for (int i = 0; i < 40; ++i)
    {
        nodes.push_back (addCleanGain (rig));
        EXPECT_EQ (nodes.back()->getForwardingSlot(), i);
    }

    // Forty slots of twelve use 480 of the 500 parameters, but the limit is the slot count. The
    // effect without a slot has -1 and does not get slot 7 when it falls free below; the next
    // effect added takes it.
    auto* extra = addCleanGain (rig);
    EXPECT_EQ (extra->getForwardingSlot(), -1);
    EXPECT_TRUE (log.contains ("- no free slots available!"));

    removeEffect (rig, nodes[7]);
    EXPECT_FALSE (rig.forwarding->isSlotTaken (7));
    EXPECT_EQ (rig.forwarding->getForwardingParameter (12 * 7)->getTarget(), nullptr);
    EXPECT_EQ (nodes[7]->getForwardingSlot(), 7); // kept for a later return

    auto* next = addCleanGain (rig);
    EXPECT_EQ (next->getForwardingSlot(), 7);
}

TEST (ParamForwardManager, BindsNamesAndFollowsBothWays)
{
    ChainRig rig;
    addCleanGain (rig);
    auto* second = addCleanGain (rig); // instance 1, slot 1
    ASSERT_EQ (second->getInstanceNumber(), 1);
    ASSERT_EQ (second->getForwardingSlot(), 1);

    // Slot 1 starts at 12 * 1, with on/off first and gain after it at 13.
    auto* onOff = rig.forwarding->getForwardingParameter (12);
    auto* gain = rig.forwarding->getForwardingParameter (13);
    EXPECT_EQ (onOff->getName (100), "1: On/Off");
    EXPECT_EQ (gain->getName (100), "1: " + second->getParameters().getParameter ("gain")->getName (1024));

    auto* effectGain = second->getParameters().getParameter ("gain");
    ASSERT_EQ (gain->getTarget(), effectGain);

    // Host moves the forwarding parameter: the effect parameter follows at once.
    gain->setValueNotifyingHost (0.25f);
    EXPECT_FLOAT_EQ (effectGain->getValue(), 0.25f);

    // The effect's control moves: the host hears it, with the gesture.
    GestureRecorder host;
    gain->addListener (&host);
    effectGain->beginChangeGesture();
    effectGain->setValueNotifyingHost (0.75f);
    effectGain->endChangeGesture();
    // The recorder must be taken off before it goes out of scope.
    gain->removeListener (&host);

    // Exactly one value: the link works both ways, and the change must not come back as an echo.
    ASSERT_EQ (host.values.size(), 1u);
    EXPECT_FLOAT_EQ (host.values[0], 0.75f);
    EXPECT_EQ (host.gestures, (std::vector<bool> { true, false }));
    EXPECT_FLOAT_EQ (gain->getValue(), 0.75f);
}

TEST (ParamForwardManager, UndoAndRedoUnbindAndRebind)
{
    ChainRig rig;
    addCleanGain (rig);
    auto* node = addCleanGain (rig);
    auto* forwarded = rig.forwarding->getForwardingParameter (13);
    ASSERT_NE (forwarded->getTarget(), nullptr);

    const auto before = rig.processor.getParameterInfoNotifications();
    ASSERT_TRUE (rig.processor.undoManager.undo()); // the second add is undone
    EXPECT_EQ (forwarded->getTarget(), nullptr);
    EXPECT_EQ (forwarded->getName (100), "Unused");
    EXPECT_FALSE (rig.forwarding->isSlotTaken (1));
    EXPECT_GT (rig.processor.getParameterInfoNotifications(), before);

    ASSERT_TRUE (rig.processor.undoManager.redo());
    // Redo puts back the same object, so node is still valid, and the forwarding parameter must be
    // tied to it again.
    EXPECT_EQ (node->getForwardingSlot(), 1);
    EXPECT_EQ (forwarded->getTarget(), node->getParameters().getParameter ("gain"));
}

TEST (ParamForwardManager, SlotOutOfRangeTakesAFreeOne)
{
    LogCapture log;
    ChainRig rig;

    juce::XmlElement state ("effect_chain");
    auto* fx = addEffect (state, pdb::CleanGain::typeUid, 0);
    pdb::CleanGain sample (nullptr);
    auto parameters = sample.saveState();
    // Slots run from 0 to 39, so 99 cannot be honoured and the effect gets the first free slot, 0.
    // addChildElement() takes ownership, hence the release() below.
    parameters->setAttribute ("forwarding_params_slot_index", 99);
    fx->addChildElement (parameters.release());
    rig.apply (state);

    ASSERT_EQ (rig.chain.getEffects().size(), 1);
    EXPECT_EQ (rig.chain.getEffects()[0]->getForwardingSlot(), 0);
    EXPECT_TRUE (log.contains ("out of range"));
}

TEST (ParamForwardManager, UnbindsEverythingWhenDestroyed)
{
    ChainRig rig;
    addCleanGain (rig);
    auto* forwarded = rig.forwarding->getForwardingParameter (1);
    ASSERT_NE (forwarded->getTarget(), nullptr);

    // The parameter outlives the manager, so a target left in it would point into an effect that
    // no manager tracks any more.
    rig.forwarding.reset();
    EXPECT_EQ (forwarded->getTarget(), nullptr); // the parameter itself is the processor's
    addCleanGain (rig); // no manager follows the chain any more
    EXPECT_EQ (forwarded->getTarget(), nullptr);
}

TEST (ParamForwardManager, RefreshSettingDefersHostNotificationsUnderAuv3)
{
    auto settings = cmn::SettingsFile::getInstance();
    settings->getSettingsTree().setProperty (juce::Identifier (pdb::RefreshParamTreeID), false, nullptr);

    // The wrapper type is picked up when a processor is constructed. The optional ends that scope
    // right after the rig is built, and the rig keeps the type.
    std::optional<ScopedWrapperType> auv3 (juce::AudioProcessor::wrapperType_AudioUnitv3);
    ChainRig rig;
    auv3.reset();
    ASSERT_EQ (rig.processor.wrapperType, juce::AudioProcessor::wrapperType_AudioUnitv3);
    EXPECT_TRUE (rig.forwarding->isDeferringHostNotifications());

    const auto before = rig.processor.getParameterInfoNotifications();
    addCleanGain (rig);
    addCleanGain (rig);
    // False means defer: two additions pass without a word to the host. Turning the setting on
    // delivers one notification for both, and the addition after that sends its own.
    EXPECT_EQ (rig.processor.getParameterInfoNotifications(), before);

    settings->getSettingsTree().setProperty (juce::Identifier (pdb::RefreshParamTreeID), true, nullptr);
    EXPECT_FALSE (rig.forwarding->isDeferringHostNotifications());
    EXPECT_EQ (rig.processor.getParameterInfoNotifications(), before + 1);

    addCleanGain (rig);
    EXPECT_EQ (rig.processor.getParameterInfoNotifications(), before + 2);
}

TEST (ParamForwardManager, RefreshSettingIsRegisteredOnlyUnderAuv3)
{
    auto settings = cmn::SettingsFile::getInstance();
    // Another test may have left the property in the shared settings, which would hide whether a
    // rig adds it.
    settings->getSettingsTree().removeProperty (juce::Identifier (pdb::RefreshParamTreeID), nullptr);

    {
        ChainRig standalone;
        EXPECT_FALSE (settings->getSettingsTree().hasProperty (juce::Identifier (pdb::RefreshParamTreeID)));
    }

    std::optional<ScopedWrapperType> auv3 (juce::AudioProcessor::wrapperType_AudioUnitv3);
    ChainRig rig;
    auv3.reset();
    // Under AUv3 the missing property is added with true, so nothing is deferred by default.
    EXPECT_TRUE (settings->getBoolSetting (pdb::RefreshParamTreeID));
    EXPECT_FALSE (rig.forwarding->isDeferringHostNotifications());
}
