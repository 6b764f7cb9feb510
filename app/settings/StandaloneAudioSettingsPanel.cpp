/*
 * Edits a private copy of the device manager's set-up and keeps the rows in step with it. A row's
 * callback changes one field of setupCopy and calls applySetup, which hands the whole copy to the
 * device manager. The manager's change message then arrives in followDevice, which reads the
 * set-up back and has updateDevices rebuild the rows. A refusal is kept in setupError and stops
 * that reading back, so that the refused choice stays on show. The rows are short-lived, while the
 * two meters are members that move into each new set of sections.
 */
#include "app/settings/StandaloneAudioSettingsPanel.h"

#include "app/settings/PropertiesPanelProperty.h"
#include "constants/Icons.h"
#include "processor/IAppAdapter.h"
#include "processor/SettingsFile.h"
#include "processor/StandardError.h"

namespace cmn
{

namespace
{
/** The texts of a device's rates or sizes, only the allowed ones unless all are
    wanted or none of them is offered. */
juce::StringArray offeredTexts (const juce::StringArray& all, const juce::StringArray& allowed, bool showAll)
{
    if (showAll)
        return all;

    // The order of the device's own list is kept. Sizes 48, 64, 96 and 128 give 64 and 128; a
    // device with only 48 and 96 would be left with nothing, so it gets both.
    juce::StringArray kept;
    for (const auto& text : all)
        if (allowed.contains (text))
            kept.add (text);

    return kept.isEmpty() ? all : kept;
}
} // namespace

StandaloneAudioSettingsPanel::StandaloneAudioSettingsPanel (juce::AudioDeviceManager& manager, IAppAdapter& adapter,
                                                            SettingsFile& settings)
    : inputMeter (manager.getInputLevelGetter()),
      outputMeter (manager.getOutputLevelGetter()),
      deviceManager (manager)
{
    setInterceptsMouseClicks (false, true);

    deviceManager.addChangeListener (this);
    addAndMakeVisible (propertiesPanel);

    // The scan may send a change message, but that is delivered asynchronously, so followDevice
    // does not run before the constructor has finished.
    rescanDeviceTypes();
    setupCopy = deviceManager.getAudioDeviceSetup();
    updateDevices();

    // Bits count from 0: highest bit 8 is the ninth channel and still fits the short list, while
    // bit 9 opens the long one, so that no enabled channel starts out hidden. With no channel
    // enabled the highest bit is -1.
    showMoreInputs = setupCopy.inputChannels.getHighestBit() >= channelsShownAtFirst;
    showMoreOutputs = setupCopy.outputChannels.getHighestBit() >= channelsShownAtFirst;

    // Bound before the listener is added, the reverse of showAllRates below, so this binding
    // causes no rebuild of its own. The rebuild that showAllRates sets off already shows the
    // problem.
    audioProblem.referTo (adapter.audioProblem);
    audioProblem.addListener (this);

    // Binding calls valueChanged at once, which builds the rows again with the
    // flags just set.
    showAllRates.addListener (this);
    showAllRates.referTo (settings.getSettingsTree().getPropertyAsValue (
        SettingsFile::showAllAudioDeviceRatesKey, nullptr));
}

StandaloneAudioSettingsPanel::~StandaloneAudioSettingsPanel()
{
    deviceManager.removeChangeListener (this);
    showAllRates.removeListener (this);
    audioProblem.removeListener (this);
}

//==============================================================================
void StandaloneAudioSettingsPanel::updateDevices()
{
    const auto& types = deviceManager.getAvailableDeviceTypes(); // scans the devices once

    auto& viewport = propertiesPanel.getViewport();
    // All the rows are about to be thrown away, so the scroll position is remembered here and put
    // back once the new ones are in place.
    const auto scrollY = viewport.getViewPositionY();
    propertiesPanel.clear();

    auto* type = deviceManager.getCurrentDeviceTypeObject();
    // Without a current device type the page stays empty.
    if (type == nullptr)
        return;

    // A device that closed (a JACK server that went away) offers nothing to set.
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device != nullptr && ! device->isOpen())
        device = nullptr;

