/*
 * Offers a small processor whose parameter tree records into its own undo manager, and a listener
 * that counts notices. A test moves parameters with plain values and can then look at the undo
 * manager or at the counts.
 */
#pragma once

#include "effects/JuceProcWrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace testhelpers
{

/** A processor with what the preset managers need of the real one: a parameter
    tree ("Parameters") with an undo manager. Counts program-change notices. */
class StandInProcessor : public pdb::JuceProcWrapper
{
public:
    StandInProcessor()
        : pdb::JuceProcWrapper ("StandIn"),
          parameters (*this, &undoManager, "Parameters", createLayout())
    {
    }

    int getNumPrograms() override { return 1; }

    // Takes the value in the parameter's own units and converts it, because the host call expects
    // 0 to 1: 6 for "in_level" becomes (6 + 24) / 48 = 0.625. The id must exist, as the pointer is
    // used unchecked.
    void setParam (const juce::String& id, float plainValue)
    {
        auto* p = parameters.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
    }

    float getParam (const juce::String& id) const
    {
        return parameters.getRawParameterValue (id)->load();
    }

    // Declared before the tree, which is given its address while being constructed and is
    // destroyed before it.
    juce::UndoManager undoManager { 30000, 30 };
    juce::AudioProcessorValueTreeState parameters;

private:
    // Static because it runs in the constructor's initialiser list, before the tree exists.
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "in_level", 100 }, "Input",
                                                                  juce::NormalisableRange<float> (-24.0f, 24.0f), 0.0f));
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "dry_wet", 100 }, "Dry/Wet",
                                                                  juce::NormalisableRange<float> (0.0f, 100.0f), 100.0f));
        return layout;
    }
};

/** Counts the preset manager's notices. */
template <typename Manager>
struct CountingListener : Manager::Listener
{
    void presetListChanged() override { ++listChanged; }
    void presetDirtyChanged() override { ++dirtyChanged; }
    void currentPresetChanged() override { ++currentChanged; }

    // Plain counters, so assigning a fresh listener sets them back to zero between two steps.
    int listChanged = 0;
    int dirtyChanged = 0;
    int currentChanged = 0;
};

} // namespace testhelpers
