/*
 * Runs the plugin's audio through an effects chain and keeps parameters, presets, view settings
 * and saved state in step with it. The constructor builds the chain first, then the audio stage,
 * forward manager and preset manager that refer to it, and the destructor takes most of that down
 * in a fixed order. For each block the input feeds a bypass delay, the stage processes the buffer
 * in place, a safety check may silence it, and the hook and meters see the result. Parameter
 * changes are only flagged where they happen and reach the smoothers in an asynchronous update.
 * State is restored in stages: view, preset, parameters, then the chain, which is applied on the
 * message thread or posted as a deferred job.
 */
#include "processor/PluginProcessor.h"
#include "processor/XmlText.h"

#include "constants/ParamIDs.h"
#include "effects/ChainAudioStage.h"
#include "effects/EffectsChain.h"
#include "effects/EffectsChainIDs.h"
#include "effects/EffectsChain.h"
#include "effects/ParamForwardManager.h"
#include "presets/ChainPresetManager.h"
#include "presets/PresetXmlIDs.h"
#include "presets/UIState.h"
#include "processor/BoolParameter.h"
#include "processor/FiniteParameterValues.h"
#include "processor/IAppAdapter.h"
#include "processor/NonParamsValueTreeState.h"
#include "processor/OversamplingChoices.h"
#include "processor/ParameterList.h"
#include "processor/PercentParameter.h"
#include "processor/SettingsFile.h"
#include "processor/VolumeFaderParameter.h"

#include <cmath>
#include <cstring>

namespace cmn
{

namespace
{
// Shared by the framework parameters and the forward parameters, so all of them carry the same
// JUCE version hint.
constexpr int parameterVersionHint = 100;

/** Settings and view-value keys the processor reads and writes. */
const juce::Identifier viewModeKey { "view_mode" };
const juce::Identifier viewScaleKey { "view_scale" };

/** Peak magnitude at which a block counts as an overload. */
constexpr float overloadLevel = 100.0f;

juce::ParameterID frameworkId (const juce::String& id)
{
    return { id, parameterVersionHint };
}

// The position in this list is the value the choice parameter stores, so reordering the names
// would make saved states select a different factor. The default index 0 is "off".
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
    // With an infinity the tolerance below would be infinite too and accept any partner, so
    // non-finite scales are compared exactly. NaN then equals nothing, not even itself.
    if (! std::isfinite (a) || ! std::isfinite (b))
        return a == b;
    // The tolerance follows the larger scale: 1.0 and 1.0005 differ by 0.0005, within about 0.001,
    // and count as the same, while 1.0 and 1.25 do not.
    return std::abs (a - b) <= 0.001f * juce::jmax (std::abs (a), std::abs (b));
}

/** Counts samples whose exponent bits are all set: infinities and NaN. */
int countNonFinite (const float* data, int n) noexcept
{
    int count = 0;
    for (int i = 0; i < n; ++i)
    {
        // The test works on the bit pattern, so it does not depend on how the compiler treats
        // floating-point comparisons with NaN. For example 1.0f is 0x3f800000 and fails the mask
        // test, while infinity is 0x7f800000 and passes. The copy through memcpy avoids reading a
        // float through a pointer of another type.
        juce::uint32 bits;
        std::memcpy (&bits, data + i, sizeof (bits));
        count += (bits & 0x7f800000u) == 0x7f800000u ? 1 : 0;
    }
    return count;
}
} // namespace

//==============================================================================
/** What the effects chain reaches the processor through. */
class PluginProcessor::ChainHostLink final : public pdb::ChainHost
{
public:
    explicit ChainHostLink (PluginProcessor& p) : processor (p) {}

    juce::UndoManager* getUndoManager() noexcept override { return &processor.undoManager; }
    bool isNonRealtime() const noexcept override { return processor.juce::AudioProcessor::isNonRealtime(); }

    void notifyHostOfParameterInfoChange() override
    {
        processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
    }

