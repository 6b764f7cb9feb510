// The chain's saved form: writing the "effect_chain" element and rebuilding a chain
// from one through the undoable edit actions.

#include "effects/EffectsChain.h"

#include "effects/AddOrRemoveConnection.h"
#include "effects/AddOrRemoveEffect.h"
#include "effects/EffectsChainIDs.h"
#include "effects/ParamForwardManager.h"
#include "processor/XmlText.h"

#include <climits>
#include <unordered_map>
#include <vector>

namespace pdb
{

namespace
{
    // Attribute of a node's own state that is stripped when the chain is written for a preset.
    const juce::String forwardingSlotAttribute { "forwarding_params_slot_index" };
    // Connections are stored per output port. A child port_0 with connection_0="2" and
    // connection_end_0="1" means that port 0 feeds input 1 of the user effect at index 2; a target
    // of -1 means the output node.
    const juce::String portPrefix { "port_" };
    const juce::String targetPrefix { "connection_" };
    const juce::String inputPrefix { "connection_end_" };

    /** A new node of a catalogued type; null when the UID has no row. */
    std::unique_ptr<EffectBase> createEffect (const EffectCatalogue& catalogue, const juce::String& uid,
                                              juce::UndoManager* undoManager)
    {
        // A row whose factory is empty counts as no row, so callers have a single null case to
        // handle.
        if (const auto it = catalogue.find (uid); it != catalogue.end() && it->second.factory)
            return it->second.factory (undoManager);
        return nullptr;
    }

    /** C's integer conversion: optional blanks and sign, then leading digits; 0
        without digits. Clamped instead of overflowing. */
    int readInt (const juce::String& text)
    {
        auto p = text.getCharPointer();
        while (p.isWhitespace())
            ++p;

        bool negative = false;
        if (*p == '-' || *p == '+')
            negative = (p.getAndAdvance() == '-');

        int64_t value = 0;
        // The cap is applied after every digit, so value is at most 2147483648 before the next
        // multiplication and the 64-bit product can't overflow, however long the text is.
        while (juce::CharacterFunctions::isDigit (*p))
            value = std::min<int64_t> (value * 10 + (p.getAndAdvance() - '0'), (int64_t) INT_MAX + 1);

        value = negative ? -value : value;
        // The cap sits one above INT_MAX so that -2147483648 survives: negated it is exactly
        // INT_MIN, while a positive 2147483648 is cut to 2147483647.
        return (int) juce::jlimit<int64_t> (INT_MIN, INT_MAX, value);
    }

    /** Performs an edit on the undo manager, or directly when there is none. */
    bool performEdit (juce::UndoManager* undoManager, std::unique_ptr<juce::UndoableAction> action)
    {
        // The undo manager takes ownership of the action; without one, the action lives just for
        // this call and can't be undone.
        if (undoManager != nullptr)
            return undoManager->perform (action.release());

        return action->perform();
    }

    /** Holds back the forwarding manager's host notifications while a state is
        applied, and sends the one they add up to when the apply ends, however it
        ends. */
    class HostNotificationDeferral
    {
    public:
        explicit HostNotificationDeferral (ParamForwardManager* managerToDefer)
            : manager (managerToDefer),
              wasDeferring (manager != nullptr && manager->isDeferringHostNotifications())
        {
            if (manager != nullptr)
                manager->setDeferHostNotifications (true);
        }

        ~HostNotificationDeferral()
        {
            if (manager == nullptr)
                return;

            // A nested deferral finds wasDeferring true, so it leaves the flag raised and the
            // notification to the outermost one.
            manager->setDeferHostNotifications (wasDeferring);
            if (! wasDeferring)
                manager->notifyHostNow();
        }

    private:
        ParamForwardManager* manager;
        bool wasDeferring;

        JUCE_DECLARE_NON_COPYABLE (HostNotificationDeferral)
    };

