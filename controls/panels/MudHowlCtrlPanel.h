#pragma once

#include "controls/panels/PluginControlPanel.h"
#include "processor/FlaggedAsyncUpdater.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace cmn
{
class ParamControlStatic;
}

/**
    The pedal face: the picture of the pedal with its volume, tone and sustain
    knobs, the toggle that switches the effect on and off ("bypass") and the
    lamp that is lit while the effect is on.

    The lamp follows "bypass" from whatever thread changes it (the host, the
    audio thread, the toggle): the listener call only raises an atomic flag, and
    the message thread reads the parameter afresh and repaints the lamp, once
    however many changes came before it ran.

    Message thread, apart from parameterValueChanged.
*/
class MudHowlCtrlPanel : public cmn::PluginControlPanel,
                         private juce::Slider::Listener,
                         public juce::AudioProcessorParameter::Listener,
                         public FlaggedAsyncUpdater
{
public:
    explicit MudHowlCtrlPanel (cmn::IEditorContext& editor);
    ~MudHowlCtrlPanel() override;

    void paint (juce::Graphics& g) override;
    void createParameterControls() override;
    void popupMenuRequested() override {}

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void handleAsyncUpdate() override;

    cmn::ParamControlStatic* getLamp() const noexcept { return lamp; }

    /** How many times the lamp was set from the parameter (tests count updates). */
    int getLampUpdateCount() const noexcept { return lampUpdates; }

    /** The picture is drawn at this fraction of its pixel size (364 x 378). */
    static constexpr float pictureScale = 0.544f;

    /** Where the controls sit, as fractions of the panel's width and height. The artwork's
        previews hold the same table (tools/art/face_controls.py). */
    static constexpr double volumeBounds[4] { 0.107143, 0.10582, 0.225275, 0.216931 };
    static constexpr double toneBounds[4] { 0.39011, 0.10582, 0.225275, 0.216931 };
    static constexpr double sustainBounds[4] { 0.675824, 0.10582, 0.225275, 0.216931 };
    static constexpr double toggleBounds[4] { 0.112637, 0.589947, 0.120879, 0.214286 };
    static constexpr double lampBounds[4] { 0.791209, 0.656085, 0.0824176, 0.0793651 };

    /** The size of one frame of each control's film strip, in pixels. */
    static constexpr int knobFrame[2] { 140, 140 };
    static constexpr int toggleFrame[2] { 82, 117 };
    static constexpr int lampFrame[2] { 51, 51 };

    /** Outline of a knob's value bubble. */
    static constexpr juce::uint32 popupOutline = 0xffc0c0c0;

private:
    void sliderValueChanged (juce::Slider*) override { repaint(); }
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}

    /** Lit (frame 1) while the effect is active, dark while bypassed. */
    void applyLampRule();

    juce::RangedAudioParameter* bypassParameter = nullptr;
    cmn::ParamControlStatic* lamp = nullptr;
    juce::Array<juce::AudioProcessorParameter*> listenedParameters;
    std::atomic<bool> bypassChanged { false };
    int lampUpdates = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MudHowlCtrlPanel)
};