    juce::Array<juce::PropertyComponent*> configRows;

    if (types.size() > 1)
    {
        juce::StringArray typeNames;
        for (auto* t : types)
            typeNames.add (t->getTypeName());

        configRows.add (new CallbackComboProperty ("Device Type", typeNames, type->getTypeName(),
                                                   [this] (juce::String name) { chooseDeviceType (name); }));
    }

    if (device != nullptr)
    {
        const auto rates = device->getAvailableSampleRates();
        juce::StringArray rateTexts, sizeTexts;
        for (auto rate : rates)
            rateTexts.add (juce::String (rate));
        for (auto size : device->getAvailableBufferSizes())
            sizeTexts.add (juce::String (size));

        const auto showAll = (bool) showAllRates.getValue();
        rateTexts = offeredTexts (rateTexts, allowedSampleRates, showAll);
        sizeTexts = offeredTexts (sizeTexts, allowedBufferSizes, showAll);

        // The check is against all the device's rates, not the shortened list, so an unusual rate
        // in use is kept. A copy at 44100 on a device with 48000 and 96000 becomes 48000. Only the
        // copy changes here; the device sees it with the next applySetup.
        if (! rates.isEmpty() && ! rates.contains (setupCopy.sampleRate))
            setupCopy.sampleRate = rates[0];

        configRows.add (new CallbackComboProperty ("Sample rate", rateTexts, juce::String (setupCopy.sampleRate),
                                                   [this] (juce::String text)
                                                   {
                                                       // A float holds whole numbers exactly up to
                                                       // 16777216, so rates such as 176400 survive the
                                                       // conversion.
                                                       setupCopy.sampleRate = text.getFloatValue();
                                                       applySetup();
                                                   }));
        configRows.add (new CallbackComboProperty ("Buffer size", sizeTexts, juce::String (setupCopy.bufferSize),
                                                   [this] (juce::String text)
                                                   {
                                                       setupCopy.bufferSize = text.getIntValue();
                                                       applySetup();
                                                   }));
    }

    // With a single device type and no open device there is nothing to configure, and the section
    // is left out.
    if (! configRows.isEmpty())
        propertiesPanel.addSection ("Device Configuration", configRows);

    juce::Array<juce::PropertyComponent*> outputRows;
    auto* outputRow = new CallbackComboPropertyWithTestButton ("Output Device", type->getDeviceNames (false),
                                                               setupCopy.outputDeviceName,
                                                               [this] (juce::String name)
                                                               {
                                                                   setupCopy.outputDeviceName = name;
                                                                   applySetup();
                                                               },
                                                               deviceManager);
    // A safe pointer, which turns null when the row is deleted; placeMeters relies on that to tell
    // whether the row exists.
    outputDeviceRow = outputRow;
    outputRows.add (outputRow);
    // Added whether or not a device is open, since a device that failed to open is when the reason
    // is needed. The channel rows below do need an open device for their names.
    if (const auto problem = getShownProblem(); problem.isNotEmpty())
        outputRows.add (new DeviceProblemProperty (problem, propertiesPanel.rowWidth));
    if (device != nullptr)
        addChannelRows (outputRows, *device, false);
    propertiesPanel.addSection ("Audio Output", outputRows);

    juce::Array<juce::PropertyComponent*> inputRows;
    auto* inputRow = new CallbackComboProperty ("Input Device", type->getDeviceNames (true), setupCopy.inputDeviceName,
                                                [this] (juce::String name)
                                                {
                                                    setupCopy.inputDeviceName = name;
                                                    applySetup();
                                                });
    inputDeviceRow = inputRow;
    inputRows.add (inputRow);
    if (device != nullptr)
        addChannelRows (inputRows, *device, true);
    propertiesPanel.addSection ("Audio Input", inputRows);