    /** Removes every connection and every user effect. Disconnections go to the
        chain's own undo manager, removals to undoManager. An edit that the undo
        manager refuses (it never performs while it is undoing) ends the loop
        instead of repeating it for ever; false when an effect could not be removed. */
    bool clearChain (EffectsChain& chain, juce::UndoManager* undoManager)
    {
        auto disconnectAll = [&chain] (EffectBase& node)
        {
            for (int p = 0; p < node.getNumOutputPorts(); ++p)
            {
                // left is the size before each removal. Going from 3 to 2 entries continues the
                // loop; still having 3 means the edit was refused, and the loop stops for this
                // port.
                for (auto left = node.getConnections (p).size(); left > 0; --left)
                {
                    performEdit (chain.getUndoManager(),
                                 std::make_unique<AddOrRemoveConnection> (chain, node.getConnections (p).getLast(), true,
                                                                          chain.shouldActionsBeSilent()));

                    if (node.getConnections (p).size() >= left)
                        break;
                }
            }
        };

        for (auto* effect : chain.getEffects())
            disconnectAll (*effect);

        // The input node is not among the user effects, so it needs its own call. Connections are
        // cut before any effect is removed.
        disconnectAll (chain.getInputNode());

        for (auto left = chain.getEffects().size(); left > 0; --left)
        {
            performEdit (undoManager, std::make_unique<AddOrRemoveEffect> (chain, chain.getEffects().getLast(),
                                                                          chain.shouldActionsBeSilent()));

            // Unlike a refused disconnection, a refused removal is reported to the caller, because
            // new nodes would otherwise end up beside old ones.
            if (chain.getEffects().size() >= left)
                return false;
        }

        return true;
    }

    /** The nodes made from a state: nodeAt[i] is the node made for the i-th user
        effect of the state, or null when that entry was skipped; table holds every
        node's connections as the state names them. */
    struct BuiltNodes
    {
        std::vector<EffectBase*> nodeAt;
        // Maps a source index to its output ports, and each port to pairs of target index and
        // target input. Key -1 stands for the input node and a negative target for the output
        // node.
        EffectsChain::ConnectionTable table;

        EffectBase* forIndex (int index) const
        {
            // A state may name any index, so one out of range gives null, just like a skipped
            // entry, and connectNodes drops the connection.
            return juce::isPositiveAndBelow (index, (int) nodeAt.size()) ? nodeAt[(size_t) index] : nullptr;
        }
    };

    /** Makes and adds a node for every "effect" element of the state, and loads
        the fixed nodes' own elements into them. */
    BuiltNodes buildNodes (EffectsChain& chain, juce::UndoManager* undoManager, const juce::XmlElement& state,
                           StateVersion version, bool withinTransaction)
    {
        BuiltNodes built;

        for (auto* child : state.getChildIterator())
        {
            if (child->getTagName() != EffectsChainIDs::effect)
                continue;

            const auto name = child->getStringAttribute (EffectsChainIDs::name);
            const auto uid = child->getStringAttribute (EffectsChainIDs::uid);
            // A missing attribute gives -1, whereas one that is present but has no digits gives 0
            // through readInt.
            const auto inst = child->hasAttribute (EffectsChainIDs::inst) ? readInt (child->getStringAttribute (EffectsChainIDs::inst)) : -1;

            if (uid.isEmpty())
            {
                // The null entry holds the place so that later indices still match the state: if
                // the second of three effects is skipped, target 2 still finds the third.
                built.nodeAt.push_back (nullptr);
                continue;
            }

            // The fixed nodes already exist in the chain and take no entry in nodeAt, so their
            // elements don't shift the indices of the user effects wherever they stand.
            if (uid == InputProcessor::typeUid || uid == OutputProcessor::typeUid)
            {
                auto& fixedNode = uid == InputProcessor::typeUid ? static_cast<EffectBase&> (chain.getInputNode())
                                                                 : chain.getOutputNode();
                // Within a caller's transaction a fixed node takes just its position from the
                // state, not its full state. User effects below are loaded in full either way.
                EffectsChain::loadEffectState (chain, fixedNode, *child, built.table, -1, ! withinTransaction, version);
                continue;
            }

            // The place is reserved before the checks that follow, so each early exit leaves a
            // null there and the next effect still gets the right index.
            const auto index = (int) built.nodeAt.size();
            built.nodeAt.push_back (nullptr);

            // The index counts skipped entries too, so the limit applies to positions in the state
            // and not to the nodes actually made.
            if (index >= EffectsChain::maxUserEffects)
            {
                juce::Logger::writeToLog ("Chain state: more than " + juce::String (EffectsChain::maxUserEffects)
                                          + " effects, " + name + " skipped");
                continue;
            }

            auto node = createEffect (chain.getCatalogue(), uid, chain.getUndoManager());

            if (node == nullptr)
            {
                juce::Logger::writeToLog ("unable to create the processor: " + name + "!");
                continue;
            }

            node->setInstanceNumber (inst);
            // The node is loaded while it is still owned here, before it joins the chain. Its
            // connections go into the table as plain indices, since their targets may not have
            // been made yet.
            EffectsChain::loadEffectState (chain, *node, *child, built.table, index, true, version);

            auto* raw = node.get();
            performEdit (undoManager, std::make_unique<AddOrRemoveEffect> (chain, std::move (node), chain.shouldActionsBeSilent()));

            // The edit may have been refused and the node destroyed with its action, so raw is
            // just looked up by address here and recorded if the chain really holds it.
            if (chain.getEffects().contains (raw))
                built.nodeAt[(size_t) index] = raw;
        }

        return built;
    }

