/*
 * Keeps the graph of effect nodes and runs it block by block. A block tries the graph lock, then
 * walks from the source effects and the input node along the connections until the output node
 * records a buffer. Edits on the message thread change the list and the ports under the same lock
 * and send their signals with it released. The chain must be prepared before it is walked, because
 * the walk relies on buffers sized for the largest oversampling factor. Parameter changes from any
 * thread end in one preset mark.
 */
#include "effects/EffectsChain.h"

#include "effects/AddOrRemoveConnection.h"
#include "effects/ChainJob.h"
#include "effects/EffectsChainActionHelper.h"

#include <set>
#include <vector>

namespace pdb
{

static constexpr size_t reservedEffects = 100;
static constexpr size_t chainQueueCapacity = 32;

EffectsChain::EffectsChain (ChainHost& chainHost, const EffectCatalogue& effectCatalogue)
    : host (chainHost),
      catalogue (effectCatalogue),
      undoManager (chainHost.getUndoManager()),
      inputNode (chainHost.getUndoManager()),
      outputNode (chainHost.getUndoManager()),
      deferred (chainQueueCapacity)
{
    // Room for 100 pointers is taken here, so that adding an effect under the graph lock does not
    // normally allocate while a block is shut out.
    effects.ensureStorageAllocated ((int) reservedEffects);
    inputNode.tempo = &tempo;
    outputNode.tempo = &tempo;
    actionHelper = std::make_unique<EffectsChainActionHelper> (*this);
    editContext = std::make_unique<EditContext> (EditContext { *this, undoManager, deferred });
}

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
void EffectsChain::prepareChain (double newSampleRate, int newBlockSize, int oversamplingFactor)
{
    jassert (newSampleRate > 0.0 && newBlockSize > 0);
    sampleRate = newSampleRate;
    blockSize = juce::jmax (1, newBlockSize);
    workBuffer.setSize (2, maxOversamplingFactor * blockSize, false, true, false);

    const juce::SpinLock::ScopedLockType lock (graphLock);
    const auto factor = juce::jlimit (1, maxOversamplingFactor, oversamplingFactor);

    // Sized for the largest rate first, so that switching the factor inside a block
    // later finds every buffer large enough; a node already there is prepared once.
    currentOversamplingFactor = maxOversamplingFactor;
    prepareAll();
    if (factor != maxOversamplingFactor)
    {
        currentOversamplingFactor = factor;
        prepareAll();
    }
    // Set last: until then getOversamplingFactor answers 1, and prepareNodeForEveryFactor skips
    // the pass for the largest factor.
    prepared = true;
}

void EffectsChain::prepareAll()
{
    // At 48000 Hz, 512 samples and factor 4, every node is prepared for 192000 Hz and 2048
    // samples.
    const int factor = currentOversamplingFactor.load();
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
        // The last argument keeps the existing allocation when it is large enough, so going from
        // 8192 samples down to 2048 costs no allocation on the audio thread.
        if (in.getNumChannels() != 2 || in.getNumSamples() != b)
            in.setSize (2, b, false, false, true);
        if (! in.hasBeenCleared())
            in.clear();
    }

    for (auto& detector : node.levelDetectors)
        detector.prepare (fs, b);
}

int EffectsChain::prepareNodeForEveryFactor (EffectBase& node)
{
    const int factor = getOversamplingFactor();
    // The order matters: the large pass allocates, and the pass for the current factor then only
    // shrinks within that storage. Before the first prepareChain just the second pass runs, at
    // factor 1, and prepareChain sizes the node later.
    if (prepared.load() && factor != maxOversamplingFactor)
        prepareNode (node, blockSize * maxOversamplingFactor, sampleRate * maxOversamplingFactor);
    prepareNode (node, blockSize * factor, sampleRate * factor);
    return factor;
}

int EffectsChain::getOversamplingFactor() const noexcept
{
    return prepared.load() ? currentOversamplingFactor.load() : 1;
}

//==============================================================================
EffectsChain::BlockHold::BlockHold (EffectsChain& c) noexcept : chain (c), lock (c.graphLock)
{
}