    // The titles must match those given to addSection above, because the sections are looked up by
    // them. Detaching first means that a meter whose section is not found is left without a
    // parent.
    for (auto [meter, title] : { std::pair { &outputMeter, "Audio Output" }, std::pair { &inputMeter, "Audio Input" } })
    {
        if (auto* parent = meter->getParentComponent())
            parent->removeChildComponent (meter);
        if (auto* section = propertiesPanel.findSection (title))
            section->addAndMakeVisible (meter);
    }
    placeMeters();

    viewport.setViewPosition (viewport.getViewPositionX(), scrollY);
}

void StandaloneAudioSettingsPanel::addChannelRows (juce::Array<juce::PropertyComponent*>& rows,
                                                   juce::AudioIODevice& device, bool isInput)
{
    const auto names = isInput ? device.getInputChannelNames() : device.getOutputChannelNames();
    // The toggles show the page's set-up, not the device's active channels, so a refused choice
    // keeps its ticks.
    const auto& enabled = isInput ? setupCopy.inputChannels : setupCopy.outputChannels;
    const auto showMore = isInput ? showMoreInputs : showMoreOutputs;
    const juce::String direction = isInput ? "input" : "output";
    const juce::String prefix = isInput ? "Input " : "Output ";

    auto setShowMore = [this, isInput] (bool more)
    {
        (isInput ? showMoreInputs : showMoreOutputs) = more;
        updateDevices();
    };

    for (int i = 0; i < names.size(); ++i)
    {
        // With 12 channels and the short list, rows 0 to 8 are added, then the "Show more" row,
        // and the function ends here. With the long list all 12 are added and "Show fewer" follows
        // after the loop.
        if (! showMore && i >= channelsShownAtFirst)
        {
            rows.add (new PropertiesPanel::ActionComponent ([setShowMore] { setShowMore (true); }, Icons::showMore,
                                                            "Show more " + direction + " channels", false, false));
            return;
        }

        // A bare "1" becomes "Output 1" or "Input 1"; longer names stand as the device gives them.
        const auto label = names[i].length() == 1 ? prefix + names[i] : names[i];
        rows.add (new ChannelToggleProperty (label, enabled[i],
                                             [this, isInput, i] (bool on) { toggleChannel (isInput, i, on); }));
    }

    if (showMore && names.size() >= channelsShownAtFirst)
        rows.add (new PropertiesPanel::ActionComponent ([setShowMore] { setShowMore (false); }, Icons::showFewer,
                                                        "Show fewer " + direction + " channels", false, false));
}

//==============================================================================
void StandaloneAudioSettingsPanel::rescanDeviceTypes()
{
    // JUCE scans once per device manager: a JACK server started after the
    // program would stay unlisted until a restart.
    auto listChanged = false;

    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        // The names are copied before the scan so that they can be compared with those after it.
        // The scan stands on its own line, outside the short-circuiting test, so that every type
        // is scanned even once a change has been found.
        const auto before = type->getDeviceNames (false), beforeInputs = type->getDeviceNames (true);
        type->scanForDevices();
        listChanged = listChanged || type->getDeviceNames (false) != before || type->getDeviceNames (true) != beforeInputs;
    }

    // JUCE's scan tells nobody. Whoever says why no audio runs ("is the JACK
    // server running?") looks again, as after a change JUCE notices itself.
    if (listChanged)
        deviceManager.sendChangeMessage();
}

void StandaloneAudioSettingsPanel::chooseDeviceType (const juce::String& typeName)
{
    // A refusal belongs to the old type's choice. Left in place, it would go on being shown and
    // could keep followDevice from reading the new set-up.
    setupError.clear();
    // Scanned before the switch, so that the new type opens its device from a current list.
    rescanDeviceTypes();
    deviceManager.setCurrentAudioDeviceType (typeName, true);

    // The new type opened its own last set-up; the names of the old type's
    // devices mean nothing to it.
    setupCopy = deviceManager.getAudioDeviceSetup();
    updateDevices();
}

