/*
 * Runs audio blocks through an effects chain and keeps the parameters, undo history, presets,
 * saved state, metering and editor dialogs around it in step. The constructor builds these in
 * dependency order: chain, audio stage, forward manager, preset manager, state holder, then
 * listeners and meters. A block feeds the bypass delay, passes through the stage and a hook, and
 * ends at the output analyser and meter. A parameter change only sets a flag, which an
 * asynchronous update later turns into a smoothing target. Questions and error messages are posted
 * to the message thread and reach whatever editor is open by then.
 */
#include "processor/plugin/PluginProcessor.h"

#include "constants/ParamIDs.h"
#include "constants/StateKeys.h"
#include "effects/ChainAudioStage.h"
#include "effects/EffectsChain.h"
#include "effects/ParamForwardManager.h"
#include "effects/registry/EffectRegistry.h"
#include "presets/UIState.h"
#include "presets/pdb/PresetManager.h"
#include "processor/BoolParameter.h"
#include "processor/plugin/EditorDialogHost.h"
#include "processor/IAppAdapter.h"
#include "processor/NonParamsValueTreeState.h"
#include "processor/OversamplingChoices.h"
#include "processor/ParameterList.h"
#include "processor/PercentParameter.h"
#include "processor/plugin/PluginStateHolder.h"
#include "processor/SettingsFile.h"
#include "processor/VolumeFaderParameter.h"

#include <cmath>

namespace cmn
{

namespace
{
// Shared by the framework and forward parameters. JUCE's Audio Unit wrapper orders parameters by
// this hint, so changing it for existing ones can reorder them in a host.
constexpr int parameterVersionHint = 100;

juce::ParameterID frameworkId (const juce::String& id)
{
    return { id, parameterVersionHint };
}

// The position in this list is the choice parameter's value: off is 0, x2 is 1, up to x16 at 4.
// Reordering or inserting names would change what saved states and automation mean.
juce::StringArray factorNames()
{
    using OC = OversamplingChoices;
    return { OC::getFactorName (OC::off), OC::getFactorName (OC::x2), OC::getFactorName (OC::x4),
             OC::getFactorName (OC::x8), OC::getFactorName (OC::x16) };
}

juce::StringArray modeNames()
{
    using OC = OversamplingChoices;
    return { OC::getModeName (OC::minPhase), OC::getModeName (OC::linearPhase) };
}

/** Whether two scales are the same within 0.1 % of the larger magnitude. */
bool sameScale (float a, float b)
{
    // Infinity minus infinity is NaN, which fails the comparison below, so non-finite values are
    // compared directly: two equal infinities match and NaN matches nothing.
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;
    // The tolerance grows with the values: 1.0 and 1.0005 differ by 0.0005, within 0.0010005, and
    // are the same; 1.0 and 1.01 differ by 0.01, beyond 0.00101, and are not.
    return std::abs (a - b) <= 0.001f * juce::jmax (std::abs (a), std::abs (b));
}
} // namespace

//==============================================================================
/** What the effects chain reaches the processor through. */
class PluginProcessor::ChainHostLink final : public pdb::ChainHost
{
public:
    explicit ChainHostLink (PluginProcessor& p) : processor (p) {}

    juce::UndoManager* getUndoManager() noexcept override { return &processor.undoManager; }

    // Looked up afresh at each call, because the chain exists before the preset manager. The
    // result is null until buildPresetManager has stored the manager, including while the
    // manager's initialise runs, and also for a manager that does not implement the mark.
    pdb::PresetChangedMark* getPresetChangedMark() noexcept override
    {
        return dynamic_cast<pdb::PresetChangedMark*> (processor.presetManager.get());
    }

    pdb::ChainEditCallbacks* getEditCallbacks() noexcept override { return &processor.chainEditCallbacks; }
    // Null while the chain is being built, since the forward manager is made after it.
    pdb::ParamForwardManager* getForwardManager() noexcept override { return processor.forwardManager.get(); }

private:
    PluginProcessor& processor;
};

//==============================================================================
/** JUCE's undo manager adds every change to the current transaction until a
    new one begins, and nothing else begins one for a control: without this, a
    knob turned after a preset load (or an A/B switch) would join that load's
    transaction, and one Undo would revert both. Each gesture is one undo step. */
class PluginProcessor::GestureTransactions final : private juce::AudioProcessorParameter::Listener
{
public:
    // The list is copied, so the destructor removes the listener from exactly the parameters it
    // was added to, even if the processor's own list has grown since.
    GestureTransactions (juce::UndoManager& history, const juce::Array<juce::AudioProcessorParameter*>& params)
        : undoManager (history), parameters (params)
    {
        for (auto* p : parameters)
            p->addListener (this);
    }

