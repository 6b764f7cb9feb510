#pragma once

#include "effects/ForwardingParametersManager.h"
#include "processor/Trackable.h"

#include <array>
#include <memory>
#include <optional>

namespace cmn
{
class SettingsFile;
}

namespace pdb
{

class EffectBase;
class EffectsChain;

/**
    The framework's forwarding manager: gives every effect that enters the chain
    one of 40 slots of 12 consecutive forwarding parameters and binds parameter k
    of the effect to forwarding parameter 12 * slot + k; frees the slot when the
    effect leaves. An effect keeps its slot index, so a restored or re-added
    effect takes back the slot it had.

    Products may derive and replace processorAdded / processorRemoved.
    Message thread only.
*/
class ParamForwardManager : public cvb::ForwardingParametersManager,
                            public cvb::Trackable
{
public:
    static constexpr int numSlots = 40;
    static constexpr int parametersPerSlot = 12;

    /** Creates count forwarding parameters on hostProcessor (see the base) and
        follows the chain's effect-added and effect-removed signals. The chain must
        still be empty. settings is the store the owner keeps; under an AUv3 host
        the manager follows its "refresh_param_tree" there (null: never). */
    ParamForwardManager (juce::AudioProcessor& hostProcessor, EffectsChain& chain, int count, const IdFunction& idForIndex,
                         std::shared_ptr<cmn::SettingsFile> settings);
    ~ParamForwardManager() override;

    /** An effect entered the chain: bind it to its slot, or to the lowest free one. */
    virtual void processorAdded (EffectBase* effect);

    /** An effect is leaving the chain: unbind its forwarding parameters and free its slot. */
    virtual void processorRemoved (const EffectBase* effect);

    /** Follows the global setting "refresh_param_tree" (AUv3 hosts only): while it
        is false, host notifications are deferred. */
    void deferHostNotificationsGlobalSettingChanged (const juce::String& key);

    /** True while slot s is given to an effect. */
    bool isSlotTaken (int slot) const noexcept;

    /** The slots that fit into this manager's forwarding parameters (at most 40). */
    int getNumUsableSlots() const noexcept;

    /** "<display name><instance number when 1 or more>", as used in names and messages. */
    static juce::String getEffectLabel (const EffectBase& effect);

protected:
    /** Binds the effect's parameters to slot s and tells the host. */
    void setUpSlot (EffectBase* effect, int slot);

    EffectsChain& chain;
    std::shared_ptr<cmn::SettingsFile> settings;

private:
    void releaseDeferralGuard();

    struct DeferralGuard
    {
        bool previousValue = false;
    };

    std::optional<DeferralGuard> deferralGuard;
    std::array<bool, numSlots> slotTaken {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamForwardManager)
};

} // namespace pdb
