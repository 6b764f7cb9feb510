/*
 * Provides a minimal host processor, a rig that joins it to a chain and a forwarding manager, and
 * helpers that build chain state as XML. State made with addEffect goes in through apply, comes
 * out through write, and the resulting connections can be read with targetsOf. Parameter-info
 * notifications pass through the processor's JUCE listener list, where a built-in counter picks
 * them up. The rig's members depend on one another, so their order of construction and destruction
 * matters.
 */
#pragma once

#include "TestHelpers.h"
#include "effects/ChainHost.h"
#include "effects/EffectsChain.h"
#include "effects/ParamForwardManager.h"

#include "effects/JuceProcWrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace chaintest
{

/** A host-facing processor of the smallest kind: owns the undo manager and the
    forwarding parameters, and counts the parameter-info notifications it sends. */
class StandInProcessor final : public pdb::JuceProcWrapper,
                               public pdb::ChainHost
{
public:
    // Registered in the constructor body, when counter already exists. The destructor takes it off
    // again because members are destroyed before the base class that holds the listener list.
    StandInProcessor() : pdb::JuceProcWrapper ("StandIn") { addListener (&counter); }
    ~StandInProcessor() override { removeListener (&counter); }

    int getNumPrograms() override { return 1; }

    juce::UndoManager* getUndoManager() noexcept override { return &undoManager; }
    bool isNonRealtime() const noexcept override { return false; }
    void notifyHostOfParameterInfoChange() override
    {
        // Goes through the listeners instead of raising the count directly, so the count shows
        // what a host would be told.
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withParameterInfoChanged (true));
    }
    pdb::PresetChangedMark* getPresetChangedMark() noexcept override { return nullptr; }

    int getParameterInfoNotifications() const noexcept { return counter.count; }

    juce::UndoManager undoManager;

private:
    struct Counter final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            // This callback also reports other kinds of change, such as latency, which must not be
            // counted.
            if (details.parameterInfoChanged)
                ++count;
        }
        int count = 0;
    } counter;
};

/** A processor, its chain and the framework's forwarding manager. */
struct ChainRig
{
    explicit ChainRig (int forwardingCount = 500)
    {
        // Created in the body, once processor and chain are both complete. Index 7, for example,
        // gets the ID "forward_param_7" with version hint 100.
        forwarding = std::make_unique<pdb::ParamForwardManager> (
            processor, chain, forwardingCount,
            [] (int i) { return juce::ParameterID { "forward_param_" + juce::String (i), 100 }; });
    }

    ~ChainRig()
    {
        // The manager refers to processor and chain and has to go first. Reverse member order
        // gives that already; the explicit reset keeps it true if the members are rearranged.
        forwarding.reset();
    }

    /** Applies a state as the processor's restore does: own undo manager, one transaction. */
    void apply (const juce::XmlElement& state)
    {
        pdb::EffectsChain::applyState (chain.getEditContext(), &processor.undoManager, &state,
                                            cvb::Preset::Version(), false);
    }

    std::unique_ptr<juce::XmlElement> write (bool forPreset = false)
    {
        return pdb::EffectsChain::writeState (chain, forPreset);
    }

    /** The targets of a node's port 0, as indices among the user effects (-1: output node). */
    std::vector<int> targetsOf (pdb::EffectBase& node)
    {
        // Targets of all output ports are joined into one list in port order, so for a node with
        // several ports the result does not tell which port a target belongs to. The -1 is what
        // indexOf returns for a node not among the effects.
        std::vector<int> targets;
        for (int p = 0; p < node.getNumOutputPorts(); ++p)
            for (const auto& c : node.getConnections (p))
                targets.push_back (chain.getEffects().indexOf (c.target));
        return targets;
    }

    // The chain takes the processor as its host, so the processor must be declared before it.
    StandInProcessor processor;
    pdb::EffectsChain chain { processor };
    std::unique_ptr<pdb::ParamForwardManager> forwarding;
};

// Being inline, these strings are one shared object each, however many sources include the header.
inline const juce::String cleanGainUid { "2014CA72-561A-4B6C-8063-1AE49A46906F" };
inline const juce::String inputUid { "33B2FF10-84EF-4858-93A2-84F33E90DE3C" };
inline const juce::String outputUid { "647C342B-348E-4BD1-830C-424DE2A9F6E3" };

/** Appends an "effect" element with port 0 connected to (target, input) pairs. */
inline juce::XmlElement* addEffect (juce::XmlElement& root, const juce::String& uid, int inst,
                                    std::initializer_list<std::pair<int, int>> port0 = {},
                                    const juce::String& name = {})
{
    // The root owns the new element. The returned pointer is for adding attributes and lasts as
    // long as the root does.
    auto* fx = root.createNewChildElement ("effect");
    fx->setAttribute ("uid", uid);
    fx->setAttribute ("inst", inst);
    fx->setAttribute ("name", name);

    // Without connections no "port_0" element is written at all, rather than an empty one.
    if (port0.size() > 0)
    {
        auto* port = fx->createNewChildElement ("port_0");
        int j = 0;
        for (const auto& [target, input] : port0)
        {
            // The pairs {1, 0} and {2, 1} give connection_0 = 1, connection_end_0 = 0,
            // connection_1 = 2 and connection_end_1 = 1.
            port->setAttribute ("connection_" + juce::String (j), target);
            port->setAttribute ("connection_end_" + juce::String (j), input);
            ++j;
        }
    }

    return fx;
}

using testhelpers::LogCapture;

} // namespace chaintest