    ~GestureTransactions() override
    {
        for (auto* p : parameters)
            p->removeListener (this);
    }

private:
    void parameterValueChanged (int, float) override {}

    void parameterGestureChanged (int, bool gestureIsStarting) override
    {
        // The history belongs to the message thread; a gesture from elsewhere
        // (a host's automation) leaves it alone.
        if (gestureIsStarting && juce::MessageManager::existsAndIsCurrentThread())
            undoManager.beginNewTransaction();
    }

    juce::UndoManager& undoManager;
    // The pointers are not owned. The parameters belong to the processor's base class, which is
    // destroyed after the derived class's members, so they are still there when the listener is
    // removed.
    const juce::Array<juce::AudioProcessorParameter*> parameters;
};

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    // Called while the base class is still being constructed, so nothing here may touch a member
    // of the processor. The order of the entries is the order in which the parameters are added to
    // the layout.
    cvb::ParameterList list;

    list.push_back (std::make_unique<cvb::BoolParameter> (frameworkId (ParamIDs::bypass), "Bypass", false));
    list.push_back (std::make_unique<juce::AudioParameterChoice> (frameworkId (ParamIDs::inMode), "Mode",
                                                                  juce::StringArray { "Stereo", "Left", "Right", "Mono" }, 0));
    cvb::VolumeFaderParameter::make (list, frameworkId (ParamIDs::inLevel), "In Gain");
    cvb::VolumeFaderParameter::make (list, frameworkId (ParamIDs::outLevel), "Out Gain");
    // Starts at 1.0, the wet end of the range.
    cvb::PercentParameter::makeUnipolar (list, frameworkId (ParamIDs::dryWet), "Dry/Wet Proportion", 1.0f);
    list.push_back (std::make_unique<juce::AudioParameterChoice> (frameworkId (ParamIDs::osFactor), "Oversampling Factor", factorNames(), 0));
    list.push_back (std::make_unique<juce::AudioParameterChoice> (frameworkId (ParamIDs::osMode), "Oversampling Mode", modeNames(), 0));
    list.push_back (std::make_unique<juce::AudioParameterBool> (frameworkId (ParamIDs::osRenderSame), "Same settings for rendering", true));
    list.push_back (std::make_unique<juce::AudioParameterChoice> (frameworkId (ParamIDs::osRenderFactor), "Rendering Factor", factorNames(), 0));
    list.push_back (std::make_unique<juce::AudioParameterChoice> (frameworkId (ParamIDs::osRenderMode), "Rendering Mode", modeNames(), 0));

    return cvb::toParameterLayout (list);
}

// Index 7 gives "forward_param_7". Hosts tie automation to the ID, so the prefix and the numbering
// have to stay as they are for existing projects.
juce::ParameterID PluginProcessor::defaultForwardParameterId (int index)
{
    return { "forward_param_" + juce::String (index), parameterVersionHint };
}

