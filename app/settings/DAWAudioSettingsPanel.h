#pragma once

#include "app/settings/ISettingsDialogPanel.h"
#include "app/settings/PropertiesPanel.h"
#include "app/settings/PropertiesPanelProperty.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace cmn
{

class IAppAdapter;

/**
    The settings dialog's "Audio" page inside a plug-in host, where the host
    owns the audio devices: the latency the processor reports, in samples (at
    least 64 once edited), and the tail length, in seconds, kept in the
    application adapter's shared value.

    Message thread only.
*/
class DAWAudioSettingsPanel : public ISettingsDialogPanel,
                              private juce::Value::Listener
{
public:
    static constexpr double minimumLatencySamples = 64.0;

    /** processor is the hosted one whose latency the page edits. */
    DAWAudioSettingsPanel (juce::AudioProcessor& processor, IAppAdapter& adapter);
    ~DAWAudioSettingsPanel() override;

    PropertiesPanel::EditableComponent<int>& getLatencyRow() noexcept { return *latencyRow; }
    PropertiesPanel::EditableComponent<float>& getTailRow() noexcept { return *tailRow; }

    PropertiesPanel& getPropertiesPanel() override { return propertiesPanel; }
    void resized() override;

private:
    void valueChanged (juce::Value& value) override;

    juce::AudioProcessor& processor;
    juce::Value latencyValue;
    juce::Value tailValue;
    PropertiesPanel propertiesPanel;
    PropertiesPanel::EditableComponent<int>* latencyRow = nullptr;
    PropertiesPanel::EditableComponent<float>* tailRow = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DAWAudioSettingsPanel)
};

} // namespace cmn
