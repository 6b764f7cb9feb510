#pragma once

#include "effects/ChainHost.h"
#include "processor/CrossfadingDelayLine.h"
#include "processor/FftAnalyser.h"
#include "processor/FlaggedAsyncUpdater.h"
#include "processor/LevelMeasurer.h"
#include "processor/MidiDeviceManager.h"
#include "processor/plugin/PluginBase.h"
#include "processor/PluginLogger.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace cvb
{
class NonParamsValueTreeState;
class UIState;
} // namespace cvb

namespace pdb
{
class ChainAudioStage;
class EffectsChain;
class ParamForwardManager;
} // namespace pdb

namespace cmn
{

class PluginStateHolder;
class SettingsFile;

/** Set by the standalone application before it creates its processor. */
inline bool isStandaloneApp = false;

/**
    The framework's audio processor: everything one plug-in instance needs.

    It owns the host-visible parameter tree ("Parameters", with the ten framework
    parameters), the undo history that parameter, chain and preset edits share,
    the effects chain with the audio stage around its walk, the forwarding
    manager, the preset manager, the state holder (the non-parameter tree and the
    saved state), the level measurers and spectrum analysers, the MIDI device
    manager, the host-bypass delay, the load measurer and the log. Other code
    reaches them through the getters below.

    Built and destroyed on the message thread; processBlock runs on the audio
    thread and never blocks, allocates or does I/O. The product derives from it
    and supplies the editor, the forwarding manager and the three hooks.
*/
class PluginProcessor : public cvb::PluginBase<PluginProcessor>,
                        public juce::AudioProcessorValueTreeState::Listener,
                        public FlaggedAsyncUpdater,
                        public juce::ActionBroadcaster,
                        public juce::ActionListener
{
public:
    using ForwardManagerFactory = std::function<pdb::ParamForwardManager* (PluginProcessor&)>;

    /** One entry of the parameter change map. */
    struct SmoothedParameter
    {
        /** Set when the parameter changed since the last asynchronous update. */
        std::atomic<bool> changed { false };
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> value;
    };

    /** Undo history sizes: far more than JUCE's defaults, since presets and chain
        edits share it with the parameters. */
    static constexpr int undoMaxUnits = 500000;
    static constexpr int undoMinTransactions = 30;

    /** Longest host-bypass delay in samples. */
    static constexpr int maxBypassDelay = 1024;

    /** Length of the change map's ramps. */
    static constexpr double smoothingSeconds = 0.05;

    /** Forwarding parameters of a processor built without a forwarding manager factory. */
    static constexpr int defaultForwardParameterCount = 500;

    ~PluginProcessor() override;

    //==============================================================================
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void memoryWarningReceived() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using cvb::PluginBase<PluginProcessor>::processBlock;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using cvb::PluginBase<PluginProcessor>::processBlockBypassed;
    void reset() override { resetHook(); }
    juce::AudioProcessorParameter* getBypassParameter() const override;

    // One program with an empty name: presets are not offered to the host as programs.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    /** The whole state (see PluginStateHolder). */
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override { restoreState (data, sizeInBytes); }

    /** Restores the state as setStateInformation does; false when the data was
        refused and nothing changed. */
    bool restoreState (const void* data, int sizeInBytes);

    /** Empty: processBlock does the work itself. */
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    //==============================================================================
    /** Marks the parameter's change-map entry and triggers the asynchronous update.
        Any thread; takes no lock and allocates nothing. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Retargets the ramps of the marked entries. Message thread. */
    void handleAsyncUpdate() override;

    /** The processor listens to the application adapter only so that the adapter
        knows it exists; its messages need no answer. */
    void actionListenerCallback (const juce::String&) override {}

    //==============================================================================
    virtual void prepareToPlayHook (double sampleRate, int maximumExpectedSamplesPerBlock) = 0;
    virtual void releaseResourcesHook() = 0;
    virtual void resetHook() {}
    virtual void processBlockHook (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    virtual void processBlockBypassedHook (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

    /** Called on the message thread for each marked entry after its target was set. */
    virtual void smoothedParameterUpdated (const juce::String&) {}

    /** The ramp target of a parameter value: the fader law for "in_level" and
        "out_level" (silence at or below 0), the value itself for any other ID. */
    virtual float gainFromFaderValue (const juce::String& parameterID, float value);

    /** Attachments to the parameter with that ID; the caller owns the result. */
    virtual juce::AudioProcessorValueTreeState::SliderAttachment* createSliderAttachment (const juce::String& parameterID, juce::Slider& slider);
    virtual juce::AudioProcessorValueTreeState::ButtonAttachment* createButtonAttachment (const juce::String& parameterID, juce::Button& button);
    virtual juce::AudioProcessorValueTreeState::ComboBoxAttachment* createComboBoxAttachment (const juce::String& parameterID, juce::ComboBox& comboBox);

    //==============================================================================
    /** The ten framework parameters in their order. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** "forward_param_" + index, version hint 100. */
    static juce::ParameterID defaultForwardParameterId (int index);

    /** Writes StateKeys::viewScale into the non-parameter tree and the settings unless it is
        already there within 0.1 %. Message thread. */
    void setViewScale (float scale);

    /** Reports a new latency to the host and sets the host-bypass delay to it, which
        the bypassed output then moves to by a short crossfade. */
    void latencyChanged (int latencySamples);

    //==============================================================================
    // Questions and messages in the active editor's in-editor dialog. The editor
    // shows them as an EditorDialogHost, so that this layer includes nothing of
    // the GUI; an editor that is none shows nothing.

    /** Shows content over the active editor with the dialog's two options and a
        light veil, and takes ownership of it; false, with the content left to the
        caller, when no editor is open. Message thread. */
    virtual bool showEditorNotification (const juce::String& title, juce::Component* content,
                                         bool showDismissButton, bool dismissOnClickOutside);

    /** Asks the question in the editor open when the message thread next gets to
        it, with the confirming button (result 1) and "Cancel" (result 0). The
        callback is deleted when it never reaches a box: empty question, processor
        gone, no editor open. Any thread. */
    virtual void showAskUser (const juce::String& question, juce::ModalComponentManager::Callback* callback,
                              juce::String confirmText);

    /** Shows the error of a failed result with an "Okay" button, as showAskUser
        does; a successful result shows nothing. Any thread. */
    virtual void showErrorMessage (const juce::Result& result, juce::ModalComponentManager::Callback* callback);

    /** Shows the question box over the editor now. Message thread. */
    static void makeAskUserContent (juce::AudioProcessorEditor* editor, const juce::String& question,
                                    juce::ModalComponentManager::Callback* callback, juce::String confirmText);

    //==============================================================================
    /** The one undo history of parameter, chain and preset edits. */
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    pdb::EffectsChain* getEffectsChain() const noexcept { return effectsChain.get(); }
    pdb::ParamForwardManager* getForwardManager() const noexcept { return forwardManager.get(); }
    cvb::NonParamsValueTreeState* getNonParamsState() const noexcept;
    cvb::UIState* getUIState() const noexcept;

    /** Meters and displays keep their own reference to these. */
    const LevelMeasurer::Ptr& getInputLevelMeasurer() const noexcept { return inputLevelMeasurer; }
    const LevelMeasurer::Ptr& getOutputLevelMeasurer() const noexcept { return outputLevelMeasurer; }

    /** The processing load of the blocks (read by the CPU meter). */
    const juce::AudioProcessLoadMeasurer& getLoadMeasurer() const noexcept { return loadMeasurer; }

    /** The process-wide application adapter, held while the processor lives. */
    IAppAdapter& getAdapter() const noexcept { return *adapter; }

    /** The shared settings store, kept loaded while the processor lives. */
    const std::shared_ptr<SettingsFile>& getSettings() const noexcept { return settings; }

    const std::map<juce::String, SmoothedParameter>& getSmoothedParameters() const noexcept { return smoothedParameters; }
    float getBypassDelay() const noexcept { return (float) bypassDelay.getDelay(); }

    /** This instance's log file. */
    juce::File getLogFile() const { return logger.getLogFile(); }

protected:
    /** The product passes a function that makes its forwarding manager; an empty
        one selects the default manager with 500 forwarding parameters. */
    explicit PluginProcessor (ForwardManagerFactory makeForwardManager);

private:
    class ChainHostLink;
    class GestureTransactions;

    void buildPresetManager();
    void registerParameterListeners();

    juce::UndoManager undoManager { undoMaxUnits, undoMinTransactions };
    LevelMeasurer::Ptr inputLevelMeasurer, outputLevelMeasurer;
    FftAnalyser<float>::Ptr inputAnalyser;
    FftAnalyser<float>::Tap inputAnalyserTap;
    FftAnalyser<float>::Ptr outputAnalyser;
    FftAnalyser<float>::Tap outputAnalyserTap;
    double preparedSampleRate = 0.0;
    int preparedBlockSize = 1024;
    std::map<juce::String, SmoothedParameter> smoothedParameters;
    juce::File lastCrashLog;
    PluginLogger logger;
    std::unique_ptr<ChainHostLink> chainHostLink;

    /** Fetched once here; what the processor makes receives them from here. */
    std::shared_ptr<IAppAdapter> adapter;
    std::shared_ptr<SettingsFile> settings;

    /** Starts a new undo transaction whenever a parameter gesture begins. */
    std::unique_ptr<GestureTransactions> gestureTransactions;
    pdb::ChainEditCallbacks chainEditCallbacks;
    std::unique_ptr<pdb::EffectsChain> effectsChain;
    std::unique_ptr<pdb::ChainAudioStage> audioStage;
    std::function<void (juce::AudioBuffer<float>&)> inputTap;
    std::unique_ptr<pdb::ParamForwardManager> forwardManager;
    cvb::CrossfadingDelayLine bypassDelay { maxBypassDelay };
    juce::AudioProcessLoadMeasurer loadMeasurer;
    std::unique_ptr<PluginStateHolder> stateHolder;
    MidiDeviceManager midiDeviceManager;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginProcessor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};

} // namespace cmn