//==============================================================================
PluginProcessor::PluginProcessor (ForwardManagerFactory makeForwardManager)
    : cvb::PluginBase<PluginProcessor> (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                                         .withOutput ("Output", juce::AudioChannelSet::stereo(), true),
                                        &undoManager,
                                        createParameterLayout()),
      logger (PluginLogger::getDefaultLogFolder().getFullPathName(),
              PluginLogger::getDefaultFileNamePrefix(),
              PluginLogger::defaultFileExtension,
              PluginLogger::defaultMaxLogFiles,
              [this] (const juce::File& crashLog) { lastCrashLog = crashLog; }),
      chainHostLink (std::make_unique<ChainHostLink> (*this)),
      adapter (getAppAdapter()),
      settings (SettingsFile::getInstance()),
      midiDeviceManager (*adapter, settings)
{
    // The master of the weak references is made here, on the message thread:
    // dialog requests and a host's restore thread take weak references later,
    // and two threads must never make the master at once.
    juce::WeakReference<PluginProcessor> { this };

    {
        // The adapter is obtained from getAppAdapter rather than owned here, so its field is
        // written under its own lock. Only the standalone application is told apart; plugin
        // formats are all stored as undefined.
        const juce::ScopedLock sl (adapter->lock);
        adapter->wrapperType = isStandaloneApp ? (int) wrapperType_Standalone : (int) wrapperType_Undefined;
    }

    // The host has not prepared the processor yet, so rate and block size are still JUCE's initial
    // zeros; prepareToPlay logs the real ones.
    PluginLogger::writeHeader (getName(), adapter->getVersionString(), getWrapperTypeName(),
                               getSampleRate(), getBlockSize());

    // The chain keeps the edit callbacks; the stage looks the framework parameters up.
    effectsChain = std::make_unique<pdb::EffectsChain> (*chainHostLink, pdb::EffectRegistry::getEntries());
    audioStage = std::make_unique<pdb::ChainAudioStage> (*effectsChain, parameters,
                                                         [this] (int latency) { latencyChanged (latency); });

    // Handed to the audio stage with each block. Both targets are checked because they are created
    // further down in this constructor and dropped in the destructor.
    inputTap = [this] (juce::AudioBuffer<float>& buffer)
    {
        if (inputAnalyserTap)
            inputAnalyserTap (buffer, 0, buffer.getNumChannels());
        if (inputLevelMeasurer != nullptr)
            inputLevelMeasurer->process (buffer, buffer.getNumSamples());
    };

    // A supplied factory gets a processor whose chain and audio stage exist but whose preset
    // manager and state holder do not. The pointer it returns is owned from here on.
    if (makeForwardManager)
        forwardManager.reset (makeForwardManager (*this));
    else
        forwardManager = std::make_unique<pdb::ParamForwardManager> (*this, *effectsChain, defaultForwardParameterCount,
                                                                     &PluginProcessor::defaultForwardParameterId, settings);

    buildPresetManager();

    // Needs the finished preset manager, whose pointer it is given, so it comes after
    // buildPresetManager. Until this line getNonParamsState and getUIState return null.
    stateHolder = std::make_unique<PluginStateHolder> (*this, parameters, *effectsChain, presetManager.get(), undoManager);

    {
        settings->initialise();
        auto& tree = settings->getSettingsTree();
        const juce::Identifier viewModeKey { StateKeys::viewMode };
        const int viewMode = tree.getProperty (viewModeKey, 0);
        // The mode is written to both places so that state and settings start out equal and the
        // key exists in each, with 0 when nothing was stored. The null undo manager keeps this out
        // of the undo history.
        stateHolder->getNonParamsState().state.setProperty (viewModeKey, viewMode, nullptr);
        tree.setProperty (viewModeKey, viewMode, nullptr);
    }

    // Goes through getUIState, so the state holder must already exist.
    setViewScale (settings->getFloatSetting (StateKeys::viewScale, 1.0f));

    registerParameterListeners();
    // Comes after the forward manager is built because the parameter list is copied: a parameter
    // added later would not start an undo step of its own.
    gestureTransactions = std::make_unique<GestureTransactions> (undoManager, getParameters());

    inputLevelMeasurer = new LevelMeasurer();
    outputLevelMeasurer = new LevelMeasurer();
    inputAnalyser = new FftAnalyser<float>();
    inputAnalyserTap = FftAnalyser<float>::makeTap (inputAnalyser);
    outputAnalyser = new FftAnalyser<float>();
    outputAnalyserTap = FftAnalyser<float>::makeTap (outputAnalyser);

    // Registered last, so that adapter callbacks meet a fully built processor; the destructor
    // unregisters first for the same reason.
    adapter->addListener (this);
}

PluginProcessor::~PluginProcessor()
{
    adapter->removeListener (this);
    cancelPendingUpdate();

    // An editor left open refers to this processor, so it is deleted while the chain, state holder
    // and analysers still exist. editorBeingDeleted makes the processor forget the pointer before
    // it dangles.
    if (auto* editor = getActiveEditor())
    {
        editorBeingDeleted (editor);
        delete editor;
    }

    // The taps hold the analyser members by address; they go before the analysers.
    inputAnalyserTap = nullptr;
    outputAnalyserTap = nullptr;
    inputLevelMeasurer = nullptr;
    outputLevelMeasurer = nullptr;
    // Gives the analyser's thread up to a second to finish before the reference to the analyser is
    // dropped.
    if (inputAnalyser != nullptr)
        inputAnalyser->stopThread (1000);
    if (outputAnalyser != nullptr)
        outputAnalyser->stopThread (1000);
    inputAnalyser = nullptr;
    outputAnalyser = nullptr;

    forwardManager.reset();
    // The state holder and the audio stage were both built on a reference to the chain, so they go
    // before it.
    stateHolder.reset();
    audioStage.reset();
    effectsChain.reset();

    // From here on weak references to the processor yield null, so dialog messages still queued
    // and the delayed AUv3 notification do nothing when they run.
    masterReference.clear();
}

