#include "processor/plugin/PluginStateHolder.h"

#include "effects/EffectsChain.h"
#include "effects/EffectsChainIDs.h"
#include "presets/PresetManager.h"
#include "presets/Preset.h"
#include "presets/PresetXmlIDs.h"
#include "presets/UIState.h"
#include "processor/FiniteParameterValues.h"
#include "processor/NonParamsValueTreeState.h"
#include "processor/XmlText.h"

#include <optional>

namespace cmn
{

PluginStateHolder::PluginStateHolder (juce::AudioProcessor& processor,
                                      juce::AudioProcessorValueTreeState& parameterTree,
                                      pdb::EffectsChain& effectsChain,
                                      cvb::PresetManager* manager,
                                      juce::UndoManager& undo)
    : parameters (parameterTree),
      chain (effectsChain),
      presetManager (manager),
      undoManager (undo),
      isAax (processor.wrapperType == juce::AudioProcessor::wrapperType_AAX),
      nonParamsState (std::make_unique<cvb::NonParamsValueTreeState>())
{
    uiState = std::make_unique<cvb::UIState> (*nonParamsState);
}

PluginStateHolder::~PluginStateHolder()
{
    // The UI state refers to the tree, so it goes first.
    uiState.reset();
    nonParamsState.reset();
}

//==============================================================================
void PluginStateHolder::save (juce::MemoryBlock& destData) const
{
    juce::XmlElement state (pdb::EffectsChainIDs::state);

    if (const auto tree = nonParamsState->copyState(); tree.isValid())
        if (auto xml = tree.createXml())
            state.addChildElement (xml.release());

    if (const auto tree = parameters.copyState(); tree.isValid())
        if (auto xml = tree.createXml())
            state.addChildElement (xml.release());

    state.addChildElement (pdb::EffectsChain::writeState (chain, false).release());

    if (presetManager != nullptr && presetManager->currentPreset != nullptr)
    {
        auto* presetState = new juce::XmlElement (cvb::PresetXmlIDs::presetState);
        presetState->setAttribute (cvb::PresetXmlIDs::presetDirty, presetManager->isDirty() ? 1 : 0);
        if (auto preset = presetManager->currentPreset->toXml())
            presetState->addChildElement (preset.release());
        state.addChildElement (presetState);
    }

    state.setAttribute (pdb::EffectsChainIDs::state_version, stateVersion);
    cvb::Preset::encodeBlob (state, destData);
}

//==============================================================================
bool PluginStateHolder::restore (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return false;

    const juce::MemoryBlock block (data, (size_t) sizeInBytes);
    const auto root = cvb::XmlText::parse (cvb::Preset::decodeBlob (block));
    if (root == nullptr)
        return false;

    // All or nothing: a state that lacks its parameters or its chain changes
    // nothing at all, the view values included.
    const auto* parameterState = root->getChildByName (parameters.state.getType());
    const auto* chainState = root->getChildByName (pdb::EffectsChainIDs::effect_chain);
    if (parameterState == nullptr || chainState == nullptr)
    {
        juce::Logger::writeToLog ("Ignored a saved state without parameters or an effect chain");
        return false;
    }

    if (const auto* ui = root->getChildByName (cvb::UIStateIDs::uiState); ui != nullptr && uiState != nullptr)
        nonParamsState->replaceState (juce::ValueTree::fromXml (*ui));

    bool savedDirty = false;
    pdb::StateVersion version;
    {
        std::optional<juce::MessageManagerLock> mml;
        if (! isAax)
            mml.emplace();

        savedDirty = restorePreset (*root);
        version = cvb::parseVersion (root->getStringAttribute (pdb::EffectsChainIDs::state_version, stateVersion))
                      .toStateVersion();

        juce::XmlElement finiteParameters (*parameterState);
        cvb::removeNonFiniteParameterValues (finiteParameters);
        parameters.replaceState (juce::ValueTree::fromXml (finiteParameters));
    }

    // The job may outlive this call when the message thread is late, so it shares
    // the event instead of pointing at one that is gone by then.
    std::shared_ptr<juce::WaitableEvent> applied;
    if (! isAax)
        applied = std::make_shared<juce::WaitableEvent>();

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        applyChainState (*chainState, version);
        if (applied != nullptr)
            applied->signal();
    }
    else
    {
        auto job = [this, element = std::make_shared<juce::XmlElement> (*chainState), version, applied]
        {
            applyChainState (*element, version);
            if (applied != nullptr)
                applied->signal();
        };
        chain.getDeferredAction().post (std::move (job));
    }

    // After the wait the message thread must pass a point where it yields the lock
    // once more. The preset manager and the undo history are message-thread state,
    // so they are set back while that lock is still held.
    std::optional<juce::MessageManagerLock> lastLock;
    if (applied != nullptr)
    {
        applied->wait (restoreWaitMs);
        if (! isAax)
            lastLock.emplace();
    }

    if (presetManager != nullptr)
        presetManager->setDirty (savedDirty);
    if (parameters.undoManager != nullptr)
        parameters.undoManager->clearUndoHistory();

    return true;
}

bool PluginStateHolder::restorePreset (const juce::XmlElement& root)
{
    auto* pm = presetManager;
    if (pm == nullptr)
        return false;

    if (const auto* presetState = root.getChildByName (cvb::PresetXmlIDs::presetState))
    {
        pm->externalPreset = std::make_shared<cvb::Preset> (presetState->getChildByName (cvb::PresetXmlIDs::preset));

        // A preset that was rejected has no chain state to load: the current
        // preset stays, and the saved chain and parameters still follow.
        if (pm->externalPreset->hasState())
            pm->loadPreset (*pm->externalPreset, nullptr);

        pm->setDirty (presetState->getIntAttribute (cvb::PresetXmlIDs::presetDirty, 0) != 0);
    }
    else if (pm->defaultPreset != nullptr)
    {
        pm->loadPreset (*pm->defaultPreset, nullptr);
    }

    return pm->isDirty();
}

void PluginStateHolder::applyChainState (const juce::XmlElement& chainState, pdb::StateVersion version)
{
    pdb::EffectsChain::applyState (chain.getEditContext(), &undoManager, &chainState, version, false);
}

} // namespace cmn
