/*
 * Ties three host-visible knob parameters to parameters of effects in the chain. One table drives
 * this: the forward manager creates a parameter per row and points it at a matching effect when
 * one is added. Separately, the processor follows the chain's added and removed signals to
 * register itself as a listener on those effect parameters. Editor controls are attached through
 * whichever parameter tree holds the requested ID.
 */
#include "effects/product/MudHowlProcessor.h"

#include "constants/StateKeys.h"
#include "effects/EffectBase.h"
#include "effects/EffectsChain.h"
#include "effects/circuits/BigMuffDrive.h"
#include "effects/circuits/BigMuffTone.h"
#include "effects/circuits/CleanGain.h"
#include "presets/UIState.h"

namespace
{
// Row order matters twice: the row number is the index of the forwarding parameter, and
// listenedParameterOf() addresses the rows by fixed positions.
const std::vector<MudHowlProcessor::CtrlParamEntry> ctrlParamTable {
    { pdb::CleanGain::typeUid, 1, "gain", "volumeParam", "Volume", 1 },
    { pdb::BigMuffTone::typeUid, 0, "tone", "toneParam", "Tone", 1 },
    { pdb::BigMuffDrive::typeUid, 0, "sustain", "sustainParam", "Sustain", 1 },
};

/** The effect parameter the processor itself listens to, chosen by the effect's type. */
juce::String listenedParameterOf (const pdb::EffectBase& effect)
{
    const auto uid = effect.getUid();
    // This row also depends on the instance number: a CleanGain with instance number 0 yields an
    // empty ID, which the callers take as nothing to listen to.
    if (uid == ctrlParamTable[0].effectUid)
        return effect.getInstanceNumber() == 1 ? ctrlParamTable[0].effectParamId : juce::String();
    if (uid == ctrlParamTable[1].effectUid)
        return ctrlParamTable[1].effectParamId;
    if (uid == ctrlParamTable[2].effectUid)
        return ctrlParamTable[2].effectParamId;
    return {};
}
} // namespace

const std::vector<MudHowlProcessor::CtrlParamEntry>& MudHowlProcessor::getCtrlParamTable()
{
    return ctrlParamTable;
}

//==============================================================================
MudHowlProcessor::ParamForwardManager::ParamForwardManager (cmn::PluginProcessor& processor)
    : pdb::ParamForwardManager (processor, *processor.getEffectsChain(), (int) ctrlParamTable.size(),
                                [] (int index) {
                                    // The index needs no check as long as it stays below the table
                                    // size passed as the count just before.
                                    const auto& row = ctrlParamTable[(size_t) index];
                                    return juce::ParameterID { row.ctrlParamId, row.versionHint };
                                },
                                processor.getSettings())
{
}

void MudHowlProcessor::ParamForwardManager::processorAdded (pdb::EffectBase* effect)
{
    if (effect == nullptr)
        return;

    for (int i = 0; i < (int) ctrlParamTable.size(); ++i)
    {
        const auto& row = ctrlParamTable[(size_t) i];
        // Type and instance must both match, so a second effect of the same type does not take
        // over a knob.
        if (effect->getUid() != row.effectUid || effect->getInstanceNumber() != row.effectInst)
            continue;

        // The qualified call reaches JUCE's flat parameter list; plain getParameters() on an
        // effect returns its value tree state.
        for (auto* p : effect->juce::AudioProcessor::getParameters())
        {
            // The list holds base-class pointers, and the ID and the target need a ranged
            // parameter, so other kinds are passed over.
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            if (ranged == nullptr || ranged->getParameterID() != row.effectParamId)
                continue;

            if (auto* forwarding = getForwardingParameter (i))
                forwarding->setTarget (ranged, row.displayName);
            notifyHost();
        }
    }
}

void MudHowlProcessor::ParamForwardManager::processorRemoved (const pdb::EffectBase*)
{
    // Which effect was removed makes no difference here, and the host is told once, after all the
    // knobs have let go of their targets.
    for (int i = 0; i < getNumForwardingParameters(); ++i)
        if (auto* forwarding = getForwardingParameter (i))
            forwarding->setTarget (nullptr, {});
    notifyHost();
}

//==============================================================================
MudHowlProcessor::MudHowlProcessor()
    : cmn::PluginProcessor ([] (cmn::PluginProcessor& p) -> pdb::ParamForwardManager* { return new ParamForwardManager (p); })
{
    auto& chain = *getEffectsChain();
    // Both lambdas capture this, so the connections must not outlive the processor. An effect
    // added before this point is not reported to it.
    chainConnections.emplace_back (chain.effectRemoved.connect ([this] (const pdb::EffectBase* e) { processorRemovedFromChain (e); }));
    chainConnections.emplace_back (chain.effectAdded.connect ([this] (pdb::EffectBase* e) { processorAddedToChain (e); }));
}

MudHowlProcessor::~MudHowlProcessor()
{
    // Disconnects while the whole object still exists, ahead of the base class's destructor, so a
    // late chain signal cannot reach a partly destroyed processor.
    chainConnections.clear();
}

void MudHowlProcessor::processorAddedToChain (pdb::EffectBase* effect)
{
    if (effect == nullptr)
        return;
    if (const auto id = listenedParameterOf (*effect); id.isNotEmpty())
        effect->getParameters().addParameterListener (id, this);
}

void MudHowlProcessor::processorRemovedFromChain (const pdb::EffectBase* effect)
{
    if (effect == nullptr)
        return;
    // The ID is worked out afresh, so the effect's type and instance number must still be what
    // they were when it was added, or the listener would stay registered. The signal hands over a
    // const pointer, while unregistering changes the effect's tree, hence the cast.
    if (const auto id = listenedParameterOf (*effect); id.isNotEmpty())
        const_cast<pdb::EffectBase*> (effect)->getParameters().removeParameterListener (id, this);
}

// An attachment looks up its ID in a single tree, so the tree has to be chosen first. "toneParam"
// is found among the forwarding parameters; an ID that matches none of them falls through to the
// main tree.
juce::AudioProcessorValueTreeState& MudHowlProcessor::treeFor (const juce::String& parameterID)
{
    if (auto* manager = getForwardManager())
        for (int i = 0; i < manager->getNumForwardingParameters(); ++i)
            if (auto* p = manager->getForwardingParameter (i); p != nullptr && p->getParameterID() == parameterID)
                return manager->getForwardingTree();
    return getParameterTree();
}

juce::AudioProcessorValueTreeState::SliderAttachment* MudHowlProcessor::createSliderAttachment (const juce::String& parameterID, juce::Slider& slider)
{
    // The caller owns the attachment and must delete it before the slider, which it refers to
    // until then.
    return new juce::AudioProcessorValueTreeState::SliderAttachment (treeFor (parameterID), parameterID, slider);
}

juce::AudioProcessorValueTreeState::ButtonAttachment* MudHowlProcessor::createButtonAttachment (const juce::String& parameterID, juce::Button& button)
{
    return new juce::AudioProcessorValueTreeState::ButtonAttachment (treeFor (parameterID), parameterID, button);
}

std::pair<int, int> MudHowlProcessor::getSavedWindowSize() const
{
    const auto* ui = getUIState();
    // Width comes first. Each falls back by itself, so one may be -1 while the other is valid.
    return { cmn::getUIStateInt (ui, cmn::StateKeys::windowWidth, -1), cmn::getUIStateInt (ui, cmn::StateKeys::windowHeight, -1) };
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE's plugin wrapper calls this entry point for each new instance and takes ownership of
    // the result.
    return new MudHowlProcessor();
}
