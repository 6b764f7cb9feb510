#include "effects/EffectsChain.h"

#include "effects/AddOrRemoveConnection.h"
#include "effects/AddOrRemoveEffect.h"
#include "effects/ChainJob.h"
#include "effects/EffectBase.h"
#include "effects/EffectRegistry.h"
#include "effects/EffectsChainActionHelper.h"
#include "effects/EffectsChainIDs.h"
#include "effects/ParamForwardManager.h"

#include <climits>
#include <set>
#include <unordered_map>
#include <vector>

namespace pdb
{

static constexpr int workBufferBlocks = 16;  // oversampling factors up to 16
static constexpr size_t reservedEffects = 100;
static constexpr size_t chainQueueCapacity = 32;

EffectsChain::EffectsChain (ChainHost& chainHost, OversamplingParameters oversampling)
    : host (chainHost),
      oversamplingParameters (oversampling),
      undoManager (chainHost.getUndoManager()),
      inputNode (chainHost.getUndoManager()),
      outputNode (chainHost.getUndoManager()),
      deferred (chainQueueCapacity)
{
    effects.ensureStorageAllocated ((int) reservedEffects);
    inputNode.tempo = &tempo;
    outputNode.tempo = &tempo;
    actionHelper = std::make_unique<EffectsChainActionHelper> (*this);
    editContext = std::make_unique<EditContext> (EditContext { *this, undoManager, deferred });
}

EffectsChain::EffectsChain (ChainHost& chainHost) : EffectsChain (chainHost, OversamplingParameters()) {}

EffectsChain::~EffectsChain()
{
    editContext.reset();
    actionHelper.reset();

    // Nodes go without signals; stop listening first so no parameter change can reach
    // a chain that is being destroyed.
    for (auto* node : effects)
        listenToParameters (*node, false);
    while (! effects.isEmpty())
        effects.removeLast();
}

//==============================================================================
void EffectsChain::prepareChain (double newSampleRate, int newBlockSize)
{
    jassert (newSampleRate > 0.0 && newBlockSize > 0);
    sampleRate = newSampleRate;
    blockSize = juce::jmax (1, newBlockSize);
    workBuffer.setSize (2, workBufferBlocks * blockSize, false, true, false);
    bypassCopy.setSize (2, blockSize, false, true, false);
    setOversamplingFactor (factorOfOversamplingIndex (chooseOversamplingIndex (false)));
    prepared = true;

    const juce::SpinLock::ScopedLockType lock (graphLock);
    prepareAll();
}

void EffectsChain::prepareAll()
{
    const int factor = getOversamplingFactor();
    const double fs = sampleRate * factor;
    const int b = blockSize * factor;

    prepareNode (inputNode, b, fs);
    prepareNode (outputNode, b, fs);
    for (int i = effects.size(); --i >= 0;)
        prepareNode (*effects.getUnchecked (i), b, fs);
}

void EffectsChain::prepareNode (EffectBase& node, int b, double fs)
{
    node.prepare (fs, b);

    for (auto& in : node.inputBuffers)
    {
        if (in.getNumChannels() != 2 || in.getNumSamples() != b)
            in.setSize (2, b, false, false, true);
        if (! in.hasBeenCleared())
            in.clear();
    }

    for (auto& detector : node.levelDetectors)
        detector.prepare (fs, b);
}

int EffectsChain::getOversamplingFactor() const noexcept
{
    return prepared.load() ? currentOversamplingFactor.load() : 1;
}

int EffectsChain::chooseOversamplingIndex (bool forRendering) const noexcept
{
    const auto& p = oversamplingParameters;
    auto choice = [] (juce::AudioParameterChoice* c) { return c != nullptr ? c->getIndex() : 0; };

    auto* factor = p.factor;
    auto* mode = p.mode;
    if (forRendering && host.isNonRealtime() && p.renderFactor != nullptr
        && (p.renderSame == nullptr || p.renderSame->convertFrom0to1 (p.renderSame->getValue()) < 0.5f))
    {
        factor = p.renderFactor;
        mode = p.renderMode;
    }

    const int factorCount = p.factor != nullptr ? p.factor->choices.size() : 1;
    return choice (factor) + factorCount * choice (mode);
}

int EffectsChain::factorOfOversamplingIndex (int index) const noexcept
{
    const auto& p = oversamplingParameters;
    const int factorCount = juce::jmax (1, p.factor != nullptr ? p.factor->choices.size() : 1);
    return 1 << juce::jlimit (0, 4, index % factorCount);
}

//==============================================================================
EffectsChain::WalkResult EffectsChain::runGraph (juce::AudioBuffer<float>& buffer, juce::MidiBuffer* midi, bool bypass) noexcept
{
    const juce::SpinLock::ScopedTryLockType lock (graphLock);
    if (! lock.isLocked())
        return {};

    return runGraphLocked (buffer, midi, bypass);
}

EffectsChain::WalkResult EffectsChain::runGraphLocked (juce::AudioBuffer<float>& buffer, juce::MidiBuffer* midi, bool bypass) noexcept
{
    WalkResult result;
    result.ran = true;

    // A buffer recorded in an earlier block may belong to a node that is gone.
    outputNode.clearRecord();
    bool reached = false;

    if (bypass)
    {
        outputNode.processNode (buffer);
        reached = true;
    }
    else
    {
        walkStepsLeft = maxWalkSteps;

        for (auto* node : effects)
        {
            node->currentMidi = midi;

            if (node->getCategory() == EffectBase::categorySource && node->connectedInputs.isEmpty())
            {
                bool sendsModulation = false;
                for (int p = 0; p < node->numOutputs && ! sendsModulation; ++p)
                    sendsModulation = node->outputPortTypes[p] == PortType::Modulation && ! node->ports[(size_t) p].isEmpty();
                if (sendsModulation)
                    processGraph (*node, buffer, reached);
            }
        }

        processGraph (inputNode, buffer, reached);

        for (auto* node : effects)
        {
            node->currentMidi = nullptr;
            node->arrivedCount = 0;
        }
    }

    if (reached && outputNode.getRecordedBuffer() != nullptr)
    {
        result.outputReached = true;
        result.output = outputNode.getRecordedBuffer();
    }
    else
    {
        // Nothing reached the output, or the output node is switched off and recorded
        // nothing: the chain is silent.
        buffer.clear();
        result.output = &buffer;
    }
    return result;
}

void EffectsChain::processGraph (EffectBase& node, juce::AudioBuffer<float>& buffer, bool& outputReached, int depth) noexcept
{
    // Without a cycle no path holds more nodes than the chain has; a deeper path can
    // only come from one, so it is dropped.
    if (depth > effects.size() + 2)
        return;

    // Fan-ins in series multiply the paths; past the block's budget the rest are dropped.
    if (walkStepsLeft <= 0)
        return;
    --walkStepsLeft;

    if (&node == &outputNode)
    {
        node.processNode (buffer);
        outputReached = true;
        return;
    }

    if (node.numOutputs == 0)
    {
        node.processNode (buffer);
        return;
    }

    int remaining = node.getNumConnections();
    if (remaining == 0)
    {
        for (int p = 0; p < node.numOutputs; ++p)
            if (node.outputPortTypes[p] == PortType::Audio)
                return;
    }

    // The walk goes on from the last node of a line that ran as one pass.
    auto& last = stepNodeOrLine (node, buffer, depth);
    remaining = last.getNumConnections();

    for (int p = 0; p < last.numOutputs; ++p)
    {
        auto* portBuffer = last.portBuffers[p];
        auto& source = portBuffer != nullptr ? *portBuffer : buffer;
        const auto& connections = last.ports[(size_t) p];

        for (int i = connections.size(); --i >= 0; --remaining)
        {
            const auto c = connections.getUnchecked (i);
            auto& target = *c.target;

            if (target.numInputs == 1)
            {
                if (remaining == 1)
                {
                    processGraph (target, source, outputReached, depth + 1);
                }
                else
                {
                    auto& in = target.inputBuffers.getReference (0);
                    in.makeCopyOf (source, true);
                    processGraph (target, in, outputReached, depth + 1);
                }
            }
            else if (juce::isPositiveAndBelow (c.targetInput, target.numInputs))
            {
                auto& in = target.inputBuffers.getReference (c.targetInput);
                in.makeCopyOf (source, true);
                if (++target.arrivedCount == target.connectedInputs.size())
                    processGraph (target, in, outputReached, depth + 1);
            }
        }
    }
}

//==============================================================================
void EffectsChain::addEffect (std::unique_ptr<EffectBase> node)
{
    jassert (node != nullptr);
    if (node == nullptr)
        return;

    if (node->instanceNumber < 0)
    {
        const auto uid = node->getUid();
        int n = 0;
        for (bool clash = true; clash;)
        {
            clash = false;
            for (auto* other : effects)
            {
                if (other->instanceNumber == n && other->getUid() == uid)
                {
                    ++n;
                    clash = true;
                    break;
                }
            }
        }
        node->instanceNumber = n;
    }

    node->tempo = &tempo;
    const int factor = getOversamplingFactor();
    prepareNode (*node, blockSize * factor, sampleRate * factor);

    auto* raw = node.get();
    {
        const juce::SpinLock::ScopedLockType lock (graphLock);
        effects.add (node.release());
    }

    listenToParameters (*raw, true);
    effectAdded (raw);
}

void EffectsChain::removeEffect (EffectBase* node, std::unique_ptr<EffectBase>& out)
{
    if (node == nullptr)
    {
        out.reset();
        return;
    }

    // Every connection into or out of the node goes first: a connection left pointing
    // at a node outside the chain would let the walk reach a node that may be destroyed.
    auto takeOut = [this] (const ConnectionInfo& c)
    {
        const bool canRecord = undoManager != nullptr && ! undoManager->isPerformingUndoRedo();
        if (! canRecord || ! undoManager->perform (new AddOrRemoveConnection (*this, c, true, shouldActionsBeSilent())))
            removeConnectionNow (c);
    };

    for (int p = 0; p < node->numOutputs; ++p)
        while (! node->ports[(size_t) p].isEmpty())
            takeOut (node->ports[(size_t) p].getLast());

    auto removeIncomingFrom = [&] (EffectBase& source)
    {
        for (int p = 0; p < source.numOutputs; ++p)
            for (int i = source.ports[(size_t) p].size(); --i >= 0;)
                if (i < source.ports[(size_t) p].size() && source.ports[(size_t) p].getReference (i).target == node)
                    takeOut (source.ports[(size_t) p].getReference (i));
    };
    removeIncomingFrom (inputNode);
    for (auto* other : effects)
        if (other != node)
            removeIncomingFrom (*other);

    effectRemoved (node);
    listenToParameters (*node, false);

    {
        const juce::SpinLock::ScopedLockType lock (graphLock);
        node->instanceNumber = -1;
        const int index = effects.indexOf (node);
        if (index >= 0)
            out.reset (effects.removeAndReturn (index));
        else
            out.reset();
    }

    if (out != nullptr)
    {
        out->removedFromChain();
        for (auto& in : out->inputBuffers)
            if (in.getNumChannels() > 0 || in.getNumSamples() > 0)
                in.setSize (0, 0);
    }
}

void EffectsChain::addConnection (const ConnectionInfo& c)
{
    c.source->ports[(size_t) c.sourcePort].add (c);

    auto& inputs = c.target->connectedInputs;
    int insertAt = 0;
    while (insertAt < inputs.size() && inputs.getUnchecked (insertAt) <= c.targetInput)
        ++insertAt;
    inputs.insert (insertAt, c.targetInput);

    c.target->inputConnectionChanged (c.targetInput, true);
}

void EffectsChain::removeConnection (const ConnectionInfo& c)
{
    if (c.source == nullptr || c.target == nullptr || ! juce::isPositiveAndBelow (c.sourcePort, c.source->numOutputs))
        return;

    auto& port = c.source->ports[(size_t) c.sourcePort];
    for (int i = 0; i < port.size(); ++i)
    {
        const auto& existing = port.getReference (i);
        if (existing.target == c.target && existing.targetInput == c.targetInput)
        {
            port.remove (i);
            c.target->connectedInputs.removeFirstMatchingValue (c.targetInput);
            if (c.targetInput < c.target->numInputs)
                c.target->inputBuffers.getReference (c.targetInput).clear();
            c.target->inputConnectionChanged (c.targetInput, false);
            return;
        }
    }
}

void EffectsChain::removeConnectionNow (const ConnectionInfo& c)
{
    {
        const juce::SpinLock::ScopedLockType lock (graphLock);
        removeConnection (c);
    }
    connectionRemoved (c);
}

bool EffectsChain::containsNode (const EffectBase* node) const noexcept
{
    return node != nullptr && (node == &inputNode || node == &outputNode || effects.contains (node));
}

bool EffectsChain::isValidConnection (const ConnectionInfo& c) const
{
    return containsNode (c.source) && containsNode (c.target)
        && juce::isPositiveAndBelow (c.sourcePort, c.source->numOutputs)
        && juce::isPositiveAndBelow (c.targetInput, c.target->numInputs);
}

bool EffectsChain::wouldCreateCycle (const ConnectionInfo& c) const
{
    if (c.source == c.target)
        return true;

    // The new connection closes a cycle when its source can already be reached from its target.
    std::vector<const EffectBase*> pending { c.target };
    std::set<const EffectBase*> seen { c.target };
    while (! pending.empty())
    {
        const auto* node = pending.back();
        pending.pop_back();
        for (const auto& port : node->ports)
            for (const auto& next : port)
            {
                if (next.target == c.source)
                    return true;
                if (seen.insert (next.target).second)
                    pending.push_back (next.target);
            }
    }
    return false;
}

bool EffectsChain::canConnect (const ConnectionInfo& c) const
{
    return isValidConnection (c) && ! wouldCreateCycle (c);
}

//==============================================================================
void EffectsChain::listenToParameters (EffectBase& node, bool shouldListen)
{
    for (auto* p : node.getParameters().processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            if (shouldListen)
                node.getParameters().addParameterListener (ranged->getParameterID(), this);
            else
                node.getParameters().removeParameterListener (ranged->getParameterID(), this);
        }
    }
}

