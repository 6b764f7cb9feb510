#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <memory>
#include <optional>

namespace cmn
{

/**
    Everything that makes the standalone program sound: the processor, the audio
    device manager and the processor player between them.

    Construction creates the processor, opens the audio device from the stored
    set-up ("audioSetup"), restores the processor's saved state ("filterState")
    and starts playback; destruction saves both back. Device blocks reach the
    player exactly as the device delivers them.

    Both stored values come from a file and are checked before use: a set-up that
    the bounded XML reader refuses, or whose root is not "DEVICESETUP", opens the
    default device; a state that does not decode leaves the processor's defaults.

    Message thread, except the device callbacks, which only forward to the player.
*/
class StndlPluginHolder : public juce::AudioIODeviceCallback,
                          public juce::Component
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

    /** settings may be null: then nothing is restored and nothing saved. They are
        deleted with the holder only when it owns them. */
    StndlPluginHolder (juce::PropertySet* settingsToUse,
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

    /** Creates the product's processor as the standalone build's, replacing any
        earlier one, with only its main buses and the initial rate and size. */
    virtual void createPlugin();

    //==============================================================================
    /** Opens the audio device from the stored set-up, or the default device. */
    void reloadAudioDeviceState (bool enableAudioInput,
                                 const juce::String& preferredDefaultDeviceName,
                                 const std::optional<juce::AudioDeviceManager::AudioDeviceSetup>& preferredSetupOptions);

    /** Restores the processor's saved state, when one is stored. */
    void reloadPluginState();

    /** The stored set-up when the text is a well-formed "DEVICESETUP" element. */
    static std::unique_ptr<juce::XmlElement> parseDeviceSetup (const juce::String& text);

    //==============================================================================
    juce::AudioProcessor* getProcessor() const noexcept { return processor.get(); }
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    juce::AudioProcessorPlayer& getPlayer() noexcept { return player; }
    juce::PropertySet* getSettings() const noexcept { return settings.get(); }

private:
    bool wantsAudioInput() const;
    void saveState();

    juce::OptionalScopedPointer<juce::PropertySet> settings;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    juce::Array<PluginInOuts> channelConfiguration;
    std::optional<juce::AudioDeviceManager::AudioDeviceSetup> preferredSetup;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlPluginHolder)
};

} // namespace cmn