void StandaloneAudioSettingsPanel::toggleChannel (bool isInput, int index, bool enabled)
{
    // The matching default flag is switched off as well, because with it on JUCE chooses the
    // channels itself and ignores these bits.
    auto& channels = isInput ? setupCopy.inputChannels : setupCopy.outputChannels;
    (isInput ? setupCopy.useDefaultInputChannels : setupCopy.useDefaultOutputChannels) = false;

    channels.setBit (index, enabled);
    limitEnabledChannels (channels, index);
    applySetup();
}

void StandaloneAudioSettingsPanel::limitEnabledChannels (juce::BigInteger& channels, int toggledChannel)
{
    // The lowest other channel goes first, wherever it is, so that a device
    // with more than eight channels is limited too.
    while (channels.countNumberOfSetBits() > maxEnabledChannels)
    {
        // With 0 and 1 enabled, switching on 5 clears 0 and leaves 1 and 5. With 2 and 3 enabled,
        // switching on 0 finds the toggled channel lowest, skips to 2 and leaves 0 and 3. More
        // than two bits are set whenever this runs, so there is another one to find, and each turn
        // clears one, so the loop ends.
        auto lowest = channels.findNextSetBit (0);
        if (lowest == toggledChannel)
            lowest = channels.findNextSetBit (lowest + 1);
        channels.clearBit (lowest);
    }
}

void StandaloneAudioSettingsPanel::applySetup()
{
    // The result is empty on success, which also wipes an earlier refusal. The rows are not
    // rebuilt here; that waits for the device manager's change message.
    setupError = deviceManager.setAudioDeviceSetup (setupCopy, true);
    if (setupError.isNotEmpty())
        StandardError::write (setupError);
}

juce::String StandaloneAudioSettingsPanel::getShownProblem() const
{
    // The refusal of the page's own last choice takes precedence over the application's reason.
    return setupError.isNotEmpty() ? setupError : audioProblem.toString();
}

//==============================================================================
void StandaloneAudioSettingsPanel::valueChanged (juce::Value& value)
{
    // JUCE passes listeners a temporary Value that shares the source, so comparing addresses with
    // the members would not match.
    if (value.refersToSameSourceAs (audioProblem))
        followDevice();
    else if (value.refersToSameSourceAs (showAllRates))
        updateDevices();
}

void StandaloneAudioSettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    followDevice();
}

void StandaloneAudioSettingsPanel::followDevice()
{
    // A refused choice stays shown with its refusal until a device runs again;
    // otherwise the page shows what the device manager made of the set-up (the
    // rate, size and channels it chose, a device opened from elsewhere).
    auto* device = deviceManager.getCurrentAudioDevice();
    // This must come before the test below: once a device runs, the same call drops the refusal
    // and reads the real set-up back.
    if (device != nullptr && device->isOpen())
        setupError.clear();

    if (setupError.isEmpty())
        setupCopy = deviceManager.getAudioDeviceSetup();

    updateDevices();
}

void StandaloneAudioSettingsPanel::resized()
{
    // The panel is sized first, because placeMeters reads its width.
    propertiesPanel.setBounds (getLocalBounds());
    placeMeters();
}

void StandaloneAudioSettingsPanel::placeMeters()
{
    const auto rowWidth = propertiesPanel.rowWidth;
    // Aligns a meter's right edge with that of the centred column of rows. For example, a rowWidth
    // of 400 in a panel 690 px wide gives 400 + 145 - 60 = 485, so the meter ends at 545, where
    // the column does.
    const auto x = rowWidth + (propertiesPanel.getWidth() - rowWidth) / 2 - meterWidth;

    if (inputDeviceRow != nullptr)
        inputMeter.setBounds (x, meterY, meterWidth, meterHeight);
    if (outputDeviceRow != nullptr)
        outputMeter.setBounds (x, meterY, meterWidth, meterHeight);
}

} // namespace cmn
