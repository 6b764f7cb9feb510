#pragma once

#include "controls/HorzLevelFader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace cmn
{

class CPUMeter;
class DryWetControl;
class InputSelector;
class OsControl;
class IEditorContext;
class SettingsFile;

/**
    The strip along the bottom of the editor: the processing on/off button, the
    input-channel selector, the input and output level faders and the CPU-meter,
    oversampling and dry/wet call-out buttons.

    From left to right: bypass, input selector, input fader, free space, dry/wet,
    oversampling, CPU meter, output fader. As the bar narrows the call-out
    buttons disappear, dry/wet first, then oversampling, then the CPU meter.

    The editor makes it and decides whether it shows. Message thread only.
*/
class PluginStatusBar : public juce::Component
{
public:
    class BypassButton;
    class LevelMeter;

    /** Margin at each end and gap between groups (pixels). */
    static constexpr int margin = 11;
    static constexpr int selectorWidth = 100;
    static constexpr int selectorGap = 5;
    static constexpr int faderWidth = 120;
    static constexpr int calloutWidth = 56;
    /** Pixels the selector and faders leave above and below. */
    static constexpr int childInset = 2;

    explicit PluginStatusBar (IEditorContext& editor);
    ~PluginStatusBar() override;

    void lookAndFeelChanged() override {}
    void paint (juce::Graphics&) override;
    void resized() override;

    /** A hidden bar's meters stop ticking, and tick again when it shows. */
    void visibilityChanged() override;

    BypassButton* getBypassButton() const noexcept { return bypassButton.get(); }
    InputSelector* getInputSelector() const noexcept { return inputSelector.get(); }
    LevelMeter* getInputMeter() const noexcept { return inputMeter.get(); }
    LevelMeter* getOutputMeter() const noexcept { return outputMeter.get(); }
    CPUMeter* getCpuMeter() const noexcept { return cpuMeter.get(); }
    DryWetControl* getDryWet() const noexcept { return dryWet.get(); }
    OsControl* getOversampling() const noexcept { return oversampling.get(); }

private:
    IEditorContext& editor;
    std::unique_ptr<BypassButton> bypassButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;
    std::unique_ptr<InputSelector> inputSelector;
    std::unique_ptr<LevelMeter> inputMeter, outputMeter;
    std::unique_ptr<CPUMeter> cpuMeter;
    std::unique_ptr<DryWetControl> dryWet;
    std::unique_ptr<OsControl> oversampling;
    std::shared_ptr<SettingsFile> settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginStatusBar)
};

//==============================================================================
/**
    The processing on/off button: the bypass glyph, toggled on while processing
    is bypassed, with a faint shadow glyph while processing runs.
*/
class PluginStatusBar::BypassButton : public juce::TextButton
{
public:
    BypassButton() = default;

    void mouseEnter (const juce::MouseEvent&) override { repaint(); }
    void mouseExit (const juce::MouseEvent&) override { repaint(); }
    void paintButton (juce::Graphics&, bool, bool) override;
};

//==============================================================================
/**
    A status-bar level fader: the input fader meters the processor's input and
    moves "in_level", the output fader meters its output and moves "out_level".
*/
class PluginStatusBar::LevelMeter : public HorzLevelFader
{
public:
    LevelMeter (IEditorContext& editor, bool isInput);
    ~LevelMeter() override;

    /** The bars' background: the toolbar colour set off by 10 %. */
    void lookAndFeelChanged() override;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

} // namespace cmn
