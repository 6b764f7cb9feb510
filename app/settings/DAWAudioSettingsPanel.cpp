/*
 * Ties two juce::Value objects to two editable rows: a latency edit comes back through
 * valueChanged to the processor, while the tail length needs no callback because its value shares
 * the adapter's source.
 */
#include "app/settings/DAWAudioSettingsPanel.h"

#include "processor/IAppAdapter.h"

namespace cmn
{

DAWAudioSettingsPanel::DAWAudioSettingsPanel (juce::AudioProcessor& p, IAppAdapter& adapter)
    : processor (p)
{
    setInterceptsMouseClicks (false, true);

    // Redirected before the row is built from it, since a copy of a juce::Value keeps the source
    // it was made with.
    tailValue.referTo (adapter.tailLengthValue);
    latencyValue.addListener (this);
    latencyValue = processor.getLatencySamples();

    latencyRow = new PropertiesPanel::EditableComponent<int> ("Latency (samples)", latencyValue, 0.0, 0.0, {});
    tailRow = new PropertiesPanel::EditableComponent<float> ("Tail length (seconds)", tailValue, 0.0, 0.0, {});
    propertiesPanel.addSection ("Audio", { latencyRow, tailRow });
    addAndMakeVisible (propertiesPanel);

    auto& latencyControl = latencyRow->getControl();
    latencyControl.minimum = minimumLatencySamples;
    latencyControl.hasMinimum = true;
}

DAWAudioSettingsPanel::~DAWAudioSettingsPanel()
{
    latencyValue.removeListener (this);
}

void DAWAudioSettingsPanel::valueChanged (juce::Value& value)
{
    // Compared by source because JUCE hands listeners a temporary copy, not the member itself.
    if (value.refersToSameSourceAs (latencyValue))
        processor.setLatencySamples ((int) latencyValue.getValue());
}

void DAWAudioSettingsPanel::resized()
{
    propertiesPanel.setBounds (getLocalBounds());
}

} // namespace cmn