    pdb::PresetChangedMark* getPresetChangedMark() noexcept override
    {
        // The chain is built before the preset manager, so this gives null during construction,
        // and also when the manager does not implement the mark. Callers have to accept null.
        return dynamic_cast<pdb::PresetChangedMark*> (processor.presetManager.get());
    }

    pdb::ChainEditCallbacks* getEditCallbacks() noexcept override { return &processor.chainEditCallbacks; }

private:
    PluginProcessor& processor;
};

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    // This runs while the base class is being constructed, before the members of the processor
    // exist, so nothing here may touch them.
    cvb::ParameterList list;
    const auto os = juce::String ("os");
    using OC = OversamplingChoices;

    list.push_back (std::make_unique<cvb::BoolParameter> (frameworkId (ParamIDs::bypass), "Bypass", false));
    list.push_back (std::make_unique<juce::AudioParameterChoice> (frameworkId (ParamIDs::inMode), "Mode",
                                                                  juce::StringArray { "Stereo", "Left", "Right", "Mono" }, 0));
    cvb::VolumeFaderParameter::make (list, frameworkId (ParamIDs::inLevel), "In Gain");
    cvb::VolumeFaderParameter::make (list, frameworkId (ParamIDs::outLevel), "Out Gain");
    cvb::PercentParameter::makeUnipolar (list, frameworkId (ParamIDs::dryWet), "Dry/Wet Proportion", 1.0f);
    // The "os" prefix and the suffixes must match the lookups in the constructor. An ID that
    // differs there would give the chain a null parameter instead of an error.
    list.push_back (std::make_unique<juce::AudioParameterChoice> (frameworkId (os + OC::factorSuffix), "Oversampling Factor", factorNames(), 0));
    list.push_back (std::make_unique<juce::AudioParameterChoice> (frameworkId (os + OC::modeSuffix), "Oversampling Mode", modeNames(), 0));
    list.push_back (std::make_unique<juce::AudioParameterBool> (frameworkId (os + OC::renderSameSuffix), "Same settings for rendering", true));
    list.push_back (std::make_unique<juce::AudioParameterChoice> (frameworkId (os + OC::renderFactorSuffix), "Rendering Factor", factorNames(), 0));
    list.push_back (std::make_unique<juce::AudioParameterChoice> (frameworkId (os + OC::renderModeSuffix), "Rendering Mode", modeNames(), 0));

    return cvb::toParameterLayout (list);
}