void EffectsChain::parameterChanged (const juce::String&, float)
{
    markPresetChanged();
}

void EffectsChain::markPresetChanged()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        setMarkNow();
        return;
    }

    // The mark is idempotent, so one waiting job is enough; the audio thread must never
    // allocate, so the job goes through the producer reserved for real time.
    if (markJobPending.exchange (true, std::memory_order_acq_rel))
        return;

    if (! deferred.postRealtime (ChainJob ([this]
                                           {
                                               markJobPending.store (false, std::memory_order_release);
                                               setMarkNow();
                                           })))
        markJobPending.store (false, std::memory_order_release);
}

void EffectsChain::setMarkNow()
{
    if (auto* mark = host.getPresetChangedMark(); mark != nullptr && ! mark->isPresetChanged())
        mark->setPresetChanged (true);
}

bool EffectsChain::shouldActionsBeSilent() const
{
    auto* mark = host.getPresetChangedMark();
    return mark == nullptr || mark->isPresetChanged();
}

//==============================================================================
// Chain state


namespace
{
    const juce::String inputNodeUid { "33B2FF10-84EF-4858-93A2-84F33E90DE3C" };
    const juce::String outputNodeUid { "647C342B-348E-4BD1-830C-424DE2A9F6E3" };
    const juce::String forwardingSlotAttribute { "forwarding_params_slot_index" };
    const juce::String portPrefix { "port_" };
    const juce::String targetPrefix { "connection_" };
    const juce::String inputPrefix { "connection_end_" };

