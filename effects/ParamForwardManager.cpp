/*
 * Follows the chain's signals and ties each arriving effect's parameters to a block of forwarding
 * parameters, so that the host sees a fixed set while effects come and go. The slot index lives in
 * the effect, while slotTaken records which blocks are in use; both must agree for removal to free
 * the right block. Separately, a setting can hold back host notices through a guard that remembers
 * the earlier deferral flag and restores it on release.
 */
#include "effects/ParamForwardManager.h"

#include "constants/RefreshParamTreeID.h"
#include "effects/EffectBase.h"
#include "effects/EffectsChain.h"
#include "processor/SettingsFile.h"

namespace pdb
{

namespace
{
    /** The effect's own parameter list, in the order of its parameter tree. */
    const juce::Array<juce::AudioProcessorParameter*>& parametersOf (const EffectBase& effect)
    {
        return static_cast<const juce::AudioProcessor&> (effect).getParameters();
    }
} // namespace

ParamForwardManager::ParamForwardManager (juce::AudioProcessor& processor, EffectsChain& chainToFollow, int count,
                                          const IdFunction& idForIndex, std::shared_ptr<cmn::SettingsFile> settingsStore)
    : cvb::ForwardingParametersManager (processor, count, idForIndex),
      chain (chainToFollow),
      settings (std::move (settingsStore))
{
    if (settings != nullptr && hostProcessor.wrapperType == juce::AudioProcessor::wrapperType_AudioUnitv3)
    {
        const std::pair<juce::Identifier, juce::var> defaults[] { { juce::Identifier (RefreshParamTreeID), juce::var (true) } };
        settings->registerDefaults (defaults, std::size (defaults));
        settings->settingChangedSignal.connect (this, &ParamForwardManager::deferHostNotificationsGlobalSettingChanged);
        // The signal reports later changes, so the present value is applied by hand once.
        deferHostNotificationsGlobalSettingChanged (RefreshParamTreeID);
    }

    // Effects already in the chain are not visited here, which is why it must start empty.
    chain.effectAdded.connect (this, &ParamForwardManager::processorAdded);
    chain.effectRemoved.connect (this, &ParamForwardManager::processorRemoved);
}

ParamForwardManager::~ParamForwardManager()
{
    // Restores the flag before the base destructor runs, so that its final notice is not held back
    // by this guard.
    releaseDeferralGuard();
    // Cuts the signals before the members go, so that no callback reaches a half-destroyed
    // manager.
    disconnectAllSlots();
    settings.reset();
}

int ParamForwardManager::getNumUsableSlots() const noexcept
{
    // Integer division drops an incomplete last slot: 100 parameters give 100 / 12 = 8 slots, and
    // the last 4 stay unused.
    return juce::jmin (numSlots, getNumForwardingParameters() / parametersPerSlot);
}

bool ParamForwardManager::isSlotTaken (int slot) const noexcept
{
    return juce::isPositiveAndBelow (slot, numSlots) && slotTaken[(size_t) slot];
}

juce::String ParamForwardManager::getEffectLabel (const EffectBase& effect)
{
    // Instance 2 of an effect named "Delay" gives "Delay2"; instance 0 gives plain "Delay".
    const auto instance = effect.getInstanceNumber();
    return effect.getName() + (instance >= 1 ? juce::String (instance) : juce::String());
}

void ParamForwardManager::processorAdded (EffectBase* effect)
{
    if (effect == nullptr)
        return;

    auto slot = effect->getForwardingSlot();

    // A slot index read from a saved state may lie beyond this manager's slots.
    if (slot >= getNumUsableSlots())
    {
        juce::Logger::writeToLog ("Forwarding slot " + juce::String (slot) + " of " + getEffectLabel (*effect)
                                  + " is out of range; a free slot is used instead");
        slot = -1;
    }

    if (slot < 0)
    {
        // A negative index means no slot yet; the scan takes the lowest free one.
        for (int s = 0; s < getNumUsableSlots(); ++s)
        {
            if (! slotTaken[(size_t) s])
            {
                slot = s;
                break;
            }
        }

        // With every slot taken the effect stays unbound, its stored index is left alone and the
        // host is not told.
        if (slot < 0)
        {
            juce::Logger::writeToLog ("Unable to set up forwarding parameters for " + getEffectLabel (*effect)
                                      + " - no free slots available!");
            return;
        }

        // Stored in the effect so that processorRemoved, and a later return to the chain, find the
        // same slot.
        effect->setForwardingSlot (slot);
    }

    setUpSlot (effect, slot);
}

void ParamForwardManager::setUpSlot (EffectBase* effect, int slot)
{
    slotTaken[(size_t) slot] = true;

    const auto& parameters = parametersOf (*effect);
    const auto label = getEffectLabel (*effect);

    // Only the slot's own 12 forwarding parameters are used; the effects of this
    // product have fewer parameters than that.
    for (int k = 0; k < juce::jmin (parameters.size(), parametersPerSlot); ++k)
    {
        // Slot 3 covers parameters 36 to 47, so its k = 2 is number 38.
        auto* forwarding = getForwardingParameter (parametersPerSlot * slot + k);
        if (forwarding == nullptr)
            break;

        // A parameter that is not ranged cannot be forwarded; its place is cleared and not closed
        // up, which keeps later k values aligned.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[k]))
            forwarding->setTarget (ranged, label + ": " + ranged->getName (1024));
        else
            forwarding->setTarget (nullptr, {});
    }

    // One notice after the whole slot is bound, not one per parameter.
    notifyHost();
}

void ParamForwardManager::processorRemoved (const EffectBase* effect)
{
    if (effect == nullptr)
        return;

    const auto& parameters = parametersOf (*effect);
    const auto n = parameters.size();
    const auto slot = effect->getForwardingSlot();

    // The effect knows its slot, so the block is found by arithmetic. Without one, the code below
    // searches by target.
    if (slot >= 0)
    {
        if (slot >= getNumUsableSlots())
            return; // never bound: processorAdded refused the index

        slotTaken[(size_t) slot] = false;

        for (int k = 0; k < juce::jmin (n, parametersPerSlot); ++k)
            if (auto* forwarding = getForwardingParameter (parametersPerSlot * slot + k))
                forwarding->setTarget (nullptr, {});

        notifyHost();
        return;
    }

    if (forwardingParameters.empty())
        return;

    const auto* first = n > 0 ? parameters[0] : nullptr;
    int start = -1;

    for (int i = 0; i < getNumForwardingParameters(); ++i)
    {
        // Compares pointers, not names or IDs: the effect's first parameter marks where its
        // consecutive run begins.
        if (forwardingParameters[(size_t) i]->getTarget() == first)
        {
            start = i;
            break;
        }
    }

    if (start < 0)
        return;

    // The bound keeps a run that would pass the last forwarding parameter inside the vector.
    for (int i = start; i < juce::jmin (start + n, getNumForwardingParameters()); ++i)
        forwardingParameters[(size_t) i]->setTarget (nullptr, {});

    notifyHost();

    // A run need not start on a slot boundary: start 20 with n = 6 covers 20 to 25 and so touches
    // slots 1 and 2.
    for (int s = start / parametersPerSlot; s <= (start + n) / parametersPerSlot && s < getNumUsableSlots(); ++s)
    {
        bool allFree = true;

        for (int k = 0; k < parametersPerSlot; ++k)
            if (auto* forwarding = getForwardingParameter (parametersPerSlot * s + k))
                allFree = allFree && forwarding->getTarget() == nullptr;

        // A slot is given back once none of its forwarding parameters has a target, so one still
        // partly in use stays taken.
        if (allFree)
            slotTaken[(size_t) s] = false;
    }
}

void ParamForwardManager::deferHostNotificationsGlobalSettingChanged (const juce::String& key)
{
    if (key != RefreshParamTreeID || settings == nullptr)
        return;

    if (! settings->getBoolSetting (RefreshParamTreeID))
    {
        // Releasing first puts back the value from before any earlier guard. If false arrived
        // twice without this, the second guard would save its predecessor's true, and deferral
        // would outlast the setting.
        releaseDeferralGuard();
        deferralGuard = DeferralGuard { deferHostNotifications };
        deferHostNotifications = true;
    }
    else
    {
        releaseDeferralGuard();
    }
}

void ParamForwardManager::releaseDeferralGuard()
{
    if (! deferralGuard.has_value())
        return;

    // Restores rather than clears, since a deferral that was already on when the guard was made
    // must continue.
    deferHostNotifications = deferralGuard->previousValue;
    deferralGuard.reset();

    // Makes up for notices held back meanwhile with a single one.
    if (! deferHostNotifications)
        notifyHostNow();
}

} // namespace pdb
