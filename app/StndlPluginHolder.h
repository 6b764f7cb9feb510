#pragma once

#include "app/LibraryMessages.h"
#include "look/DisplayTick.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <memory>
#include <optional>

namespace cmn
{

class IAppAdapter;

/**
    Everything that makes the standalone program sound: the processor, the audio
    device manager and the processor player between them.

    Construction creates the processor, opens the audio device from the stored
    set-up ("audioSetup"), restores the processor's saved state ("filterState")
    and starts playback; destruction saves both back, and storeState stores them
    whenever the application asks. Device blocks reach the player exactly as the
    device delivers them.

    Both stored values come from a file and are checked before use: a set-up that
    the bounded XML reader refuses, or whose root is not "DEVICESETUP", opens the
    default device; a state that does not decode leaves the processor's defaults.
    The holder says so of either (wasStoredSetupRefused, wasStoredStateRefused)
    for the application to keep the stored text before a save replaces it.

    While no audio device runs (none could be opened, it stopped, it reported an
    error or no channel is enabled), and while it runs without an open input or
    without an open output, the holder says why in the adapter's
    audioProblem, for the editor and the settings dialog to show; the text is
    cleared once a device runs again. It learns of changes from the device
    manager's change messages and from the device callbacks, which only set
    flags that it reads on the shared display tick.

    Message thread, except the device callbacks, which only forward to the player
    and note what happened without waiting or allocating.
*/
class StndlPluginHolder : public juce::AudioIODeviceCallback,
                          public juce::Component,
                          private juce::ChangeListener,
                          private DisplayTick::Client
{
public:
    /** Preferred channel counts of one configuration: inputs, outputs. */
    struct PluginInOuts
    {
        short numIns, numOuts;
    };

    /** Keys of the standalone properties file. */
    static constexpr const char* audioSetupKey = "audioSetup";
    static constexpr const char* filterStateKey = "filterState";

    /** Root element of a stored device set-up (JUCE's device-manager state). */
    static constexpr const char* deviceSetupTag = "DEVICESETUP";

    /** The processor's rate and block size until the device tells its own. */
    static constexpr double initialSampleRate = 44100.0;
    static constexpr int initialBlockSize = 512;

    /** What the holder tells while the device runs with one direction missing. */
    static constexpr const char* noInputOpen = "No input is open: choose an input device in Settings";
    static constexpr const char* noOutputOpen = "No output is open: choose an output device in Settings";

    /** How often the message thread looks for news from the device callbacks, ms. */
    static constexpr int deviceNewsPeriodMs = 100;

    /** settings may be null: then nothing is restored and nothing saved. They are
        deleted with the holder only when it owns them. The holder publishes the
        device manager's state in adapter, which must outlive it. */
    StndlPluginHolder (IAppAdapter& adapter,
                       juce::PropertySet* settingsToUse,
                       bool takeOwnershipOfSettings = false,
                       const juce::String& preferredDefaultDeviceName = {},
                       const std::optional<juce::AudioDeviceManager::AudioDeviceSetup>& preferredSetupOptions = std::nullopt,
                       const juce::Array<PluginInOuts>& channels = {});

    ~StndlPluginHolder() override;

    //==============================================================================
    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;

    /** Any thread: keeps the first text reported since the message thread last
        looked, without waiting or allocating. */
    void audioDeviceError (const juce::String& errorMessage) override;

    /** Creates the product's processor as the standalone build's, replacing any
        earlier one, with only its main buses and the initial rate and size. */
    virtual void createPlugin();

    //==============================================================================
    /** Opens the audio device from the stored set-up, or the default device. */
    void reloadAudioDeviceState (bool enableAudioInput,
                                 const juce::String& preferredDefaultDeviceName,
                                 const std::optional<juce::AudioDeviceManager::AudioDeviceSetup>& preferredSetupOptions);

    /** True when the last reloadAudioDeviceState found a stored set-up that it
        could not use (parseDeviceSetup), so that the default device was opened. */
    bool wasStoredSetupRefused() const noexcept { return storedSetupRefused; }

    /** The device that plays, as the user reads it: its type, name, sample rate
        and block size ('the JACK device "system" at 48000 Hz with blocks of 256
        samples'); empty while none is open. */
    juce::String describeDeviceInUse() const;

    /** Restores the processor's saved state, when one is stored. */
    void reloadPluginState();

    /** True when the last reloadPluginState found a stored state that the
        framework's processor refused, so that the processor kept its defaults. */
    bool wasStoredStateRefused() const noexcept { return storedStateRefused; }

    /** Stores the processor's state ("filterState") and the device set-up
        ("audioSetup") in the settings now, as destruction does; whoever owns the
        settings writes them out. */
    void storeState();

    /** The stored set-up when the text is a well-formed "DEVICESETUP" element. */
    static std::unique_ptr<juce::XmlElement> parseDeviceSetup (const juce::String& text);

    /** Why no audio runs, empty while the device runs: what the holder publishes
        as the adapter's audioProblem. */
    juce::String getAudioProblem() const;

    /** Looks at the device manager and the news from the device callbacks
        again and publishes the result. Runs by itself on every change message
        and news tick; tests call it to skip the wait. */
    void updateAudioProblem();

    //==============================================================================
    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    juce::AudioProcessorPlayer& getPlayer() noexcept { return player; }
    juce::PropertySet* getSettings() const noexcept { return settings.get(); }

private:
    bool wantsAudioInput() const;
    void saveState();
    void saveDeviceSetup();
    juce::String describeAudioProblem();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void displayTick() override;

    IAppAdapter& adapter;
    juce::OptionalScopedPointer<juce::PropertySet> settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    LibraryMessages::DeviceManager deviceManager; // JACK's lines stay the program's past every device it opens
    juce::AudioProcessorPlayer player;
    juce::Array<PluginInOuts> channelConfiguration;
    std::optional<juce::AudioDeviceManager::AudioDeviceSetup> preferredSetup;

    // Device news, set on the device's threads and read by the message thread.
    std::atomic<bool> deviceNews { false };
    std::atomic<juce::uint32> deviceStarts { 0 };
    juce::SpinLock reportedErrorLock;
    juce::String reportedError;

    // Message thread.
    juce::String deviceError;             // reported since the device last started
    juce::uint32 deviceErrorStarts = 0;   // deviceStarts when it was taken
    juce::String openError;               // of the last failed opening at start-up
    juce::String openErrorType;           // ... and the type and set-up it was for
    juce::AudioDeviceManager::AudioDeviceSetup openErrorSetup;
    bool storedSetupRefused = false;
    bool storedStateRefused = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginHolder)
};

} // namespace cmn