juce::ParameterID PluginProcessor::defaultForwardParameterId (int index)
{
    // The index becomes part of the ID, so index 3 gives "forward_param_3". Saved states and host
    // automation find parameters by ID, which makes this format part of the saved data.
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
      settings (SettingsFile::getInstance())
{
    auto adapter = getAppAdapter();
    {
        // The adapter has its own lock for its fields, so the wrapper type is written under it.
        // Only standalone is told apart here; every plugin format is stored as undefined.
        const juce::ScopedLock sl (adapter->lock);
        adapter->wrapperType = isStandaloneApp ? (int) wrapperType_Standalone : (int) wrapperType_Undefined;
    }

    PluginLogger::writeHeader (getName(), adapter->getVersionString(), getWrapperTypeName(),
                               getSampleRate(), getBlockSize());

    // The chain looks the framework parameters up and keeps the edit callbacks.
    {
        const auto os = juce::String ("os");
        using OC = OversamplingChoices;
        // The casts yield null when an ID is unknown or its parameter is not a choice. renderSame
        // needs no cast because it is taken through the general parameter type.
        pdb::EffectsChain::OversamplingParameters osParameters;
        osParameters.factor = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (os + OC::factorSuffix));
        osParameters.mode = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (os + OC::modeSuffix));
        osParameters.renderFactor = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (os + OC::renderFactorSuffix));
        osParameters.renderMode = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (os + OC::renderModeSuffix));
        osParameters.renderSame = parameters.getParameter (os + OC::renderSameSuffix);

        auto chain = std::make_unique<pdb::EffectsChain> (*chainHostLink, osParameters);
        effectsChain = std::move (chain);
    }

    // The stage refers to the chain, so it is built after it and destroyed before it. Its latency
    // callback leads to latencyChanged, which updates the host and the bypass delay together.
    audioStage = std::make_unique<pdb::ChainAudioStage> (*effectsChain, parameters,
                                                         [this] (int latency) { latencyChanged (latency); });

    // The tap looks at its targets on each call rather than capturing them, so it can be set up
    // here although the analyser and the level measurer are created further down.
    inputTap = [this] (juce::AudioBuffer<float>& buffer)
    {
        if (inputAnalyserTap)
            inputAnalyserTap (buffer, 0, buffer.getNumChannels());
        if (inputLevelMeasurer != nullptr)
            inputLevelMeasurer->process (buffer, buffer.getNumSamples());
    };

    // A factory hands over a raw pointer that forwardManager then owns. It is called with the
    // chain and audio stage in place but before the preset manager and the view state exist.
    if (makeForwardManager)
        forwardManager.reset (makeForwardManager (*this));
    else
        forwardManager = std::make_unique<pdb::ParamForwardManager> (*this, *effectsChain, defaultForwardParameterCount,
                                                                     &PluginProcessor::defaultForwardParameterId);

    buildPresetManager();

    nonParamsState = std::make_unique<cvb::NonParamsValueTreeState>();
    uiState = std::make_unique<cvb::UIState> (*nonParamsState);

    {
        settings->initialise();
        auto& tree = settings->getSettingsTree();
        // The stored view mode, or 0 when there is none, goes to the live view state and back into
        // the settings, so both hold the property from here on.
        const int viewMode = tree.getProperty (viewModeKey, 0);
        nonParamsState->state.setProperty (viewModeKey, viewMode, nullptr);
        tree.setProperty (viewModeKey, viewMode, nullptr);
    }

    // This needs the view state and the initialised settings. Without the view state, setViewScale
    // would compare with 1.0 and have nowhere but the settings to put the scale.
    setViewScale (settings->getFloatSetting (viewScaleKey.toString(), 1.0f));

    registerParameterListeners();

    inputLevelMeasurer = new LevelMeasurer();
    outputLevelMeasurer = new LevelMeasurer();
    inputAnalyser = new FftAnalyser<float>();
    inputAnalyserTap = FftAnalyser<float>::makeTap (inputAnalyser);
    outputAnalyser = new FftAnalyser<float>();
    outputAnalyserTap = FftAnalyser<float>::makeTap (outputAnalyser);

    // The processor registers last, so adapter callbacks find every member above in place. The
    // destructor removes the listener first for the same reason.
    adapter->addListener (this);
}

PluginProcessor::~PluginProcessor()
{
    // Outside callers are cut off before anything is taken down: first adapter callbacks, then a
    // parameter update that is still pending and would otherwise reach handleAsyncUpdate on a
    // partly destroyed processor.
    getAppAdapter()->removeListener (this);
    cancelPendingUpdate();

    // An editor that is still open is deleted while the parameters, chain and view state it may
    // show are still alive.
    if (auto* editor = getActiveEditor())
        delete editor;

    // The taps hold the analyser members by address; they go before the analysers.
    inputAnalyserTap = nullptr;
    outputAnalyserTap = nullptr;
    inputLevelMeasurer = nullptr;
    outputLevelMeasurer = nullptr;
    // The analysers get up to 1000 ms each to end their threads before the pointers are dropped.
    if (inputAnalyser != nullptr)
        inputAnalyser->stopThread (1000);
    if (outputAnalyser != nullptr)
        outputAnalyser->stopThread (1000);
    inputAnalyser = nullptr;
    outputAnalyser = nullptr;

    // The order reverses the construction: the forward manager and audio stage refer to the chain,
    // so both go before it.
    forwardManager.reset();
    uiState.reset();
    nonParamsState.reset();
    audioStage.reset();
    effectsChain.reset();

    // Weak references to the processor turn null here, so the delayed callback from
    // setStateInformation that fires later finds nothing and does nothing.
    masterReference.clear();
}

