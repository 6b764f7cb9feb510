#pragma once

#include "effects/ParamForwardManager.h"
#include "processor/Connection.h"
#include "processor/plugin/PluginProcessor.h"

#include <vector>

namespace pdb
{
class EffectBase;
}

/**
    The product's processor: the framework processor with the pedal's three knob
    parameters ("volumeParam", "toneParam", "sustainParam"), each forwarding to
    one parameter of one effect in the chain as the control-parameter table says.
    Message thread, except what the framework runs on the audio thread.
*/
class MudHowlProcessor : public cmn::PluginProcessor
{
public:
    /** One row of the knob table: which effect parameter a knob parameter drives. */
    struct CtrlParamEntry
    {
        juce::String effectUid;     ///< type UID of the effect
        int effectInst;             ///< instance number the effect must have
        juce::String effectParamId; ///< parameter in the effect's own tree
        juce::String ctrlParamId;   ///< ID of the host-visible knob parameter
        juce::String displayName;   ///< its name while bound
        int versionHint;            ///< version hint of its ID
    };

    /** The knob table; row i is forwarding parameter i. */
    static const std::vector<CtrlParamEntry>& getCtrlParamTable();

    /**
        Forwards the knob parameters by the table instead of by slots: an added
        effect that matches a row binds that row's knob; any removal unbinds all
        three until matching effects are added again.
    */
    class ParamForwardManager : public pdb::ParamForwardManager
    {
    public:
        explicit ParamForwardManager (cmn::PluginProcessor& processor);

        void processorAdded (pdb::EffectBase* effect) override;
        void processorRemoved (const pdb::EffectBase* effect) override;
    };

    MudHowlProcessor();
    ~MudHowlProcessor() override;

    /** A new, finished MudHowlEditor; the caller owns it. Defined with the editor
        (editor/product/MudHowlEditor.cpp), so that this layer includes nothing of the GUI. */
    juce::AudioProcessorEditor* createEditor() override;

    // The pedal needs nothing of its own around the framework's audio path.
    void prepareToPlayHook (double, int) override {}
    void releaseResourcesHook() override {}
    void processBlockHook (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    juce::AudioProcessorValueTreeState::SliderAttachment* createSliderAttachment (const juce::String& parameterID, juce::Slider& slider) override;
    juce::AudioProcessorValueTreeState::ButtonAttachment* createButtonAttachment (const juce::String& parameterID, juce::Button& button) override;

    /** Listens to the effect's knob parameter, when it carries one. */
    void processorAddedToChain (pdb::EffectBase* effect);
    void processorRemovedFromChain (const pdb::EffectBase* effect);

    /** The editor size kept in the UI state (cmn::StateKeys::windowWidth and
        windowHeight), -1 each when absent. */
    std::pair<int, int> getSavedWindowSize() const;

private:
    /** The forwarding tree when one of its parameters has the ID, else the main tree. */
    juce::AudioProcessorValueTreeState& treeFor (const juce::String& parameterID);

    std::vector<cvb::ScopedConnection> chainConnections;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MudHowlProcessor)
};
