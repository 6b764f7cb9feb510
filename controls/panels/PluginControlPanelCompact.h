#pragma once

#include "controls/CPUMeter.h"
#include "controls/DryWetControl.h"
#include "controls/FaderCapSlider.h"
#include "controls/InputSelector.h"
#include "controls/NoAudioSign.h"
#include "controls/OsControl.h"
#include "controls/panels/PluginControlPanel.h"
#include "look/DisplayTick.h"
#include "look/widgets/MainWindowDragger.h"
#include "processor/LevelMeasurer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace cmn
{

/**
    The control panel of the editor's compact view: a rack-style plate with an
    input fader and its meter at the left, an output fader and meter at the
    right, a bypass button, the status controls (input selector, dry/wet,
    oversampling, CPU load) along the bottom with, left of them, the sign that
    the standalone program has no audio, and an area in the middle for a
    product component. In the standalone application a drag on the plate moves
    the main window while the program draws its own title bar.

    The meters are painted on the message thread from 40 ms timers; they read
    and reset their client records of the processor's level measurers, which
    the audio thread fills without waiting (see LevelMeasurer).

    Message thread only.
*/
class PluginControlPanelCompact : public PluginControlPanel,
                                  public juce::Slider::Listener,
                                  public juce::AudioProcessorValueTreeState::Listener
{
public:
    class VolumeSlider;
    class LevelMeter;
    class BypassButton;

    /** backgroundResource: an embedded picture id, or below 0 for the built-in plate. */
    PluginControlPanelCompact (IEditorContext& editor, int backgroundResource, float scale);
    ~PluginControlPanelCompact() override;

    void createParameterControls() override;
    bool isStatusBarVisible() override { return false; }

    void sliderValueChanged (juce::Slider*) override { repaint(); }
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}

    /** Any thread: a change of "bypass" repaints the panel on the message thread. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    virtual void bypassChanged() { repaint(); }
    virtual void addParameterControl (juce::RangedAudioParameter*, juce::Colour, float) {}

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    VolumeSlider& getInputFader() noexcept { return *inputFader; }
    VolumeSlider& getOutputFader() noexcept { return *outputFader; }
    LevelMeter& getInputMeter() noexcept { return *inputMeter; }
    LevelMeter& getOutputMeter() noexcept { return *outputMeter; }
    BypassButton& getBypassButton() noexcept { return *bypassButton; }
    InputSelector& getInputSelector() noexcept { return *inputSelector; }
    CPUMeter& getCPUMeter() noexcept { return *cpuMeter; }
    DryWetControl& getDryWetControl() noexcept { return *dryWetControl; }
    OsControl& getOsControl() noexcept { return *osControl; }
    NoAudioSign& getNoAudioSign() noexcept { return *noAudioSign; }
    juce::Component* getEmbeddedPanel() const noexcept { return embeddedPanel.get(); }
    juce::Rectangle<int> getDisplayArea() const noexcept { return displayArea; }

    /** Relative bounds of the base plate's children. */
    static constexpr double inputMeterBounds[4] { 0.0536341, 0.213656, 0.0235589, 0.605727 };
    static constexpr double inputFaderBounds[4] { 0.024812, 0.140496, 0.0214286, 0.755372 };
    static constexpr double outputMeterBounds[4] { 0.922807, 0.213656, 0.0235589, 0.605727 };
    static constexpr double outputFaderBounds[4] { 0.954135, 0.140496, 0.0214286, 0.755372 };
    static constexpr double bypassButtonBounds[4] { 0.0466165, 0.844371, 0.0398496, 0.0927152 };
    static constexpr double displayAreaBounds[4] { 0.103008, 0.0662252, 0.790977, 0.827815 };

    /** Height of the status row along the bottom, and the width its four controls span. */
    static constexpr int statusBarHeight = 30;
    static constexpr int statusRowSpan = 428;
    /** Space kept free at each end of the status row, pixels. */
    static constexpr int statusRowMargin = 20;
    /** The status row's controls, in pixels: x from the row's left edge and
        widths; the gap above the row and the selector's inset above and below it. */
    static constexpr int statusRowTopGap = 2;
    static constexpr int statusSelectorX = 20;
    static constexpr int statusSelectorWidth = 100;
    static constexpr int statusSelectorInset = 2;
    static constexpr int statusFirstCalloutX = 160;  ///< dry/wet; oversampling and CPU follow
    static constexpr int statusCalloutStep = 96;     ///< from one call-out button's x to the next
    static constexpr int statusCalloutWidth = 56;

    /** A level meter's bars: the gap at each side, and above and below, pixels. */
    static constexpr int meterBarInsetX = 2;
    static constexpr int meterBarInsetY = 1;

protected:
    static juce::Rectangle<double> rect (const double (&r)[4]) { return { r[0], r[1], r[2], r[3] }; }

    std::unique_ptr<LevelMeter> inputMeter;
    std::unique_ptr<VolumeSlider> inputFader;
    std::unique_ptr<LevelMeter> outputMeter;
    std::unique_ptr<VolumeSlider> outputFader;
    std::unique_ptr<BypassButton> bypassButton;
    std::unique_ptr<InputSelector> inputSelector;
    std::unique_ptr<CPUMeter> cpuMeter;
    std::unique_ptr<DryWetControl> dryWetControl;
    std::unique_ptr<OsControl> osControl;
    std::unique_ptr<NoAudioSign> noAudioSign;
    std::unique_ptr<juce::Component> embeddedPanel;
    juce::Rectangle<int> displayArea;

private:
    MainWindowDragger windowDragger;
    int backgroundResource = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginControlPanelCompact)
};