void PluginProcessor::buildPresetManager()
{
    // Registers the factory presets, loads the default one with nothing left to
    // undo and sets up the user preset folder, before the base takes it.
    auto manager = std::make_unique<pdb::PresetManager> (parameters, *this, *effectsChain, *adapter);
    // Runs on the local pointer, so getPresetManager and the chain's changed mark are still null
    // while the default preset loads.
    manager->initialise();
    presetManager = std::move (manager);
}

void PluginProcessor::registerParameterListeners()
{
    // Each parameter is a child of the state tree carrying an "id" property; children without one
    // are skipped.
    for (const auto child : parameters.state)
    {
        const auto id = child.getProperty ("id").toString();
        if (id.isEmpty())
            continue;

        parameters.addParameterListener (id, this);
        auto& entry = smoothedParameters[id];
        entry.changed = false;
        entry.value = {};

        // Marks the entry as changed, so that the first asynchronous update gives each smoother
        // its starting target without waiting for the user to move something.
        if (auto* raw = parameters.getRawParameterValue (id))
            parameterChanged (id, raw->load());
    }
}

//==============================================================================
cvb::NonParamsValueTreeState* PluginProcessor::getNonParamsState() const noexcept
{
    return stateHolder != nullptr ? &stateHolder->getNonParamsState() : nullptr;
}

cvb::UIState* PluginProcessor::getUIState() const noexcept
{
    return stateHolder != nullptr ? stateHolder->getUIState() : nullptr;
}

juce::AudioProcessorParameter* PluginProcessor::getBypassParameter() const
{
    // Null before the chain is built and again once the destructor has dropped it, although the
    // parameter itself exists throughout.
    if (effectsChain == nullptr)
        return nullptr;
    return parameters.getParameter (ParamIDs::bypass);
}

void PluginProcessor::setViewScale (float scale)
{
    const juce::String key { StateKeys::viewScale };
    // A scale within 0.1 % of the current one writes nothing: going from 1.5 to 1.501 differs by
    // 0.001, under the limit of about 0.0015. This keeps rounding noise from an editor resize out
    // of the state and the settings.
    if (sameScale (getUIStateFloat (getUIState(), key, 1.0f), scale))
        return;

    setUIStateProperty (getUIState(), key, (double) scale);
    settings->getSettingsTree().setProperty (key, (double) scale, nullptr);
}

void PluginProcessor::latencyChanged (int latency)
{
    // Both have to change together. If the chain needs 512 samples, the host shifts other tracks
    // by 512, and the bypassed signal must come out 512 samples late as well to stay in time with
    // them.
    setLatencySamples (latency);
    bypassDelay.setDelay (latency);
}

//==============================================================================
void PluginProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    juce::Logger::writeToLog ("Prepare To Play: SR = " + juce::String (juce::roundToInt (sampleRate))
                              + ", SPB = " + juce::String (samplesPerBlock));

    preparedSampleRate = sampleRate;
    preparedBlockSize = samplesPerBlock;

    if (inputAnalyser != nullptr)
        inputAnalyser->prepare (sampleRate, samplesPerBlock);
    if (outputAnalyser != nullptr)
        outputAnalyser->prepare (sampleRate, samplesPerBlock);

    // The ramp time is fixed in seconds, so each smoother has to be set up again whenever the
    // sample rate changes.
    for (auto& [id, entry] : smoothedParameters)
        entry.value.reset (sampleRate, smoothingSeconds);

    midiDeviceManager.prepare (sampleRate);
    setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);
    audioStage->prepareAudio (sampleRate, samplesPerBlock);
    loadMeasurer.reset (sampleRate, samplesPerBlock);

    // At least one sample is asked for even if the host announces a block size of 0. Two channels
    // cover the mono and stereo main layouts the base accepts.
    bypassDelay.prepare ({ sampleRate, (juce::uint32) juce::jmax (1, samplesPerBlock), 2 });

    // Called last, so a hook finds the stage, the delay and the measurers already prepared.
    prepareToPlayHook (sampleRate, samplesPerBlock);
}

void PluginProcessor::releaseResources()
{
    juce::Logger::writeToLog ("Release plugin resources");
    releaseResourcesHook();

    if (inputLevelMeasurer != nullptr)
        inputLevelMeasurer->reset();
    if (outputLevelMeasurer != nullptr)
        outputLevelMeasurer->reset();
    if (inputAnalyser != nullptr)
        inputAnalyser->stopThread (1000);
    if (outputAnalyser != nullptr)
        outputAnalyser->stopThread (1000);
}

