/*
 * Creates the forwarding parameters as one batch, hands them to the processor through a value tree
 * state, and keeps raw pointers so that they can be rebound by index later. Host notices normally
 * pass through the deferral flag, which notifyHostNow bypasses. Destruction drops the targets
 * first, then tells the host, and lets the tree go last.
 */
#include "effects/ForwardingParametersManager.h"

#include "processor/ParameterTreeClock.h"

namespace cvb
{

namespace
{
    const juce::Identifier forwardingTreeType { "fwd_params" };
    const juce::String unusedName { "Unused" };
} // namespace

ForwardingParametersManager::ForwardingParametersManager (juce::AudioProcessor& processor, int count,
                                                          const IdFunction& idForIndex)
    : hostProcessor (processor)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int i = 0; i < count; ++i)
    {
        auto parameter = std::make_unique<ForwardingParameter> (idForIndex (i), unusedName);
        // The raw pointer must be taken before the move empties the unique_ptr; its position in
        // the vector is the index i.
        forwardingParameters.push_back (parameter.get());
        layout.add (std::move (parameter));
    }

    forwardingTree = std::make_unique<juce::AudioProcessorValueTreeState> (hostProcessor, nullptr, forwardingTreeType,
                                                                           std::move (layout));
    ParameterTreeClock::add (*forwardingTree);
}

ForwardingParametersManager::~ForwardingParametersManager()
{
    // The processor keeps these parameters after this object is gone, so none may go on pointing
    // at an effect's parameter.
    for (auto* parameter : forwardingParameters)
        parameter->setTarget (nullptr, {});

    notifyHost();
    ParameterTreeClock::remove (*forwardingTree);
    forwardingTree.reset();
}

ForwardingParameter* ForwardingParametersManager::getForwardingParameter (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, getNumForwardingParameters()) ? forwardingParameters[(size_t) index]
                                                                          : nullptr;
}

void ForwardingParametersManager::notifyHost()
{
    if (! deferHostNotifications)
        notifyHostNow();
}

void ForwardingParametersManager::notifyHostNow()
{
    hostProcessor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
}

} // namespace cvb
