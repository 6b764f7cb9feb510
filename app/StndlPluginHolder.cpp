/*
 * Runs the plugin's processor as a program of its own: it builds the processor, opens an audio
 * device for it, and keeps the processor's state and the device setup as text in the settings.
 * Audio blocks go from the device manager through this object to the player, which runs the
 * processor. The device callbacks leave behind just a flag, a start count and an error text. The
 * tick and the device manager's change messages turn these into one problem text in the adapter,
 * empty while nothing is wrong. Processor, device and stored state are set up in that order, and
 * the destructor saves before it takes them apart.
 */
#include "app/StndlPluginHolder.h"

#include "effects/product/MudHowlProcessor.h"
#include "processor/IAppAdapter.h"
#include "processor/plugin/PluginProcessor.h"
#include "processor/XmlText.h"

namespace cmn
{

StndlPluginHolder::StndlPluginHolder (IAppAdapter& adapterToUse,
                                      juce::PropertySet* settingsToUse,
                                      bool takeOwnershipOfSettings,
                                      const juce::String& preferredDefaultDeviceName,
                                      const std::optional<juce::AudioDeviceManager::AudioDeviceSetup>& preferredSetupOptions,
                                      const juce::Array<PluginInOuts>& channels)
    : adapter (adapterToUse),
      settings (settingsToUse, takeOwnershipOfSettings),
      channelConfiguration (channels),
      preferredSetup (preferredSetupOptions)
{
    // Comes first because the channel counts asked of the device and the restoring of the state
    // both read the processor.
    createPlugin();

    const auto inputWanted = wantsAudioInput();

    // Registered before the device opens, so the player hears of the start and knows the rate and
    // block size by the time it is given a processor.
    deviceManager.addAudioCallback (this);
    reloadAudioDeviceState (inputWanted, preferredDefaultDeviceName, preferredSetup);
    reloadPluginState();

    // Handed over after the state is restored, so the first block the processor gets is already
    // played with the stored settings. The player prepares it here if a device is running.
    player.setProcessor (processor.get());

    // What the opening did is looked at here; listening only from now on posts
    // no change message for it.
    updateAudioProblem();
    deviceManager.addChangeListener (this);
    startTicks (deviceNewsPeriodMs);
}

StndlPluginHolder::~StndlPluginHolder()
{
    // Ticks and change messages end first, so that neither writes a problem text again after it is
    // emptied below.
    stopTicks();
    deviceManager.removeChangeListener (this);
    adapter.audioProblem = juce::String();

    // The state is read from the processor, so this must happen before the reset below. The
    // settings may be null, and then nothing is kept.
    if (settings != nullptr && processor != nullptr)
        saveState();

    if (processor != nullptr)
        processor->suspendProcessing (true);

    // The player lets go of its plain pointer before the processor is destroyed. The device may
    // still be calling, and until the callback is removed the player answers without a processor.
    player.setProcessor (nullptr);
    processor.reset();

    if (settings != nullptr)
        saveDeviceSetup();

    deviceManager.removeAudioCallback (this);
    adapter.deviceManager = nullptr;
}

//==============================================================================
void StndlPluginHolder::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                          float* const* outputChannelData, int numOutputChannels,
                                                          int numSamples, const juce::AudioIODeviceCallbackContext& context)
{
    player.audioDeviceIOCallbackWithContext (inputChannelData, numInputChannels,
                                             outputChannelData, numOutputChannels,
                                             numSamples, context);
}

void StndlPluginHolder::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    player.audioDeviceAboutToStart (device);
    // Counted before the flag is raised, so an update caused by this flag sees the new count and
    // can tell that an earlier error is over.
    deviceStarts.fetch_add (1);
    deviceNews = true;
}

void StndlPluginHolder::audioDeviceStopped()
{
    player.audioDeviceStopped();
    deviceNews = true;
}

void StndlPluginHolder::audioDeviceError (const juce::String& errorMessage)
{
    // Copying a text only counts a reference, and the empty text it replaces
    // owns nothing: the message thread takes it and frees it there.
    const juce::SpinLock::ScopedTryLockType lock (reportedErrorLock);
    // A try-lock, so the reporting thread never waits for the message thread. The first error is
    // kept until it is taken; later ones before that are dropped, but still raise the flag.
    if (lock.isLocked() && reportedError.isEmpty())
        reportedError = errorMessage;

    deviceNews = true;
}

