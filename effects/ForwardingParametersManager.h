#pragma once

#include "processor/ForwardingParameter.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace cvb
{

/**
    Owns the set of forwarding parameters of one processor: creates them unbound,
    adds them to the host-facing processor through a value tree state of type
    "fwd_params", and tells the host when what they forward to has changed.
    Subclasses decide which effect parameter each one stands for.
*/
class ForwardingParametersManager
{
public:
    /** The ID (with version hint) of forwarding parameter number index. */
    using IdFunction = std::function<juce::ParameterID (int index)>;

    /** Creates count forwarding parameters named "Unused" with the IDs idForIndex
        gives, in index order, and adds them to hostProcessor, which owns them from
        then on. Message thread. */
    ForwardingParametersManager (juce::AudioProcessor& hostProcessor, int count, const IdFunction& idForIndex);

    /** Unbinds every forwarding parameter and tells the host (unless deferred). */
    virtual ~ForwardingParametersManager();

    int getNumForwardingParameters() const noexcept { return static_cast<int> (forwardingParameters.size()); }

    /** Forwarding parameter number index, or null when out of range. */
    ForwardingParameter* getForwardingParameter (int index) const noexcept;

    /** The value tree state "fwd_params" holding the forwarding parameters. */
    juce::AudioProcessorValueTreeState& getForwardingTree() noexcept { return *forwardingTree; }

    /** While set, changes of forwarding do not notify the host. The chain state
        applier sets it for a rebuild and notifies once when it clears it. */
    bool isDeferringHostNotifications() const noexcept { return deferHostNotifications; }
    void setDeferHostNotifications (bool shouldDefer) noexcept { deferHostNotifications = shouldDefer; }

    /** Tells the host that parameter information changed, unless deferred. */
    void notifyHost();

    /** Tells the host that parameter information changed, deferred or not. */
    void notifyHostNow();

protected:
    juce::AudioProcessor& hostProcessor;
    std::vector<ForwardingParameter*> forwardingParameters;
    std::unique_ptr<juce::AudioProcessorValueTreeState> forwardingTree;
    bool deferHostNotifications = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ForwardingParametersManager)
};

} // namespace cvb
