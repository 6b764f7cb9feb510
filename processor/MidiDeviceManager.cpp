/*
 * Keeps the enabled MIDI devices by port number and sorts arriving messages into one collector per
 * port. The constructor opens the virtual devices and fills the device lists, which a change
 * message from the audio device manager fills anew. An async update or destruction writes the
 * enabled ports back to the settings tree. portLock covers the maps that the MIDI callback uses,
 * and deviceListLock covers the two device lists.
 */
#include "processor/MidiDeviceManager.h"

#include "processor/IAppAdapter.h"
#include "processor/SettingsFile.h"

#include <algorithm>

namespace cmn
{

MidiDeviceManager::MidiDeviceManager (IAppAdapter& adapter, std::shared_ptr<SettingsFile> settingsToUse)
    : settings (std::move (settingsToUse))
{
    const bool midiSystem = isMidiSystemAvailable();

    if (adapter.wrapperType.load() == IAppAdapter::standaloneWrapperType && midiSystem)
    {
        const auto product = adapter.getProductName();

        if (auto output = juce::MidiOutput::createNewDevice ("from " + product))
        {
            // The raw pointer is only a shortcut; the array under port -1 owns the device.
            virtualOutput = output.get();
            enabledOutputs[virtualPort].add (output.release());
        }

        if (auto input = juce::MidiInput::createNewDevice ("to " + product, this))
        {
            virtualInput = input.get();
            // This object is already the input's callback, so the map changes under the lock that
            // the callback takes.
            const std::scoped_lock sl (portLock);
            enabledInputs[virtualPort].add (input.release());
        }
    }

    if (adapter.deviceManager != nullptr)
    {
        // Held as a raw pointer, so the device manager must outlive this object, whose destructor
        // still calls it.
        listenedDeviceManager = adapter.deviceManager;
        listenedDeviceManager->addChangeListener (this);
    }

    refreshDeviceLists();

    midiBuffer.ensureSize (midiBufferBytes);
    portBuffers[0].ensureSize (midiBufferBytes);
}

MidiDeviceManager::~MidiDeviceManager()
{
    // The pending save is dropped because the same save follows at once. That save must run before
    // the maps are emptied, or the lists would be written empty.
    cancelPendingUpdate();
    saveEnabledPorts();

    if (listenedDeviceManager != nullptr)
        listenedDeviceManager->removeChangeListener (this);

    // The inputs are taken out under the lock but deleted outside it: deleting
    // one waits for its callback, which may itself be waiting for the lock.
    decltype (enabledInputs) inputs;
    {
        const std::scoped_lock sl (portLock);
        inputs.swap (enabledInputs);
        virtualInput = nullptr;
    }
    inputs.clear();

    enabledOutputs.clear();
    virtualOutput = nullptr;

    const std::scoped_lock sl (portLock);
    collectors.clear();
}

bool MidiDeviceManager::isMidiSystemAvailable()
{
    // Without the sequencer device ALSA would fail every query and print an
    // error for each; there is nothing to list then.
    return juce::File ("/dev/snd/seq").exists();
}

void MidiDeviceManager::refreshDeviceLists()
{
    const bool midiSystem = isMidiSystemAvailable();
    // The system is queried before the lock is taken, so the getters wait only for the swap. The
    // old lists are freed after the lock is released.
    auto inputs = midiSystem ? juce::MidiInput::getAvailableDevices() : juce::Array<juce::MidiDeviceInfo>();
    auto outputs = midiSystem ? juce::MidiOutput::getAvailableDevices() : juce::Array<juce::MidiDeviceInfo>();

    const std::scoped_lock sl (deviceListLock);
    availableInputs.swapWith (inputs);
    availableOutputs.swapWith (outputs);
}

juce::Array<juce::MidiDeviceInfo> MidiDeviceManager::getAvailableInputs() const
{
    const std::scoped_lock sl (deviceListLock);
    return availableInputs;
}

juce::Array<juce::MidiDeviceInfo> MidiDeviceManager::getAvailableOutputs() const
{
    const std::scoped_lock sl (deviceListLock);
    return availableOutputs;
}

void MidiDeviceManager::prepare (double newSampleRate)
{
    // The rate is stored before the loop, so a collector made later starts at the new rate and
    // those already in the map are reset here. Both go through float and so get the same value.
    const auto rate = (float) newSampleRate;
    sampleRate.store (rate);

    const std::scoped_lock sl (portLock);
    for (auto& entry : collectors)
        entry.second->reset ((double) rate);
}

void MidiDeviceManager::handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message)
{
    const std::scoped_lock sl (portLock);

    const auto found = std::find_if (enabledInputs.begin(), enabledInputs.end(),
                                     [source] (const auto& entry) { return entry.second.contains (source); });

    // The virtual input sits under port -1, so its messages end here, as do those of a source in
    // no array.
    if (found == enabledInputs.end() || found->first < 0)
        return;

    // Indexing inserts a null entry for a port not seen before, which the check below then fills.
    auto& collector = collectors[found->first];

    if (collector == nullptr)
    {
        collector = std::make_unique<juce::MidiMessageCollector>();
        // A collector needs its sample rate before it takes a message, because it turns arrival
        // times into sample positions.
        collector->reset ((double) sampleRate.load());
    }

    collector->addMessageToQueue (message);
}

void MidiDeviceManager::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshDeviceLists();
}

void MidiDeviceManager::handleAsyncUpdate()
{
    saveEnabledPorts();
}

// An AdvState child without the wanted list is passed over and the search goes on. The tree
// returned shares its data with the settings, so writing to it changes them.
juce::ValueTree MidiDeviceManager::findPortList (const juce::ValueTree& root, const juce::Identifier& type)
{
    for (const auto& child : root)
        if (child.hasType (SettingsFile::advStateType))
            if (auto list = child.getChildWithName (type); list.isValid())
                return list;

    return {};
}

// Rebuilds the list instead of merging, so ports no longer enabled disappear. Two devices under
// port 0 become two children, both with Port 0.
template <typename Device>
void MidiDeviceManager::writePortList (juce::ValueTree list,
                                       const std::unordered_map<int, juce::OwnedArray<Device>>& ports)
{
    // Runs backwards so that a removal does not shift the children still to be visited.
    for (int i = list.getNumChildren(); --i >= 0;)
        list.removeChild (i, nullptr);

    for (const auto& entry : ports)
    {
        if (entry.first < 0)
            continue;

        for (auto* device : entry.second)
        {
            juce::ValueTree port (midiPortType);
            port.setProperty (nameKey, device->getName(), nullptr);
            port.setProperty (portKey, entry.first, nullptr);
            list.appendChild (port, nullptr);
        }
    }
}

void MidiDeviceManager::saveEnabledPorts()
{
    const auto& root = settings->getSettingsTree();

    if (auto outputs = findPortList (root, enabledOutputPortsType); outputs.isValid())
        writePortList (outputs, enabledOutputs);

    if (auto inputs = findPortList (root, enabledInputPortsType); inputs.isValid())
    {
        // Only the inputs need the lock, since the MIDI callback does not touch enabledOutputs.
        const std::scoped_lock sl (portLock);
        writePortList (inputs, enabledInputs);
    }
}

} // namespace cmn