void PluginProcessor::buildPresetManager()
{
    // Registers the factory presets, loads the default one with nothing left to
    // undo and sets up the user preset folder, before the base takes it.
    auto manager = std::make_unique<pdb::PresetManager> (parameters, *this, *effectsChain);
    manager->initialise();
    // The member is set only after initialise has finished, so during it getPresetChangedMark
    // still gives the chain null.
    presetManager = std::move (manager);
}

void PluginProcessor::registerParameterListeners()
{
    // Walks the parameter tree, so a new parameter is picked up without a list to maintain here.
    // Children without an ID are skipped, since there is nothing to listen to.
    for (const auto child : parameters.state)
    {
        const auto id = child.getProperty ("id").toString();
        if (id.isEmpty())
            continue;

        parameters.addParameterListener (id, this);
        auto& entry = smoothedParameters[id];
        entry.changed = false;
        entry.value = {};

        // Reporting the current value as a change flags the entry, so the first asynchronous
        // update gives every smoother its starting target even if no parameter ever moves.
        if (auto* raw = parameters.getRawParameterValue (id))
            parameterChanged (id, raw->load());
    }
}

//==============================================================================
const juce::String PluginProcessor::getName() const
{
    return IAppAdapter::productString;
}

juce::AudioProcessorParameter* PluginProcessor::getBypassParameter() const
{
    // The host may ask while the processor is still under construction; until the chain exists it
    // is told that there is no bypass parameter.
    if (effectsChain == nullptr)
        return nullptr;
    return parameters.getParameter (ParamIDs::bypass);
}

void PluginProcessor::setViewScale (float scale)
{
    // A missing property or view state counts as 1.0, so asking for 1.0 then returns early and
    // writes nothing. A request for 1.5 is written to the view state and the settings alike.
    const auto current = nonParamsState != nullptr && uiState != nullptr
                           ? (float) nonParamsState->state.getProperty (viewScaleKey, 1.0)
                           : 1.0f;
    if (sameScale (current, scale))
        return;

    if (nonParamsState != nullptr && uiState != nullptr)
        nonParamsState->state.setProperty (viewScaleKey, (double) scale, nullptr);
    settings->getSettingsTree().setProperty (viewScaleKey, (double) scale, nullptr);
}