void EffectsChain::BlockHold::setOversamplingFactor (int factor) noexcept
{
    // This is only asserted, so the caller must have checked isHeld: prepareAll touches nodes that
    // an edit could be changing.
    jassert (isHeld());
    chain.currentOversamplingFactor = juce::jlimit (1, maxOversamplingFactor, factor);
    chain.prepareAll();
}

EffectsChain::WalkResult EffectsChain::BlockHold::walk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer* midi, bool bypass) noexcept
{
    // Without the lock the result keeps its defaults, ran false and output null, so a caller must
    // look at ran before using output.
    if (! isHeld())
        return {};
    return chain.walkHeld (buffer, midi, bypass);
}

bool EffectsChain::tryResetNodes() noexcept
{
    const juce::SpinLock::ScopedTryLockType lock (graphLock);
    if (! lock.isLocked())
        return false;

    inputNode.reset();
    for (auto* node : effects)
        node->reset();
    outputNode.reset();
    return true;
}

//==============================================================================
EffectsChain::WalkResult EffectsChain::runGraph (juce::AudioBuffer<float>& buffer, juce::MidiBuffer* midi, bool bypass) noexcept
{
    return BlockHold (*this).walk (buffer, midi, bypass);
}

EffectsChain::WalkResult EffectsChain::walkHeld (juce::AudioBuffer<float>& buffer, juce::MidiBuffer* midi, bool bypass) noexcept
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

            // A source with nothing feeding it starts a walk of its own only when at least one of
            // its Modulation ports is connected; the inner loop stops at the first such port.
            if (node->getCategory() == EffectBase::categorySource && node->connectedInputs.isEmpty())
            {
                bool sendsModulation = false;
                for (int p = 0; p < node->numOutputs && ! sendsModulation; ++p)
                    sendsModulation = node->outputPortTypes[p] == PortType::Modulation && ! node->ports[(size_t) p].isEmpty();
                if (sendsModulation)
                    processGraph (*node, buffer, reached);
            }
        }

        // The input node comes after the sources, so the modulation they copied is already counted
        // at nodes with several inputs when the audio arrives.
        processGraph (inputNode, buffer, reached);

        for (auto* node : effects)
        {
            node->currentMidi = nullptr;
            // Back to zero for the next block: a node that waits for 2 inputs and got 1 would
            // otherwise run next time on a single arrival, with the other input stale.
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

    // A node with nothing connected to its outputs is left out if any of them is Audio, since its
    // result would go nowhere; one with only Modulation outputs still runs.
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

        // The count runs down across all ports, because ports without a buffer of their own share
        // one. With 2 connections on port 0 and 1 on port 1 it reads 3, 2, 1, so just the final
        // branch may work in source directly; earlier ones get copies.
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
                // The node runs on its last arrival: with 2 entries in connectedInputs the first
                // copy waits in its buffer and the second starts the node. If one of its inputs is
                // not reached in a block, the node does not run in that block.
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

    // A number another effect of the type already has would bind one knob twice.
    const auto numberTaken = [this, &node]
    {
        for (auto* other : effects)
            if (other->instanceNumber == node->instanceNumber && other->getUid() == node->getUid())
                return true;
        return false;
    };

    if (node->instanceNumber < 0 || numberTaken())
    {
        const auto uid = node->getUid();
        int n = 0;
        // The scan starts again after each clash because the list is not ordered by number. With
        // 0, 1 and 3 taken, n goes 0, 1, 2 and stops at 2, which fills the gap.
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
    // Done before the lock is taken, because sizing buffers allocates and a block that meets the
    // lock leaves the chain out.
    const auto preparedFactor = prepareNodeForEveryFactor (*node);

    auto* raw = node.get();
    {
        const juce::SpinLock::ScopedLockType lock (graphLock);

        // A block may have switched the factor while the node was being prepared.
        if (const auto factor = getOversamplingFactor(); factor != preparedFactor)
            prepareNode (*raw, blockSize * factor, sampleRate * factor);

        effects.add (node.release());
    }

    // The lock is released by now: juce::SpinLock is not re-entrant, so a listener to effectAdded
    // that edits the chain would hang if it were still held.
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
        // An undo manager in the middle of an undo or redo takes no new action, so the connection
        // is then removed directly, as it is without an undo manager or when perform fails.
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
        // Ownership passes to out without deleting the node; a node that is not listed leaves out
        // empty.
        const int index = effects.indexOf (node);
        if (index >= 0)
            out.reset (effects.removeAndReturn (index));
        else
            out.reset();
    }

    if (out != nullptr)
    {
        out->removedFromChain();
        // The memory is given back while the node is out of the chain. If it is added again,
        // prepareNode finds 0 samples instead of the block size and sizes the buffers anew.
        for (auto& in : out->inputBuffers)
            if (in.getNumChannels() > 0 || in.getNumSamples() > 0)
                in.setSize (0, 0);
    }
}

