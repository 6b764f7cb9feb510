#pragma once

#include "controls/ParamControlBase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace cmn
{

/**
    The two-position film-strip switch of the pedal face: a button that toggles
    an on/off parameter through the processor's button attachment and shows
    frame 1 of its strip while on, frame 0 while off, slightly dimmed while the
    pointer is over it. The parameter drives the picture: a change from the
    host, a preset or undo flips it as a click does. Message thread only.
*/
class ParamSwitch : public ParamControlBase
{
public:
    /** Binds to the parameter through the editor (none when editor is null). */
    ParamSwitch (IEditorContext* editor, juce::RangedAudioParameter& parameter, std::unique_ptr<ControlImageStrip> strip);
    ~ParamSwitch() override;

    juce::Button& getButton() noexcept { return button; }
    const juce::String& getParamID() const noexcept { return paramID; }

    /** The tooltip shows wherever the pointer rests on the switch, the button included. */
    void setTooltip (const juce::String& newTooltip) override;

    void paint (juce::Graphics&) override {}
    void resized() override;

    /** Frame alpha while the pointer is over the switch (out of 255). */
    static constexpr juce::uint8 hoverAlpha = 230;

private:
    class SwitchButton : public juce::Button
    {
    public:
        SwitchButton (ParamSwitch& owner, const juce::String& name);
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    private:
        ParamSwitch& owner;
    };

    // The attachment goes first, while the button it drives still exists.
    SwitchButton button;
    juce::String paramID;
    juce::String paramName;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamSwitch)
};

} // namespace cmn
