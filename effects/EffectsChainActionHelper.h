#pragma once

#include "effects/ConnectionInfo.h"

#include <memory>

namespace pdb
{

class EffectBase;
class EffectsChain;

/**
    Composite chain edits, each one undo transaction on the chain's undo manager,
    built from effect and connection actions. The chain installs them in the
    processor's chain-edit callback slots when it is built. Message thread.
*/
class EffectsChainActionHelper
{
public:
    explicit EffectsChainActionHelper (EffectsChain& chain);
    ~EffectsChainActionHelper();

    /** Adds the node to the chain, unconnected. */
    void addEffect (std::unique_ptr<EffectBase> node);

    /** Replaces old by replacement (which takes over its position and connections) or,
        with no replacement, removes old and joins the source that fed it to its targets. */
    void replaceOrRemoveEffect (std::unique_ptr<EffectBase> replacement, EffectBase* old);

    /** Puts the node into the connection: source -> node -> target. */
    void insertEffect (std::unique_ptr<EffectBase> node, ConnectionInfo& connection);

private:
    bool performConnection (const ConnectionInfo& c, bool isRemoval);
    void replaceConnectionsTargeting (EffectBase& source, EffectBase* old, EffectBase* replacement);

    EffectsChain& chain;
};

} // namespace pdb