void StndlPluginHolder::createPlugin()
{
    isStandaloneApp = true;

    // The base class constructor reads this type, so it has to be set before the processor is
    // built. It is reset right after, so that a processor built later is not marked as standalone.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    std::unique_ptr<juce::AudioProcessor> created (new MudHowlProcessor());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    processor = std::move (created);
    processor->disableNonMainBuses();
    // Gives the processor a usable rate and block size until the player prepares it with the
    // device's own.
    processor->setRateAndBufferSizeDetails (initialSampleRate, initialBlockSize);
}

//==============================================================================
bool StndlPluginHolder::wantsAudioInput() const
{
    // A channel configuration overrules the processor's buses, and its first entry alone counts:
    // with 1 input and 2 outputs the answer is true, with 0 and 2 it is false.
    if (! channelConfiguration.isEmpty())
        return channelConfiguration.getReference (0).numIns > 0;

    return processor != nullptr
        && processor->getBusCount (true) > 0
        && processor->getChannelCountOfBus (true, 0) > 0;
}

std::unique_ptr<juce::XmlElement> StndlPluginHolder::parseDeviceSetup (const juce::String& text)
{
    if (text.isEmpty())
        return {};

    // JUCE's reader is not trusted with text from a file; JUCE's own check of
    // the root ignores letter case, this one does not.
    auto xml = cvb::XmlText::parse (text);

    if (xml == nullptr || xml->getTagName() != deviceSetupTag)
        return {};

    return xml;
}

void StndlPluginHolder::reloadAudioDeviceState (bool enableAudioInput,
                                                const juce::String& preferredDefaultDeviceName,
                                                const std::optional<juce::AudioDeviceManager::AudioDeviceSetup>& preferredSetupOptions)
{
    std::unique_ptr<juce::XmlElement> savedState;
    storedSetupRefused = false;

    if (settings != nullptr)
    {
        const auto stored = settings->getValue (audioSetupKey);
        savedState = parseDeviceSetup (stored);
        // An empty store is not a refusal. The flag is set just when there was text and no setup
        // came out of it; the device is then opened as if nothing were stored.
        storedSetupRefused = stored.isNotEmpty() && savedState == nullptr;
    }

    auto mainBusChannels = [this] (bool isInput)
    {
        if (! channelConfiguration.isEmpty())
        {
            const auto& first = channelConfiguration.getReference (0);
            return (int) (isInput ? first.numIns : first.numOuts);
        }

        if (processor == nullptr || processor->getBusCount (isInput) == 0)
            return 0;

        return processor->getChannelCountOfBus (isInput, 0);
    };

    const auto totalInChannels = mainBusChannels (true);
    auto totalOutChannels = mainBusChannels (false);

    // A MIDI effect has no audio channels, but its blocks are driven by the device callback, so
    // one output is requested to have a device running.
    if (totalInChannels == 0 && totalOutChannels == 0 && processor != nullptr && processor->isMidiEffect())
        totalOutChannels = 1;

    // An error only means that no device could be opened: the program then runs
    // without one, says why, and the settings dialog can choose another.
    openError = deviceManager.initialise (enableAudioInput ? totalInChannels : 0,
                                          totalOutChannels,
                                          savedState.get(),
                                          true,
                                          preferredDefaultDeviceName,
                                          preferredSetupOptions ? &*preferredSetupOptions : nullptr);
    // Type and setup are remembered along with the error, so that describeAudioProblem can tell
    // whether another choice was made since.
    openErrorType = deviceManager.getCurrentAudioDeviceType();
    openErrorSetup = deviceManager.getAudioDeviceSetup();
}

juce::String StndlPluginHolder::describeDeviceInUse() const
{
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
        return {};

    // ALSA opens an output and an input of different names as one device.
    const auto setup = deviceManager.getAudioDeviceSetup();
    auto names = "\"" + device->getName() + "\"";

    // Both names are given only when both are set and differ; an output "A" with an input "B"
    // reads "A" with the input "B".
    if (setup.inputDeviceName.isNotEmpty() && setup.outputDeviceName.isNotEmpty() && setup.inputDeviceName != setup.outputDeviceName)
        names = "\"" + setup.outputDeviceName + "\" with the input \"" + setup.inputDeviceName + "\"";

    return "the " + device->getTypeName() + " device " + names + " at " + juce::String (juce::roundToInt (device->getCurrentSampleRate()))
         + " Hz with blocks of " + juce::String (device->getCurrentBufferSizeSamples()) + " samples";
}

