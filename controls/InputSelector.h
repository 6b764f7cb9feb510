#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace cmn
{

class IEditorContext;

/**
    The input-channel selector of the status row: a flat combo box with one
    item per choice of "in_mode" ("Stereo", "Left", "Right", "Mono"), bound to
    the parameter both ways through the processor's combo-box attachment.
    Empty when the processor has no such choice parameter. Message thread.
*/
class InputSelector : public juce::Component
{
public:
    explicit InputSelector (IEditorContext& editor);
    ~InputSelector() override;

    /** The combo box; null when there is no "in_mode" choice parameter. */
    juce::ComboBox* getComboBox() const noexcept { return comboBox.get(); }

    void lookAndFeelChanged() override {}
    void resized() override;

private:
    std::unique_ptr<juce::ComboBox> comboBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputSelector)
};

} // namespace cmn