void PluginProcessor::latencyChanged (int latency)
{
    // The bypass delay has to equal the latency reported to the host. With 64 samples reported,
    // the host shifts this track by 64, and a bypassed signal delayed by any other amount would be
    // out of time with the rest.
    setLatencySamples (latency);
    bypassDelay.setDelay ((float) latency);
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

    // The length of a ramp in samples depends on the sample rate, so every smoother is set up
    // again for the new rate.
    for (auto& [id, entry] : smoothedParameters)
        entry.value.reset (sampleRate, smoothingSeconds);

    midiDeviceManager.prepare (sampleRate);
    setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);
    audioStage->prepareAudio (sampleRate, samplesPerBlock);
    loadMeasurer.reset (sampleRate, samplesPerBlock);

    // The delay is prepared for two channels, which also limits how many processBlock feeds. A
    // block size of 0 from the host is raised to 1.
    bypassDelay.prepare ({ sampleRate, (juce::uint32) juce::jmax (1, samplesPerBlock), 2 });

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
    // This warning may arrive on another thread, while the undo history belongs to the message
    // thread, hence the lock.
    const juce::MessageManagerLock mml;
    undoManager.clearUndoHistory();
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const juce::AudioProcessLoadMeasurer::ScopedTimer timer (loadMeasurer, buffer.getNumSamples());

    // The tempo stays at 120 when there is no play head, no position or no tempo in the position,
    // so the chain always receives a usable value.
    double tempo = 120.0;
    if (auto* head = getPlayHead())
        if (const auto position = head->getPosition())
            if (const auto bpm = position->getBpm())
                tempo = *bpm;
    effectsChain->getTempo().store (tempo, std::memory_order_release);

    // Keeps the host-bypass line filled with the latest input. The samples go in
    // one by one, so a block of any length needs no copy buffer.
    const auto feedChannels = juce::jmin (buffer.getNumChannels(), bypassDelay.getNumChannels());
    for (int ch = 0; ch < feedChannels; ++ch)
    {
        const auto* in = buffer.getReadPointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            bypassDelay.pushSample (ch, in[i]);
            // The popped sample is thrown away. Popping moves the read position along with the
            // write position; without it the distance between the two, and so the bypass delay,
            // would drift with every sample.
            bypassDelay.popSample (ch);
        }
    }

    audioStage->processAudio (buffer, midi, inputTap);

    // Checked before the hook, the output analyser and the level measurer, so none of them
    // receives the faulty block from the chain.
    runSafetyStage (buffer);

    processBlockHook (buffer, midi);

    if (outputAnalyser != nullptr && outputAnalyser->hasListeners())
        outputAnalyser->pushBlock (buffer, 0, buffer.getNumChannels());

    if (outputLevelMeasurer != nullptr)
        outputLevelMeasurer->process (buffer, buffer.getNumSamples());
}

