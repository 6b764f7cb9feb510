#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <thread>
#include <utility>

namespace fakeaudio
{

/** What a fake device offers. A device whose name is in refusedNames fails to
    open, with the text refusal. */
struct DeviceSpec
{
    juce::StringArray deviceNames { "Studio Interface", "Desk Monitor" };
    juce::StringArray channelNames { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12" };
    juce::Array<double> rates { 32000.0, 44100.0, 48000.0, 96000.0 };
    juce::Array<int> sizes { 64, 100, 128, 256, 512 };
    juce::StringArray refusedNames;
    juce::String refusal { "The fake device refuses to open" };
    /** The devices have output channels only. */
    bool outputOnly = false;
};

/** A device that opens and starts without any audio thread. */
class FakeDevice final : public juce::AudioIODevice
{
public:
    FakeDevice (const juce::String& deviceName, const juce::String& type, const DeviceSpec& s)
        : juce::AudioIODevice (deviceName, type), spec (s)
    {
    }

    juce::StringArray getOutputChannelNames() override { return spec.channelNames; }
    juce::StringArray getInputChannelNames() override { return spec.outputOnly ? juce::StringArray() : spec.channelNames; }
    juce::Array<double> getAvailableSampleRates() override { return spec.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return spec.sizes; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int size) override
    {
        if (spec.refusedNames.contains (getName()))
            return spec.refusal;

        activeIns = ins;
        activeOuts = outs;
        activeIns.setRange (spec.outputOnly ? 0 : spec.channelNames.size(), 256, false);
        activeOuts.setRange (spec.channelNames.size(), 256, false);
        sampleRate = rate > 0 ? rate : 48000.0;
        bufferSize = size > 0 ? size : 256;
        opened = true;
        return {};
    }

    void close() override { stop(); opened = false; }
    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* cb) override
    {
        callback = cb;
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
    }

    void stop() override
    {
        if (callback != nullptr)
            callback->audioDeviceStopped();
        callback = nullptr;
    }

    bool isPlaying() override { return callback != nullptr; }

    /** Ends as a device whose server went away: on a thread of its own, it is
        closed and its callback is told that it stopped (JACK's way). */
    void goAway()
    {
        std::thread ([this]
        {
            auto* stopped = std::exchange (callback, nullptr);
            opened = false;
            if (stopped != nullptr)
                stopped->audioDeviceStopped();
        }).join();
    }

    /** Reports an error to its callback from a thread of its own, as a device's
        audio thread would, and goes on playing. */
    void reportError (const juce::String& message)
    {
        std::thread ([this, message]
        {
            if (callback != nullptr)
                callback->audioDeviceError (message);
        }).join();
    }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOuts; }
    juce::BigInteger getActiveInputChannels() const override { return activeIns; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    DeviceSpec spec;
    juce::BigInteger activeIns, activeOuts;
    double sampleRate = 48000.0;
    int bufferSize = 256;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class FakeType final : public juce::AudioIODeviceType
{
public:
    FakeType (const juce::String& name, const DeviceSpec& s) : juce::AudioIODeviceType (name), spec (s) {}

    /** From the next scan on, the type lists these devices, as JACK's type
        does once a server started after the program runs. */
    void offerAfterNextScan (const juce::StringArray& names) { pending = names; hasPending = true; }

    void scanForDevices() override
    {
        if (std::exchange (hasPending, false))
            spec.deviceNames = pending;
    }
    juce::StringArray getDeviceNames (bool) const override { return spec.deviceNames; }
    int getDefaultDeviceIndex (bool) const override { return spec.deviceNames.isEmpty() ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* d, bool) const override
    {
        return d == nullptr ? -1 : spec.deviceNames.indexOf (d->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        return spec.deviceNames.contains (name) ? new FakeDevice (name, getTypeName(), spec) : nullptr;
    }

private:
    DeviceSpec spec;
    juce::StringArray pending;
    bool hasPending = false;
};

/** A device manager that knows only the fake types (no ALSA, no JACK), with
    the first device of the first type open, two channels each way. */
struct FakeDeviceManager
{
    explicit FakeDeviceManager (const DeviceSpec& spec = {}, bool secondType = false)
    {
        manager.addAudioDeviceType (std::make_unique<FakeType> ("Test", spec));
        if (secondType)
        {
            DeviceSpec other;
            other.deviceNames = { "Other Device" };
            other.channelNames = { "L", "R" };
            manager.addAudioDeviceType (std::make_unique<FakeType> ("Other", other));
        }
        manager.initialise (2, 2, nullptr, true);
    }

    juce::AudioDeviceManager manager;
};

/** A mouse event on a component as JUCE would deliver it. */
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::Point<float> downPosition,
                                    juce::ModifierKeys mods = {}, bool dragged = false,
                                    juce::Time time = juce::Time::getCurrentTime())
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, time,
                             downPosition, time, 1, dragged);
}

} // namespace fakeaudio