void StndlPluginHolder::reloadPluginState()
{
    storedStateRefused = false;

    if (settings == nullptr || processor == nullptr)
        return;

    const auto stored = settings->getValue (filterStateKey);

    if (stored.isEmpty())
        return;

    // Invalid text stops the decoder; whatever came before is passed on, and the
    // processor refuses a blob that does not decode.
    juce::MemoryOutputStream data;
    juce::Base64::convertFromBase64 (data, stored);

    // This branch also passes on empty data, so text that decodes to nothing can be reported as
    // refused. Another kind of processor gives no answer, and the flag stays false.
    if (auto* framework = dynamic_cast<PluginProcessor*> (processor.get()))
        storedStateRefused = ! framework->restoreState (data.getData(), (int) data.getDataSize());
    else if (data.getDataSize() > 0)
        processor->setStateInformation (data.getData(), (int) data.getDataSize());
}

void StndlPluginHolder::storeState()
{
    if (settings == nullptr)
        return;

    if (processor != nullptr)
        saveState();

    saveDeviceSetup();
}

void StndlPluginHolder::saveDeviceSetup()
{
    // The device manager returns null when no setup was explicitly chosen. Empty text is then
    // stored, which the next start reads as no stored setup.
    if (auto xml = deviceManager.createStateXml())
        settings->setValue (audioSetupKey, xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
    else
        settings->setValue (audioSetupKey, juce::String());
}

void StndlPluginHolder::saveState()
{
    // Uses processor and settings unchecked: callers make sure that neither is null.
    juce::MemoryBlock data;
    processor->getStateInformation (data);
    settings->setValue (filterStateKey, juce::Base64::toBase64 (data.getData(), data.getSize()));
}

//==============================================================================
void StndlPluginHolder::updateAudioProblem()
{
    // Cleared before anything is read, so news that arrives during the update raises the flag
    // again and the next tick looks once more.
    deviceNews = false;

    {
        // Declared before the lock, so it is destroyed after the lock is released and no text is
        // freed while a reporting thread could find it held.
        juce::String taken;
        const juce::SpinLock::ScopedLockType lock (reportedErrorLock);
        std::swap (taken, reportedError);

        if (taken.isNotEmpty())
        {
            deviceError = taken;
            // Ties the error to the current start count. Taken at count 3, it is shown while the
            // count stays 3 and dropped once a device start makes it 4.
            deviceErrorStarts = deviceStarts.load();
        }
    }

    adapter.audioProblem = describeAudioProblem();
}

juce::String StndlPluginHolder::getAudioProblem() const
{
    return adapter.audioProblem.toString();
}

// The checks run from the broadest cause to the narrowest and the first match wins, so each one
// may rely on those above: past the first block, device is not null. It also forgets a device
// error that is over.
juce::String StndlPluginHolder::describeAudioProblem()
{
    auto* device = deviceManager.getCurrentAudioDevice();

    if (device == nullptr)
    {
        // The error of the first opening holds only while nothing was chosen since.
        if (openError.isNotEmpty() && deviceManager.getCurrentAudioDeviceType() == openErrorType
            && deviceManager.getAudioDeviceSetup() == openErrorSetup)
            return openError;

        auto* type = deviceManager.getCurrentDeviceTypeObject();
        if (type == nullptr)
            return "No kind of audio device is available";

        if (type->getDeviceNames (false).isEmpty() && type->getDeviceNames (true).isEmpty())
        {
            // JUCE lists JACK's devices only while its server runs.
            const auto name = type->getTypeName();
            return name + " offers no audio device" + (name == "JACK" ? ": is the JACK server running?" : "");
        }

        return "No audio device is open";
    }

    if (deviceError.isNotEmpty())
    {
        if (deviceStarts.load() == deviceErrorStarts)
            return deviceError;

        deviceError.clear();
    }

    const auto setup = deviceManager.getAudioDeviceSetup();
    // Looks at the channels chosen in the setup; the checks further down look at those the device
    // really opened, which can be fewer.
    if (setup.inputChannels.isZero() && setup.outputChannels.isZero())
        return "No input or output channel is enabled";

    if (! device->isOpen() || ! device->isPlaying())
    {
        const auto lastError = device->getLastError();
        return "The " + device->getTypeName() + " device \"" + device->getName() + "\" stopped"
             + (lastError.isNotEmpty() ? ": " + lastError : juce::String());
    }

    // Half a device still plays, which looks healthy while the guitar goes
    // nowhere (a JACK device chosen with an output and no input).
    if (wantsAudioInput() && device->getActiveInputChannels().isZero())
        return noInputOpen;

    if (device->getActiveOutputChannels().isZero())
        return noOutputOpen;

    return {};
}

void StndlPluginHolder::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateAudioProblem();
}

void StndlPluginHolder::displayTick()
{
    // Reads and clears the flag in one step, so several notices between two ticks lead to one
    // update, and a tick without news costs next to nothing.
    if (deviceNews.exchange (false))
        updateAudioProblem();
}

} // namespace cmn
