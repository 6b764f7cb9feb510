#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace cmn
{

class IAppAdapter;
class SettingsFile;

/**
    The processor's record of MIDI ports: per port number the enabled MIDI
    inputs and outputs and a collector for the messages that arrive on them,
    the devices the system offers, and in the standalone build a virtual output
    ("from <product>") and a virtual input ("to <product>") under port -1.

    Only ports 0 and above are routed and saved. The enabled ports are written,
    when the manager goes, into the lists "EnabledMidiOutputPorts" and
    "EnabledMidiInputPorts" inside the settings' "AdvState" child, where such
    lists already exist; the manager creates neither, since the settings file
    accepts no other root children.

    Where the machine has no ALSA sequencer the manager lists no devices,
    creates no ports and touches ALSA not at all.

    Threads: construction, refreshDeviceLists, saveEnabledPorts and destruction
    on the message thread; prepare on the thread that prepares the processor;
    handleIncomingMidiMessage on the MIDI thread.
*/
class MidiDeviceManager : public juce::ChangeListener,
                          public juce::AsyncUpdater,
                          public juce::MidiInputCallback
{
public:
    /** Names in the settings tree. */
    static constexpr const char* enabledOutputPortsType = "EnabledMidiOutputPorts";
    static constexpr const char* enabledInputPortsType = "EnabledMidiInputPorts";
    static constexpr const char* midiPortType = "MidiPort";
    static constexpr const char* nameKey = "Name";
    static constexpr const char* portKey = "Port";

    /** The port the virtual devices live under: neither routed nor saved. */
    static constexpr int virtualPort = -1;

    /** Bytes reserved in each MIDI buffer. */
    static constexpr int midiBufferBytes = 2048;

    /** Builds the record; creates the virtual ports only when the adapter already
        reports the standalone wrapper type. The enabled ports are written to
        settings, held while the manager lives. */
    MidiDeviceManager (IAppAdapter& adapter, std::shared_ptr<SettingsFile> settings);

    /** Writes the enabled ports first. */
    ~MidiDeviceManager() override;

    /** Refills the lists of the system's MIDI inputs and outputs. */
    void refreshDeviceLists();

    /** Stores the rate (Hz) and resets every collector to it. */
    void prepare (double newSampleRate);

    /** Writes the enabled ports 0 and above into the existing port lists of the
        settings (see the class description). */
    void saveEnabledPorts();

    /** MIDI thread: hands the message to the collector of the first port whose
        enabled inputs contain the source, creating that collector on the first
        message; messages of other sources are dropped. */
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;

    /** The device manager's change message: runs refreshDeviceLists. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Runs saveEnabledPorts. */
    void handleAsyncUpdate() override;

    /** The system's MIDI inputs (sources) and outputs (destinations) at the last refresh. */
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() const;
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() const;

    float getSampleRate() const noexcept                { return sampleRate.load(); }
    juce::MidiInput* getVirtualInput() const noexcept   { return virtualInput; }
    juce::MidiOutput* getVirtualOutput() const noexcept { return virtualOutput; }

    /** Whether the machine has an ALSA sequencer to list or create MIDI ports on. */
    static bool isMidiSystemAvailable();

private:
    friend struct MidiDeviceManagerTestAccess;

    /** The "AdvState" child of the settings root that holds a list of this type, or invalid. */
    static juce::ValueTree findPortList (const juce::ValueTree& root, const juce::Identifier& type);

    template <typename Device>
    static void writePortList (juce::ValueTree list,
                               const std::unordered_map<int, juce::OwnedArray<Device>>& ports);

    std::atomic<float> sampleRate { 44100.0f };
    juce::MidiBuffer midiBuffer;
    std::unordered_map<int, juce::MidiBuffer> portBuffers;
    std::unordered_map<int, std::unique_ptr<juce::MidiMessageCollector>> collectors;
    std::unordered_map<int, juce::OwnedArray<juce::MidiInput>> enabledInputs;
    std::unordered_map<int, juce::OwnedArray<juce::MidiOutput>> enabledOutputs;
    juce::MidiInput* virtualInput = nullptr;
    juce::MidiOutput* virtualOutput = nullptr;
    mutable std::mutex deviceListLock;
    juce::Array<juce::MidiDeviceInfo> availableInputs;
    juce::Array<juce::MidiDeviceInfo> availableOutputs;

    // The MIDI thread reads enabledInputs and fills collectors while the message
    // thread or the preparing thread may change them; this guards both maps.
    mutable std::mutex portLock;

    // The device manager this listens to, so it can stop listening when it goes.
    juce::AudioDeviceManager* listenedDeviceManager = nullptr;

    std::shared_ptr<SettingsFile> settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiDeviceManager)
};

} // namespace cmn
