#include "effects/AddOrRemoveEffect.h"

#include "effects/EffectsChain.h"

namespace pdb
{

// A missing node is waited for a little, letting the message loop run, before the
// action gives up.
static constexpr int missingNodeWaits = 6;
static constexpr int missingNodeWaitMs = 50;

template <typename Condition>
static bool waitFor (Condition&& condition)
{
    for (int i = 0; i < missingNodeWaits && ! condition(); ++i)
    {
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
            mm->runDispatchLoopUntil (missingNodeWaitMs);
        else
            juce::Thread::sleep (missingNodeWaitMs);
    }
    return condition();
}

AddOrRemoveEffect::AddOrRemoveEffect (EffectsChain& c, std::unique_ptr<EffectBase> nodeToAdd, bool isSilent)
    : chain (&c), heldNode (std::move (nodeToAdd)), isRemoval (false), silent (isSilent)
{
}

AddOrRemoveEffect::AddOrRemoveEffect (EffectsChain& c, EffectBase* nodeToRemove, bool isSilent)
    : chain (&c), nodeInChain (nodeToRemove), isRemoval (true), silent (isSilent)
{
}

AddOrRemoveEffect::~AddOrRemoveEffect() = default;

bool AddOrRemoveEffect::putIn()
{
    if (! waitFor ([this] { return heldNode != nullptr; }))
        return false;

    // Knobs are bound by effect type and instance number: a node that comes back
    // takes the number it had, and with it its binding.
    if (instanceWhenOut >= 0 && heldNode->getInstanceNumber() < 0)
        heldNode->setInstanceNumber (instanceWhenOut);

    nodeInChain = heldNode.get();
    chain->addEffect (std::move (heldNode));
    return true;
}

bool AddOrRemoveEffect::takeOut()
{
    if (! waitFor ([this] { return nodeInChain != nullptr; }))
        return false;

    auto* node = std::exchange (nodeInChain, nullptr);
    instanceWhenOut = node->getInstanceNumber();
    chain->removeEffect (node, heldNode);
    return true;
}

void AddOrRemoveEffect::updateMark (bool performing)
{
    if (silent)
        return;
    if (auto* mark = chain->getHost().getPresetChangedMark())
        mark->setPresetChanged (performing);
}

bool AddOrRemoveEffect::perform()
{
    if (! (isRemoval ? takeOut() : putIn()))
        return false;
    updateMark (true);
    return true;
}

bool AddOrRemoveEffect::undo()
{
    if (! (isRemoval ? putIn() : takeOut()))
        return false;
    updateMark (false);
    return true;
}

} // namespace pdb