// Silences the whole block when any channel holds an infinity, a NaN or a sample of magnitude 100
// or more, then resets the audio stage so that the fault does not live on in its state. A single
// sample of -120 in the right channel gives a minimum of -120, whose magnitude passes the limit,
// and both channels are cleared.
void PluginProcessor::runSafetyStage (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();
    // An empty block has nothing to measure, and a buffer flagged as cleared is known to be zero,
    // so the scan is skipped.
    if (n < 1 || buffer.hasBeenCleared())
        return;

    bool nonFinite = false, overload = false;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);
        const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
        overload = overload || juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd())) >= overloadLevel;
        // NaN does not compare reliably, so the minimum and maximum may miss it and it is counted
        // separately. Once one channel has been found bad, the remaining ones are not counted.
        nonFinite = nonFinite || countNonFinite (data, n) > 0;
    }

    if (! (overload || nonFinite))
        return;

    buffer.clear();
    // The stage is told whether the cause was a non-finite value or only an overload; a finite
    // block that is too loud passes false.
    audioStage->resetAudioStage (nonFinite);
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::AudioProcessLoadMeasurer::ScopedTimer timer (loadMeasurer, buffer.getNumSamples());

    // The delay can still hold sound when the host passes a buffer flagged as clear. Dropping the
    // flag makes later code treat the delayed samples as real content instead of silence.
    buffer.setNotClear();
    {
        juce::dsp::AudioBlock<float> block (buffer);
        // processBlock has kept this line filled, so bypassing continues with the latest input.
        // With a delay of 64 samples, the first 64 samples out are the last 64 that came in before
        // the switch.
        bypassDelay.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    processBlockBypassedHook (buffer, midi);
}

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Builds one root element with the view state, parameters, chain and current preset as
    // children, which setStateInformation finds by name rather than by position. Each release()
    // passes a child to its new parent, which then deletes it.
    juce::XmlElement state (pdb::EffectsChainIDs::state);

    if (nonParamsState != nullptr)
        if (const auto tree = nonParamsState->copyState(); tree.isValid())
            if (auto xml = tree.createXml())
                state.addChildElement (xml.release());

    if (const auto tree = parameters.copyState(); tree.isValid())
        if (auto xml = tree.createXml())
            state.addChildElement (xml.release());

    state.addChildElement (pdb::EffectsChain::writeState (*effectsChain, false).release());

    // Without a current preset the element is left out, and setStateInformation then loads the
    // default preset instead.
    if (auto* pm = presetManager.get(); pm != nullptr && pm->currentPreset != nullptr)
    {
        auto* presetState = new juce::XmlElement (cvb::PresetXmlIDs::presetState);
        presetState->setAttribute (cvb::PresetXmlIDs::presetDirty, pm->isDirty() ? 1 : 0);
        if (auto preset = pm->currentPreset->toXml())
            presetState->addChildElement (preset.release());
        state.addChildElement (presetState);
    }

    state.setAttribute (pdb::EffectsChainIDs::state_version, stateVersion);
    cvb::Preset::encodeBlob (state, destData);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto isAAX = wrapperType == wrapperType_AAX;

    // Every way out of this method calls this, including those for unusable data. For Audio Unit
    // v3 the host is told to reread the parameter information 500 ms later, by which time the
    // processor may be gone, so only a weak reference is kept.
    auto finish = [this]
    {
        if (wrapperType == wrapperType_AudioUnitv3)
        {
            juce::WeakReference<PluginProcessor> weak (this);
            juce::Timer::callAfterDelay (500, [weak]
            {
                if (auto* p = weak.get())
                    p->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
            });
        }
    };

    if (data == nullptr || sizeInBytes <= 0)
    {
        finish();
        return;
    }

    const juce::MemoryBlock block (data, (size_t) sizeInBytes);
    const auto root = cvb::XmlText::parse (cvb::Preset::decodeBlob (block));
    // Data that does not decode to XML leaves the current state as it is.
    if (root == nullptr)
    {
        finish();
        return;
    }

    // The view state is restored before the parameters and chain are checked, so data lacking
    // those still brings the view back. uiState is created right after nonParamsState, so testing
    // it covers both.
    if (const auto* ui = root->getChildByName (cvb::UIStateIDs::uiState); ui != nullptr && uiState != nullptr)
        nonParamsState->replaceState (juce::ValueTree::fromXml (*ui));

    const auto* parameterState = root->getChildByName (parameters.state.getType());
    const auto* chainState = root->getChildByName (pdb::EffectsChainIDs::effect_chain);
    // Parameters and chain are restored together or not at all; with only one of them the preset
    // stays untouched as well.
    if (parameterState == nullptr || chainState == nullptr)
    {
        finish();
        return;
    }

    auto* pm = presetManager.get();
    bool savedDirty = false;
    cvb::Preset::Version version;
    {
        // The lock covers only the preset and parameter steps and must end with this block. Held
        // during the later wait, it would keep the message thread from running the chain job that
        // the wait is for.
        std::unique_ptr<juce::MessageManagerLock> mml;
        if (! isAAX)
            mml = std::make_unique<juce::MessageManagerLock>();

        // The preset comes first because the saved parameters and chain may contain edits made on
        // top of it. They are applied afterwards and so have the last word.
        if (pm != nullptr)
        {
            if (const auto* presetState = root->getChildByName (cvb::PresetXmlIDs::presetState))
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

            // Remembered because replacing the parameters and the chain can mark the preset as
            // changed again; the flag is set back at the end.
            savedDirty = pm->isDirty();
        }

        // A state without a version attribute is taken to be of the current version.
        version = cvb::parseVersion (root->getStringAttribute (pdb::EffectsChainIDs::state_version, stateVersion));
        // The saved element is const, so non-finite values are removed from a copy before the
        // parameters see it.
        juce::XmlElement finiteParameters (*parameterState);
        cvb::removeNonFiniteParameterValues (finiteParameters);
        parameters.replaceState (juce::ValueTree::fromXml (finiteParameters));
    }

    // The job may outlive this call when the message thread is late, so it shares
    // the event instead of pointing at one that is gone by then.
    std::shared_ptr<juce::WaitableEvent> applied;
    if (! isAAX)
        applied = std::make_shared<juce::WaitableEvent>();

    // On the message thread the chain is restored directly. Posting the job and waiting would
    // block the very thread that has to run it, until the wait ran out.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        restoreChainState (*chainState, version);
        if (applied != nullptr)
            applied->signal();
    }
    else
    {
        // The job owns a copy of the chain element, since the parsed document is destroyed when
        // this method returns, possibly before the job runs.
        auto job = [this, element = std::make_shared<juce::XmlElement> (*chainState), version, applied]
        {
            restoreChainState (*element, version);
            if (applied != nullptr)
                applied->signal();
        };
        effectsChain->getDeferredAction().post (std::move (job));
    }

    // After the wait the message thread must pass a point where it yields the lock
    // once more. The preset manager and the undo history are message-thread state,
    // so they are set back while that lock is still held.
    std::unique_ptr<juce::MessageManagerLock> lastLock;
    if (applied != nullptr)
    {
        // The wait is limited, so a busy message thread cannot hold the host for good. When the
        // time runs out, the method carries on and the job still runs later.
        applied->wait (restoreWaitMs);
        if (! isAAX)
            lastLock = std::make_unique<juce::MessageManagerLock>();
    }

    if (pm != nullptr)
        pm->setDirty (savedDirty);
    // Restoring a state is not a user edit, so no undo step may lead back across it.
    if (parameters.undoManager != nullptr)
        parameters.undoManager->clearUndoHistory();
    lastLock.reset();

    finish();
}