void EffectsChain::addConnection (const ConnectionInfo& c)
{
    // Source, target and port are used unchecked, so canConnect must have passed before.
    const juce::SpinLock::ScopedLockType lock (graphLock);
    c.source->ports[(size_t) c.sourcePort].add (c);

    auto& inputs = c.target->connectedInputs;
    int insertAt = 0;
    // Keeps the inputs sorted, with one entry per connection: adding 1 to {0, 2} gives {0, 1, 2}.
    // The walk waits for as many arrivals as there are entries.
    while (insertAt < inputs.size() && inputs.getUnchecked (insertAt) <= c.targetInput)
        ++insertAt;
    inputs.insert (insertAt, c.targetInput);

    // Called with the graph lock held, so an override must not call back into methods that take
    // it.
    c.target->inputConnectionChanged (c.targetInput, true);
}

void EffectsChain::removeConnection (const ConnectionInfo& c)
{
    if (c.source == nullptr || c.target == nullptr || ! juce::isPositiveAndBelow (c.sourcePort, c.source->numOutputs))
        return;

    const juce::SpinLock::ScopedLockType lock (graphLock);
    auto& port = c.source->ports[(size_t) c.sourcePort];
    for (int i = 0; i < port.size(); ++i)
    {
        const auto& existing = port.getReference (i);
        if (existing.target == c.target && existing.targetInput == c.targetInput)
        {
            port.remove (i);
            c.target->connectedInputs.removeFirstMatchingValue (c.targetInput);
            // An input that has lost its connection should read as silence, not as the last block
            // copied into it.
            if (c.targetInput < c.target->numInputs)
                c.target->inputBuffers.getReference (c.targetInput).clear();
            c.target->inputConnectionChanged (c.targetInput, false);
            return;
        }
    }
}

void EffectsChain::removeConnectionNow (const ConnectionInfo& c)
{
    removeConnection (c);
    connectionRemoved (c);
}

bool EffectsChain::containsNode (const EffectBase* node) const noexcept
{
    return node != nullptr && (node == &inputNode || node == &outputNode || effects.contains (node));
}

bool EffectsChain::isValidConnection (const ConnectionInfo& c) const
{
    // containsNode compares addresses and refuses null, so it must come first: port counts are
    // read only from nodes known to be in the chain.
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
    // The search follows every port from the target. With A to B to C in place, adding C to A
    // starts at A, finds B, then C, which is the source, so the connection is refused. A node that
    // several paths reach is searched once.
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

    // If the queue refuses the job the flag is taken back; left set, it would stop every later
    // change from queueing one.
    if (! deferred.postRealtime (ChainJob ([this]
                                           {
                                               // Cleared before the mark is set, so that a change
                                               // arriving meanwhile queues another job instead of
                                               // being dropped.
                                               markJobPending.store (false, std::memory_order_release);
                                               setMarkNow();
                                           })))
        markJobPending.store (false, std::memory_order_release);
}

void EffectsChain::setMarkNow()
{
    // Without a mark, or with one already set, nothing happens, so repeated knob moves cost just
    // this check.
    if (auto* mark = host.getPresetChangedMark(); mark != nullptr && ! mark->isPresetChanged())
        mark->setPresetChanged (true);
}

bool EffectsChain::shouldActionsBeSilent() const
{
    auto* mark = host.getPresetChangedMark();
    return mark == nullptr || mark->isPresetChanged();
}

} // namespace pdb