//==============================================================================
/**
    A gain fader printed on the plate: only its cap is drawn, over the travel
    the plate's scale is printed for (see cmn::FaderCapSlider). Its position
    follows the fader law of cvb::VolumeFaderParameter down to minDb; the bound
    parameter holds the position. A drag lands on a printed mark's level on
    every row of pixels its line inks, soft edge included, as the window
    shows the plate.
    Its value bubble opens in the editor.
*/
class PluginControlPanelCompact::VolumeSlider : public FaderCapSlider
{
public:
    VolumeSlider (PluginControlPanelCompact& panel, bool isInput, juce::Rectangle<double> relativeBounds);
    ~VolumeSlider() override;

    juce::String getTextFromValue (double value) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    juce::Rectangle<double> relativeBounds;

    static constexpr float minDb = -96.0f;

    /** The scale the plates print beside each fader, as tools/art/blender/plate_labels.py
        draws it: the levels of its marks top down, dB, minus infinity below them, and the
        thickness of their lines, panel pixels. */
    static constexpr double printedLevelsDb[] { 6.0, 0.0, -6.0, -12.0, -20.0, -30.0, -40.0 };
    static constexpr float printedLineThickness = 1.6f;

    /** How far past a printed line's edges the plate's picture carries its ink, in
        the picture's own pixels: the render's pixel filter (tools/art/blender/common.py)
        and its tone curve. Measured on the plate: a row of the picture whose middle
        lies 0.8 of its pixels past a line's edge still shows 12 to 15 % of the
        line, one 1.3 pixels past it 2 % at most. */
    static constexpr double printedLineSoftening = 1.0;

protected:
    double snapMovedValue (double attemptedValue, juce::Range<double> underPointer) override;
    juce::AffineTransform printToWindowPixels() override;
    double printSoftening() override;

private:
    PluginControlPanelCompact& panel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VolumeSlider)
};

//==============================================================================
/**
    A peak meter of one of the processor's level measurers: a bar per channel
    (at most two) under a printed scale. Every 40 ms it takes and resets the
    peak of each channel from its client record; a bar jumps up to a new peak
    and falls by 3 % a tick, never below the peak it reads, and a red mark at
    its top shows a peak near full scale for about a second. Only what changed
    on screen is repainted, and nothing while the window cannot be seen, so a
    meter showing silence costs nothing.
*/
class PluginControlPanelCompact::LevelMeter : public juce::Component,
                                              public LevelMeasurer::Client,
                                              private DisplayTick::Client
{
public:
    /** One channel's bar. */
    class LevelBar : public juce::Component
    {
    public:
        explicit LevelBar (LevelMeter& meter);
        void paint (juce::Graphics& g) override;

        /** Repaints what a change from oldLevel and oldClip alters on screen:
            the strip between the old and the new top of the bar, and the clip
            mark when it went on or off. */
        void repaintChange (float oldLevel, float oldClip);

        std::atomic<float> level { 0.0f };
        std::atomic<float> clip { 0.0f };

        static constexpr juce::uint32 clipColour = 0xffff0000;

    private:
        juce::Rectangle<int> filledPart (float barLevel) const;
        juce::Rectangle<int> clipMark() const;

        LevelMeter& meter;
    };

    /** measurer may be null: no bars then. */
    LevelMeter (PluginControlPanelCompact& panel, LevelMeasurer::Ptr measurer, juce::Rectangle<double> relativeBounds);
    ~LevelMeter() override;

    int getNumBars() const noexcept { return bars.size(); }
    LevelBar* getBar (int index) const noexcept { return bars[index]; }

    /** One tick of the meter (the 40 ms display tick). */
    void update();

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    juce::Rectangle<double> relativeBounds;

    /** The meter's ground and an empty bar: the dark of the plate's meter
        wells, which no theme changes. */
    juce::Colour meterColour { 0xff171717 };
    juce::Colour barColour { 0xff1c2126 };

    bool horizontal = false;
    int maxBars = 2;

    /** The update's period, and the longer one once no bar shows anything. */
    static constexpr int periodMs = 40;
    static constexpr int restPeriodMs = 100;

private:
    void displayTick() override { update(); }

    PluginControlPanelCompact& panel;
    LevelMeasurer::Ptr measurer;
    juce::Image overlayImage, scaledOverlay, barImage;
    juce::OwnedArray<LevelBar> bars;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

//==============================================================================
/** A two-frame picture button bound to "bypass": the lit half while bypassed. */
class PluginControlPanelCompact::BypassButton : public juce::Button
{
public:
    explicit BypassButton (PluginControlPanelCompact& panel);
    ~BypassButton() override;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    juce::Rectangle<double> relativeBounds;

private:
    juce::Image image, scaledImage;
    PluginControlPanelCompact& panel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BypassButton)
};

} // namespace cmn
