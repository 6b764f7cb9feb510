#pragma once

#include "app/settings/DeviceManagerLevelMeter.h"
#include "app/settings/ISettingsDialogPanel.h"
#include "app/settings/PropertiesPanel.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace cmn
{

class IAppAdapter;
class SettingsFile;

/**
    The settings dialog's "Audio" page in the standalone program: device type,
    output and input device, sample rate, buffer size and the enabled channels
    of the device manager, in three sections ("Device Configuration", "Audio
    Output", "Audio Input"), with a level meter beside each device section's
    title and a test-sound button beside the output device.

    Every choice is applied to the device manager at once, as the user's
    choice; every change message of the device manager reads its set-up back
    and rebuilds the rows. The device types are scanned again when the page
    opens and when a type is chosen, so that a JACK server started after the
    program is listed; when a list changed, the device manager sends a change
    message, so that the reason the application gives for no audio follows. A
    set-up the device manager refuses is reported on standard error and leaves
    the device as JUCE leaves it.

    While the chosen device gives no sound, a row under "Output Device" says
    why: the device manager's refusal of this page's last choice, or else the
    reason the application publishes (the adapter's audioProblem), which also
    rebuilds the rows when it changes.

    At most two channels per direction stay enabled: enabling another disables
    the lowest other one. Channels beyond the ninth are listed on request.

    Message thread only.
*/
class StandaloneAudioSettingsPanel : public ISettingsDialogPanel,
                                     private juce::ChangeListener,
                                     private juce::Value::Listener
{
public:
    static constexpr int meterWidth = 60;
    static constexpr int meterHeight = 6;
    static constexpr int meterY = 12;
    /** Channels listed before "Show more ... channels". */
    static constexpr int channelsShownAtFirst = 9;
    /** Channels that may be enabled at once per direction. */
    static constexpr int maxEnabledChannels = 2;

    /** The page shows the audio problem that adapter publishes and keeps its
        "show all rates" choice in settings. */
    StandaloneAudioSettingsPanel (juce::AudioDeviceManager& deviceManager, IAppAdapter& adapter, SettingsFile& settings);
    ~StandaloneAudioSettingsPanel() override;

    /** Rebuilds every row from the device manager and the set-up the page shows. */
    void updateDevices();

    /** Applies the set-up the page shows, as the user's choice. */
    void applySetup();

    /** Leaves at most maxEnabledChannels bits set, the toggled one among them,
        clearing the lowest others first. */
    static void limitEnabledChannels (juce::BigInteger& channels, int toggledChannel);

    /** Why the chosen device gives no sound, as the page shows it; empty while it runs. */
    juce::String getShownProblem() const;

    /** The set-up the page shows, edits and applies. */
    const juce::AudioDeviceManager::AudioDeviceSetup& getSetup() const noexcept { return setupCopy; }

    DeviceManagerLevelMeter& getInputMeter() noexcept { return inputMeter; }
    DeviceManagerLevelMeter& getOutputMeter() noexcept { return outputMeter; }
    bool isShowingMoreInputs() const noexcept { return showMoreInputs; }
    bool isShowingMoreOutputs() const noexcept { return showMoreOutputs; }

    PropertiesPanel& getPropertiesPanel() override { return propertiesPanel; }
    void resized() override;

private:
    void valueChanged (juce::Value& value) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Reads the set-up back from the device manager (unless it refused the
        page's last choice) and rebuilds the rows. */
    void followDevice();
    /** Lists the devices each type offers now. */
    void rescanDeviceTypes();
    /** Switches the device manager to the type and shows its set-up. */
    void chooseDeviceType (const juce::String& typeName);
    void toggleChannel (bool isInput, int index, bool enabled);
    void addChannelRows (juce::Array<juce::PropertyComponent*>& rows, juce::AudioIODevice& device, bool isInput);
    void placeMeters();

    DeviceManagerLevelMeter inputMeter;
    DeviceManagerLevelMeter outputMeter;
    juce::Component::SafePointer<juce::Component> outputDeviceRow;
    juce::Component::SafePointer<juce::Component> inputDeviceRow;
    juce::AudioDeviceManager::AudioDeviceSetup setupCopy;
    juce::AudioDeviceManager& deviceManager;
    PropertiesPanel propertiesPanel;
    bool showMoreInputs = false;
    bool showMoreOutputs = false;
    juce::Value showAllRates;
    juce::Value audioProblem;
    juce::String setupError;
    const juce::StringArray allowedBufferSizes { "16", "32", "64", "128", "256", "512", "1024", "2048" };
    const juce::StringArray allowedSampleRates { "44100", "48000", "88200", "96000", "176400", "192000" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneAudioSettingsPanel)
};

} // namespace cmn