    void logLine (const juce::String& text)
    {
        juce::Logger::writeToLog (text);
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
        while (juce::CharacterFunctions::isDigit (*p))
            value = std::min<int64_t> (value * 10 + (p.getAndAdvance() - '0'), (int64_t) INT_MAX + 1);

        value = negative ? -value : value;
        return (int) juce::jlimit<int64_t> (INT_MIN, INT_MAX, value);
    }

    StateVersion toStateVersion (const cvb::Preset::Version& v)
    {
        return { v.major, v.minor, v.patch };
    }

    const juce::XmlElement* firstChildElement (const juce::XmlElement& parent)
    {
        for (auto* child : parent.getChildIterator())
            if (! child->isTextElement())
                return child;

        return nullptr;
    }

    /** Performs an edit on the undo manager, or directly when there is none. */
    bool performEdit (juce::UndoManager* undoManager, std::unique_ptr<juce::UndoableAction> action)
    {
        if (undoManager != nullptr)
            return undoManager->perform (action.release());

        return action->perform();
    }
} // namespace

//==============================================================================
std::unique_ptr<juce::XmlElement> EffectsChain::writeState (EffectsChain& chain, bool forPreset)
{
    auto root = std::make_unique<juce::XmlElement> (EffectsChainIDs::effect_chain);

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
        if (connections.isEmpty())
            continue;

        auto* port = element->createNewChildElement (portPrefix + juce::String (p));

        for (int j = 0; j < connections.size(); ++j)
        {
            const auto& c = connections.getReference (j);
            port->setAttribute (targetPrefix + juce::String (j), effects.indexOf (c.target));
            port->setAttribute (inputPrefix + juce::String (j), c.targetInput);
        }
    }

    return element;
}

