/*
 * Turns edit requests that arrive through the host's callback slots into runs of small undoable
 * actions, which add or remove one effect or one connection at a time. Each public edit returns
 * early without an undo manager, then opens a transaction and performs its actions in order, so
 * that a single undo takes back the whole edit. The actions change the live chain as they run,
 * which is why the loops copy a connection before cutting it and check the list size again on each
 * pass.
 */
#include "effects/EffectsChainActionHelper.h"

#include "effects/AddOrRemoveConnection.h"
#include "effects/AddOrRemoveEffect.h"
#include "effects/EffectsChain.h"

namespace pdb
{

EffectsChainActionHelper::EffectsChainActionHelper (EffectsChain& c) : chain (c)
{
    // The lambdas capture this, so the helper must stay alive at the same address while they are
    // installed; the destructor empties the slots again.
    if (auto* callbacks = chain.getHost().getEditCallbacks())
    {
        callbacks->addEffect = [this] (std::unique_ptr<EffectBase> node) { addEffect (std::move (node)); };
        callbacks->replaceOrRemoveEffect = [this] (std::unique_ptr<EffectBase> r, EffectBase* old) { replaceOrRemoveEffect (std::move (r), old); };
        callbacks->insertEffect = [this] (std::unique_ptr<EffectBase> node, ConnectionInfo& connection) { insertEffect (std::move (node), connection); };
    }
}

EffectsChainActionHelper::~EffectsChainActionHelper()
{
    if (auto* callbacks = chain.getHost().getEditCallbacks())
        *callbacks = {};
}

bool EffectsChainActionHelper::performConnection (const ConnectionInfo& c, bool isRemoval)
{
    auto* um = chain.getUndoManager();
    auto action = std::make_unique<AddOrRemoveConnection> (chain, c, isRemoval, chain.shouldActionsBeSilent());
    // UndoManager::perform takes ownership of the raw pointer, hence the release. On the direct
    // path the action is destroyed on return.
    if (um != nullptr)
        return um->perform (action.release());
    return action->perform();
}

void EffectsChainActionHelper::addEffect (std::unique_ptr<EffectBase> node)
{
    auto* um = chain.getUndoManager();
    if (um == nullptr || node == nullptr)
        return;
    um->beginNewTransaction();
    um->perform (new AddOrRemoveEffect (chain, std::move (node), chain.shouldActionsBeSilent()));
}

void EffectsChainActionHelper::insertEffect (std::unique_ptr<EffectBase> node, ConnectionInfo& c)
{
    auto* um = chain.getUndoManager();
    if (um == nullptr || node == nullptr)
        return;
    um->beginNewTransaction();

    auto* raw = node.get();
    // With A port 1 -> B input 2, the steps from here leave A port 1 -> node input 0 and node port
    // 0 -> B input 2. raw was taken beforehand because the add action moves node away.
    performConnection (c, true);
    um->perform (new AddOrRemoveEffect (chain, std::move (node), chain.shouldActionsBeSilent()));
    performConnection ({ c.source, c.sourcePort, raw, 0 }, false);
    performConnection ({ raw, 0, c.target, c.targetInput }, false);
}

void EffectsChainActionHelper::replaceConnectionsTargeting (EffectBase& source, EffectBase* old, EffectBase* replacement)
{
    for (int p = 0; p < source.getNumOutputPorts(); ++p)
    {
        // Counting down keeps the indices still to be visited valid when entry i goes; the check
        // below covers an edit that shortens the list by more than one.
        for (int i = source.getConnections (p).size(); --i >= 0;)
        {
            if (i >= source.getConnections (p).size())
                continue;
            const auto c = source.getConnections (p).getReference (i);
            if (c.target != old)
                continue;
            performConnection (c, true);
            performConnection ({ c.source, c.sourcePort, replacement, c.targetInput }, false);
        }
    }
}

void EffectsChainActionHelper::replaceOrRemoveEffect (std::unique_ptr<EffectBase> replacement, EffectBase* old)
{
    auto* um = chain.getUndoManager();
    if (um == nullptr || old == nullptr)
        return;
    um->beginNewTransaction();

    if (replacement == nullptr)
    {
        // Find one connection that feeds old: the input node first, then the user effects.
        ConnectionInfo feeder;
        bool found = false;
        auto search = [&] (EffectBase& source)
        {
            for (int p = 0; p < source.getNumOutputPorts() && ! found; ++p)
                for (int i = source.getConnections (p).size(); --i >= 0 && ! found;)
                    if (source.getConnections (p).getReference (i).target == old)
                    {
                        feeder = source.getConnections (p).getReference (i);
                        found = true;
                    }
        };
        search (chain.getInputNode());
        for (auto* node : chain.getEffects())
            if (! found && node != old)
                search (*node);

        if (found)
            performConnection (feeder, true);

        // Each target of old is joined to the feeder's one source port: input -> old -> X and Y
        // becomes input -> X and input -> Y. Without a feeder the targets are just disconnected.
        for (int p = 0; p < old->getNumOutputPorts(); ++p)
        {
            for (int i = old->getConnections (p).size(); --i >= 0;)
            {
                if (i >= old->getConnections (p).size())
                    continue;
                const auto c = old->getConnections (p).getReference (i);
                performConnection (c, true);
                if (found)
                    performConnection ({ feeder.source, feeder.sourcePort, c.target, c.targetInput }, false);
            }
        }

        um->perform (new AddOrRemoveEffect (chain, old, chain.shouldActionsBeSilent()));
        return;
    }

    auto* r = replacement.get();
    r->setPosition (old->getX(), old->getY());
    // The replacement enters the chain before connections are moved to it, and old leaves last,
    // after the loops have moved its connections.
    um->perform (new AddOrRemoveEffect (chain, std::move (replacement), chain.shouldActionsBeSilent()));

    juce::Array<EffectBase*> sources;
    for (auto* node : chain.getEffects())
        if (node != old)
            sources.add (node);
    for (auto* source : sources)
        replaceConnectionsTargeting (*source, old, r);
    replaceConnectionsTargeting (chain.getInputNode(), old, r);

    for (int p = 0; p < old->getNumOutputPorts(); ++p)
    {
        for (int i = old->getConnections (p).size(); --i >= 0;)
        {
            if (i >= old->getConnections (p).size())
                continue;
            const auto c = old->getConnections (p).getReference (i);
            performConnection (c, true);
            // Port and input numbers carry over: old port 1 -> X input 0 becomes r port 1 -> X
            // input 0.
            performConnection ({ r, c.sourcePort, c.target, c.targetInput }, false);
        }
    }

    um->perform (new AddOrRemoveEffect (chain, old, chain.shouldActionsBeSilent()));
}

} // namespace pdb