void PluginProcessor::restoreChainState (const juce::XmlElement& chainState, const cvb::Preset::Version& version)
{
    pdb::EffectsChain::applyState (effectsChain->getEditContext(), &undoManager, &chainState, version, false);
}

//==============================================================================
void PluginProcessor::parameterChanged (const juce::String& parameterID, float)
{
    const auto it = smoothedParameters.find (parameterID);
    if (it == smoothedParameters.end())
        return;

    // The flag is set before the update is triggered, so the update that follows is sure to find
    // it.
    it->second.changed = true;
    triggerAsyncUpdate();
}

void PluginProcessor::handleAsyncUpdate()
{
    for (auto& [id, entry] : smoothedParameters)
    {
        // The flag is cleared before the value is read. A change arriving in between sets it again
        // and is handled by the next update; clearing it afterwards could lose that change.
        if (! entry.changed.exchange (false))
            continue;

        const auto* raw = parameters.getRawParameterValue (id);
        if (raw == nullptr)
            continue;

        entry.value.setTargetValue (gainFromFaderValue (id, raw->load()));
        smoothedParameterUpdated (id);
    }
}

// Turns the fader position of the two level parameters into a linear gain; other parameters pass
// through unchanged. The curve is 20 ln(value) + 6 dB: a value of 1 gives 6 dB, a gain of about
// 2.0, and a value of about 0.74 gives 0 dB, a gain of 1.
float PluginProcessor::gainFromFaderValue (const juce::String& parameterID, float value)
{
    if (parameterID != ControlParamIDs::inLevel && parameterID != ControlParamIDs::outLevel)
        return value;
    // Written as a negated comparison so that NaN, like zero and negative values, ends here as
    // silence and never reaches the logarithm.
    if (! (value > 0.0f))
        return 0.0f;

    const float level = 20.0f * std::log (value) + 6.0f;
    // Levels of -100 dB and below become true silence, which happens for values under about 0.005.
    if (! (level > -100.0f))
        return 0.0f;
    return std::pow (10.0f, level * 0.05f);
}

// The caller owns the attachment returned here, as with the button and combo box versions below.
// It must be deleted before the control it is attached to, because its destructor still detaches
// from that control.
juce::AudioProcessorValueTreeState::SliderAttachment* PluginProcessor::createSliderAttachment (const juce::String& parameterID, juce::Slider& slider)
{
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

} // namespace cmn