//==============================================================================
void EffectsChain::loadEffectState (EffectsChain& chain, EffectBase& node, const juce::XmlElement& element,
                                         ConnectionTable& table, int key, bool full, const cvb::Preset::Version& version)
{
    if (auto* state = firstChildElement (element))
    {
        if (full)
            node.loadState (state, toStateVersion (version), true);
        else
            node.loadPosition (state);
    }

    if (&node == &chain.getOutputNode())
        return;

    std::map<int, std::vector<std::pair<int, int>>> ports;

    for (int p = 0; p < node.getNumOutputPorts(); ++p)
    {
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

        auto valueOf = [&attributes] (const juce::String& name)
        {
            const auto found = attributes.find (name);
            return found != attributes.end() ? readInt (found->second) : 0;
        };

        const auto numPairs = n / 2;
        if (numPairs > maxConnectionsPerPort)
            logLine ("Chain state: " + juce::String (numPairs) + " connections on one port of "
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
void EffectsChain::applyState (EffectsChain::EditContext& context, juce::UndoManager* undoManager,
                                    const juce::XmlElement* state, const cvb::Preset::Version& version,
                                    bool withinTransaction)
{
    if (state == nullptr)
        return;

    auto& chain = context.chain;
    auto* forwarding = ParamForwardManager::findFor (chain);
    const bool wasDeferring = forwarding != nullptr && forwarding->isDeferringHostNotifications();

    if (forwarding != nullptr)
        forwarding->setDeferHostNotifications (true);

    auto restoreDeferral = [forwarding, wasDeferring]
    {
        if (forwarding == nullptr)
            return;

        forwarding->setDeferHostNotifications (wasDeferring);

        if (! wasDeferring)
            forwarding->notifyHostNow();
    };

    if (! withinTransaction && undoManager != nullptr)
        undoManager->beginNewTransaction();

    // Disconnect everything; these edits go to the chain's own undo manager. An
    // edit that the undo manager refuses (it never performs while it is undoing)
    // ends the loop instead of repeating it for ever.
    auto disconnectAll = [&chain] (EffectBase& node)
    {
        for (int p = 0; p < node.getNumOutputPorts(); ++p)
        {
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

    disconnectAll (chain.getInputNode());

    for (auto left = chain.getEffects().size(); left > 0; --left)
    {
        performEdit (undoManager, std::make_unique<AddOrRemoveEffect> (chain, chain.getEffects().getLast(),
                                                                      chain.shouldActionsBeSilent()));

        if (chain.getEffects().size() >= left)
        {
            logLine ("Chain state: unable to remove an effect, the state is not applied");
            restoreDeferral();
            return;
        }
    }

    // Build the nodes. nodeAt[i] is the node made for the i-th user effect of the
    // state, or null when that entry was skipped.
    ConnectionTable table;
    std::vector<EffectBase*> nodeAt;

    for (auto* child : state->getChildIterator())
    {
        if (child->getTagName() != EffectsChainIDs::effect)
            continue;

        const auto name = child->getStringAttribute (EffectsChainIDs::name);
        const auto uid = child->getStringAttribute (EffectsChainIDs::uid);
        const auto inst = child->hasAttribute (EffectsChainIDs::inst) ? readInt (child->getStringAttribute (EffectsChainIDs::inst)) : -1;

        if (uid.isEmpty())
        {
            nodeAt.push_back (nullptr);
            continue;
        }

        if (uid == inputNodeUid || uid == outputNodeUid)
        {
            auto& fixedNode = uid == inputNodeUid ? static_cast<EffectBase&> (chain.getInputNode()) : chain.getOutputNode();
            loadEffectState (chain, fixedNode, *child, table, -1, ! withinTransaction, version);
            continue;
        }

        const auto index = (int) nodeAt.size();
        nodeAt.push_back (nullptr);

        if (index >= maxUserEffects)
        {
            logLine ("Chain state: more than " + juce::String (maxUserEffects) + " effects, " + name + " skipped");
            continue;
        }

        auto node = EffectRegistry::create (uid, chain.getUndoManager());

        if (node == nullptr)
        {
            logLine ("unable to create the processor: " + name + "!");
            continue;
        }

        node->setInstanceNumber (inst);
        loadEffectState (chain, *node, *child, table, index, true, version);

        auto* raw = node.get();
        performEdit (undoManager, std::make_unique<AddOrRemoveEffect> (chain, std::move (node), chain.shouldActionsBeSilent()));

        if (chain.getEffects().contains (raw))
            nodeAt[(size_t) index] = raw;
    }

    // Connect. Keys and targets are indices in the state, so a skipped entry only
    // loses its own connections.
    auto nodeForIndex = [&] (int index) -> EffectBase*
    {
        return juce::isPositiveAndBelow (index, (int) nodeAt.size()) ? nodeAt[(size_t) index] : nullptr;
    };

    for (const auto& [key, ports] : table)
    {
        auto* source = key < 0 ? &chain.getInputNode() : nodeForIndex (key);

        if (source == nullptr)
        {
            logLine ("Chain state: connections of the skipped effect " + juce::String (key) + " dropped");
            continue;
        }

        for (const auto& [port, pairs] : ports)
        {
            if (port >= source->getNumOutputPorts())
                continue;

            for (const auto& [targetIndex, input] : pairs)
            {
                auto* target = targetIndex < 0 ? &chain.getOutputNode() : nodeForIndex (targetIndex);

                if (target == nullptr)
                {
                    logLine ("Chain state: connection to effect " + juce::String (targetIndex)
                             + ", which is missing or was skipped, dropped");
                    continue;
                }

                if (target == source || ! juce::isPositiveAndBelow (input, target->getNumInputPorts()))
                    continue;

                const ConnectionInfo connection { source, port, target, input };

                if (chain.wouldCreateCycle (connection))
                {
                    logLine ("Chain state: connection from effect " + juce::String (key) + " to effect "
                             + juce::String (targetIndex) + " would close a cycle, dropped");
                    continue;
                }

                performEdit (undoManager, std::make_unique<AddOrRemoveConnection> (chain, connection, false,
                                                                                  chain.shouldActionsBeSilent()));
            }
        }
    }

    chain.chainChanged();
    restoreDeferral();
}

//==============================================================================
void EffectsChain::validateState (std::vector<cvb::Preset>& presets)
{
    const auto expected = EffectsChainIDs::effect_chain.toString();

    for (auto it = presets.begin(); it != presets.end();)
    {
        if (it->state == nullptr)
        {
            logLine ("Invalid effects chain state!");
            it = presets.erase (it);
        }
        else if (it->state->getTagName() != expected)
        {
            logLine ("State contains invalid state tag: " + it->state->getTagName() + ", expected: " + expected);
            it = presets.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

} // namespace pdb