    /** Makes the connections of the table. Keys and targets are indices in the
        state, so a skipped entry only loses its own connections. */
    void connectNodes (EffectsChain& chain, juce::UndoManager* undoManager, const BuiltNodes& built)
    {
        // Runs after every node has been made, so a connection may point to an effect that stands
        // later in the state than its source.
        for (const auto& [key, ports] : built.table)
        {
            auto* source = key < 0 ? &chain.getInputNode() : built.forIndex (key);

            if (source == nullptr)
            {
                juce::Logger::writeToLog ("Chain state: connections of the skipped effect " + juce::String (key) + " dropped");
                continue;
            }

            for (const auto& [port, pairs] : ports)
            {
                if (port >= source->getNumOutputPorts())
                    continue;

                for (const auto& [targetIndex, input] : pairs)
                {
                    auto* target = targetIndex < 0 ? &chain.getOutputNode() : built.forIndex (targetIndex);

                    if (target == nullptr)
                    {
                        juce::Logger::writeToLog ("Chain state: connection to effect " + juce::String (targetIndex)
                                                  + ", which is missing or was skipped, dropped");
                        continue;
                    }

                    // Connections from a node to itself and input numbers the target doesn't have
                    // are dropped without a log entry.
                    if (target == source || ! juce::isPositiveAndBelow (input, target->getNumInputPorts()))
                        continue;

                    const ConnectionInfo connection { source, port, target, input };

                    // The test runs against the connections made so far, so the order of the table
                    // decides: if A -> B is already made, a following B -> A is the one dropped.
                    if (chain.wouldCreateCycle (connection))
                    {
                        juce::Logger::writeToLog ("Chain state: connection from effect " + juce::String (key) + " to effect "
                                                  + juce::String (targetIndex) + " would close a cycle, dropped");
                        continue;
                    }

                    performEdit (undoManager, std::make_unique<AddOrRemoveConnection> (chain, connection, false,
                                                                                      chain.shouldActionsBeSilent()));
                }
            }
        }
    }
} // namespace

//==============================================================================
std::unique_ptr<juce::XmlElement> EffectsChain::writeState (EffectsChain& chain, bool forPreset)
{
    auto root = std::make_unique<juce::XmlElement> (EffectsChainIDs::effect_chain);

    // User effects are written in chain order, which is what gives them the indices that the
    // connection attributes refer to.
    for (auto* effect : chain.getEffects())
        root->addChildElement (writeEffectState (chain, *effect, forPreset).release());

    root->addChildElement (writeEffectState (chain, chain.getInputNode(), forPreset).release());
    root->addChildElement (writeEffectState (chain, chain.getOutputNode(), forPreset).release());
    return root;
}

std::unique_ptr<juce::XmlElement> EffectsChain::writeEffectState (EffectsChain& chain, EffectBase& node, bool forPreset)
{
    auto element = std::make_unique<juce::XmlElement> (EffectsChainIDs::effect);
    auto state = node.saveState();

    element->setAttribute (EffectsChainIDs::uid, node.getUid());
    element->setAttribute (EffectsChainIDs::inst, node.getInstanceNumber());
    element->setAttribute (EffectsChainIDs::name, node.getName());

    // The node's own state must go in ahead of the port elements, because loadEffectState takes
    // the first child element as that state.
    if (state != nullptr)
    {
        if (forPreset)
            state->removeAttribute (forwardingSlotAttribute);

        element->addChildElement (state.release());
    }

    const auto& effects = chain.getEffects();

    for (int p = 0; p < node.getNumOutputPorts(); ++p)
    {
        const auto& connections = node.getConnections (p);
        // A port without connections gets no element; the reader skips a port whose element it
        // can't find.
        if (connections.isEmpty())
            continue;

        auto* port = element->createNewChildElement (portPrefix + juce::String (p));

        for (int j = 0; j < connections.size(); ++j)
        {
            const auto& c = connections.getReference (j);
            // indexOf gives the target's position among the user effects, or -1 for the output
            // node, which is not in that list; connectNodes turns a negative index back into the
            // output node.
            port->setAttribute (targetPrefix + juce::String (j), effects.indexOf (c.target));
            port->setAttribute (inputPrefix + juce::String (j), c.targetInput);
        }
    }

    return element;
}

//==============================================================================
void EffectsChain::loadEffectState (EffectsChain& chain, EffectBase& node, const juce::XmlElement& element,
                                    ConnectionTable& table, int key, bool full, StateVersion version)
{
    if (auto* state = cvb::XmlText::firstChildElement (element))
    {
        if (full)
            node.loadState (state, version, true);
        else
            node.loadPosition (state);
    }

    // The output node has no outgoing connections to read. Both fixed nodes arrive with key -1, so
    // returning here also leaves that key to the input node.
    if (&node == &chain.getOutputNode())
        return;

    std::map<int, std::vector<std::pair<int, int>>> ports;

    for (int p = 0; p < node.getNumOutputPorts(); ++p)
    {
        // Tags are compared exactly: XmlElement::getChildByName would also take
        // another case.
        const auto tag = portPrefix + juce::String (p);
        const juce::XmlElement* port = nullptr;

        for (auto* child : element.getChildIterator())
        {
            if (child->getTagName() == tag)
            {
                port = child;
                break;
            }
        }

        if (port == nullptr)
            continue;

        // One pass over the attributes, so a port with very many of them costs no more
        // than reading them once.
        std::unordered_map<juce::String, juce::String> attributes;
        const auto n = port->getNumAttributes();
        for (int i = 0; i < n; ++i)
            attributes.emplace (port->getAttributeName (i), port->getAttributeValue (i));

        // A missing attribute reads as 0, as does text without digits, so an incomplete pair still
        // yields a target index and an input; connectNodes checks both before use.
        auto valueOf = [&attributes] (const juce::String& name)
        {
            const auto found = attributes.find (name);
            return found != attributes.end() ? readInt (found->second) : 0;
        };

        // Each connection takes two attributes, so 5 attributes give 2 pairs. The values are then
        // looked up by numbered name, which makes the order of the attributes irrelevant.
        const auto numPairs = n / 2;
        if (numPairs > maxConnectionsPerPort)
            juce::Logger::writeToLog ("Chain state: " + juce::String (numPairs) + " connections on one port of "
                                      + element.getStringAttribute (EffectsChainIDs::name) + ", only the first "
                                      + juce::String (maxConnectionsPerPort) + " are used");

        std::vector<std::pair<int, int>> pairs;
        for (int j = 0; j < juce::jmin (numPairs, maxConnectionsPerPort); ++j)
            pairs.emplace_back (valueOf (targetPrefix + juce::String (j)), valueOf (inputPrefix + juce::String (j)));

        ports.emplace (p, std::move (pairs));
    }

    table.emplace (key, std::move (ports));
}

//==============================================================================
void EffectsChain::applyState (EditContext& context, juce::UndoManager* undoManager,
                               const juce::XmlElement* state, StateVersion version, bool withinTransaction)
{
    // Without a state the chain is left exactly as it is, not cleared.
    if (state == nullptr)
        return;

    auto& chain = context.chain;
    // Created before the first edit, so its destructor covers the early return below as well as
    // the normal end, where it runs after chainChanged.
    const HostNotificationDeferral deferral (chain.getHost().getForwardManager());

    // A caller that passes withinTransaction has its own transaction open, and the edits join that
    // one.
    if (! withinTransaction && undoManager != nullptr)
        undoManager->beginNewTransaction();

    if (! clearChain (chain, undoManager))
    {
        juce::Logger::writeToLog ("Chain state: unable to remove an effect, the state is not applied");
        return;
    }

    // All nodes are built before any is connected, because the table refers to nodes by index and
    // connectNodes needs the finished nodeAt to resolve them.
    const auto built = buildNodes (chain, undoManager, *state, version, withinTransaction);
    connectNodes (chain, undoManager, built);
    chain.chainChanged();
}

} // namespace pdb