void PluginProcessor::memoryWarningReceived()
{
    // The undo history belongs to the message thread, and this warning may come from another one.
    // Clearing it loses the undo steps, not the current values.
    const juce::MessageManagerLock mml;
    undoManager.clearUndoHistory();
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const juce::AudioProcessLoadMeasurer::ScopedTimer timer (loadMeasurer, buffer.getNumSamples());

    // Used when there is no play head, no position or no tempo in it, as in a host that reports
    // none. The value is stored before the stage runs so that effects see this block's tempo.
    double tempo = 120.0;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                tempo = *bpm;
    effectsChain->getTempo().store (tempo, std::memory_order_release);

    // Keeps the host-bypass line filled with the latest input, and any move to a new
    // latency going, without a copy of the block.
    bypassDelay.push (buffer);

    // Processes the buffer in place, which is why the bypass delay had to take its copy of the dry
    // input before this call.
    audioStage->processAudio (buffer, midi, inputTap);

    processBlockHook (buffer, midi);

    // Comes after the hook, so the analyser and the meter below show what the host receives.
    // Without listeners the analyser is not fed at all.
    if (outputAnalyser != nullptr && outputAnalyser->hasListeners())
        outputAnalyser->pushBlock (buffer, 0, buffer.getNumChannels());

    if (outputLevelMeasurer != nullptr)
        outputLevelMeasurer->process (buffer, buffer.getNumSamples());
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::AudioProcessLoadMeasurer::ScopedTimer timer (loadMeasurer, buffer.getNumSamples());

    // A silent block may arrive flagged as clear while the delay still holds earlier input to play
    // out. With the flag left on, later buffer operations could skip those samples as silence.
    buffer.setNotClear();
    {
        juce::dsp::AudioBlock<float> block (buffer);
        // Takes in the new input and replaces the block with the delayed one. Because processBlock
        // pushes into the same line, the samples from just before the switch are already there and
        // bypassing leaves no gap.
        bypassDelay.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    processBlockBypassedHook (buffer, midi);
}

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Replaces the base's version, which would write the parameter tree alone.
    stateHolder->save (destData);
}

bool PluginProcessor::restoreState (const void* data, int sizeInBytes)
{
    // An AUv3 host reads the parameter list again only when told, after every
    // restore, whether it changed anything or not.
    const juce::ScopeGuard tellAuv3Host { [this]
    {
        if (wrapperType != wrapperType_AudioUnitv3)
            return;

        // The processor may be deleted within the half second, so the timer callback holds it
        // weakly and does nothing if it is gone.
        juce::WeakReference<PluginProcessor> weak (this);
        juce::Timer::callAfterDelay (500, [weak]
        {
            if (auto* p = weak.get())
                p->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
        });
    } };

    // The result is worked out before the guard above runs, so the notification is scheduled after
    // the restore has finished, also when it returns false.
    return stateHolder->restore (data, sizeInBytes);
}

//==============================================================================
void PluginProcessor::parameterChanged (const juce::String& parameterID, float)
{
    // May run on the audio thread during automation, so the lookup uses find, which never inserts,
    // and the work is left to handleAsyncUpdate. The value passed in is ignored because the update
    // reads the latest one itself.
    const auto it = smoothedParameters.find (parameterID);
    if (it == smoothedParameters.end())
        return;

    it->second.changed = true;
    triggerAsyncUpdate();
}

void PluginProcessor::handleAsyncUpdate()
{
    for (auto& [id, entry] : smoothedParameters)
    {
        // The flag is cleared before the value is read. A change arriving in between sets it again
        // and triggers another update, so the last value is not lost; several changes before one
        // update collapse into one target.
        if (! entry.changed.exchange (false))
            continue;

        const auto* raw = parameters.getRawParameterValue (id);
        if (raw == nullptr)
            continue;

        entry.value.setTargetValue (gainFromFaderValue (id, raw->load()));
        smoothedParameterUpdated (id);
    }
}

float PluginProcessor::gainFromFaderValue (const juce::String& parameterID, float value)
{
    // Only the two level faders hold a fader position that needs converting; other parameters are
    // smoothed in their own units.
    if (parameterID != ControlParamIDs::inLevel && parameterID != ControlParamIDs::outLevel)
        return value;

    // Unlike the audio path, a fader at 0 ramps to silence, not to -96 dB.
    return value > 0.0f ? cvb::VolumeFaderParameter::gainOf (value) : 0.0f;
}

juce::AudioProcessorValueTreeState::SliderAttachment* PluginProcessor::createSliderAttachment (const juce::String& parameterID, juce::Slider& slider)
{
    // The caller owns the attachment and must delete it before the slider, which it refers to. The
    // same holds for the button and combo box versions below.
    return new juce::AudioProcessorValueTreeState::SliderAttachment (parameters, parameterID, slider);
}

juce::AudioProcessorValueTreeState::ButtonAttachment* PluginProcessor::createButtonAttachment (const juce::String& parameterID, juce::Button& button)
{
    return new juce::AudioProcessorValueTreeState::ButtonAttachment (parameters, parameterID, button);
}

juce::AudioProcessorValueTreeState::ComboBoxAttachment* PluginProcessor::createComboBoxAttachment (const juce::String& parameterID, juce::ComboBox& comboBox)
{
    return new juce::AudioProcessorValueTreeState::ComboBoxAttachment (parameters, parameterID, comboBox);
}

//==============================================================================
namespace
{
using Callback = juce::ModalComponentManager::Callback;

/** A callback on its way to the message thread: deleted unless it is handed on. */
using PendingCallback = std::shared_ptr<std::unique_ptr<Callback>>;

PendingCallback pending (Callback* callback)
{
    // std::function needs copyable captures, which a unique_ptr is not, so the copies share one
    // through a shared_ptr. If a dialog opens, release() hands the callback on; if the message
    // finds no editor, the last copy deletes it.
    return std::make_shared<std::unique_ptr<Callback>> (callback);
}

EditorDialogHost* dialogHostOf (juce::AudioProcessorEditor* editor)
{
    // Null both for no editor and for an editor that does not implement the dialogs.
    return dynamic_cast<EditorDialogHost*> (editor);
}

/** Runs show on the message thread with the editor open then; does nothing
    when the processor or the editor is gone by then. */
void postToActiveEditor (PluginProcessor& processor, std::function<void (juce::AudioProcessorEditor&)> show)
{
    juce::WeakReference<PluginProcessor> weak (&processor);
    juce::MessageManager::callAsync ([weak, show = std::move (show)]
    {
        if (auto* p = weak.get())
            if (auto* editor = p->getActiveEditor())
                show (*editor);
    });
}
} // namespace

// Calls the editor directly, so it belongs on the message thread. On false the content was not
// taken and still belongs to the caller; on true the editor owns it.
bool PluginProcessor::showEditorNotification (const juce::String& title, juce::Component* content,
                                              bool showDismissButton, bool dismissOnClickOutside)
{
    auto* host = dialogHostOf (getActiveEditor());
    if (host == nullptr)
        return false;

    host->showNotification (title, content, showDismissButton, dismissOnClickOutside, 0.25f);
    return true;
}

void PluginProcessor::showAskUser (const juce::String& question, Callback* callback, juce::String confirmText)
{
    // Wrapped before the check below, so that an empty question deletes the callback, without
    // calling it, instead of leaking it.
    auto answer = pending (callback);
    if (question.isEmpty())
        return;

    postToActiveEditor (*this, [question, answer, confirmText] (juce::AudioProcessorEditor& editor)
    {
        makeAskUserContent (&editor, question, answer->release(), confirmText);
    });
}

void PluginProcessor::showErrorMessage (const juce::Result& result, Callback* callback)
{
    auto answer = pending (callback);
    // A successful result has an empty message, so callers may pass any result and only a failure
    // shows a box.
    const auto message = result.getErrorMessage();
    if (message.isEmpty())
        return;

    postToActiveEditor (*this, [message, answer] (juce::AudioProcessorEditor& editor)
    {
        // The callback is released only once a host is found; otherwise it stays with the shared
        // holder and is deleted together with the message.
        if (auto* host = dialogHostOf (&editor))
            host->showMessage (message, answer->release(), "Okay");
    });
}

void PluginProcessor::makeAskUserContent (juce::AudioProcessorEditor* editor, const juce::String& question,
                                          Callback* callback, juce::String confirmText)
{
    // Takes ownership at once, so the callback is deleted if the editor is null or cannot show
    // dialogs.
    std::unique_ptr<Callback> owned (callback);
    if (auto* host = dialogHostOf (editor))
        host->askUser (question, owned.release(), confirmText);
}

} // namespace cmn
