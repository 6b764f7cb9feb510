#pragma once

#include "controls/ParamControlBase.h"
#include "look/LookWithCurrentTheme.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace cmn
{

/**
    The film-strip knob of the pedal face: a rotary slider bound to one
    parameter through the processor's slider attachment, drawn as the frame of
    its strip that matches the value (frame 0 at the minimum, the last frame at
    the maximum) and dimmed while pressed.

    Pressing a knob shows its value in a speech bubble (the value popup) above
    it; the popup stays while the button is held and goes popupTime ms after
    release. Its text can be clicked and edited to type a value. Only one popup
    exists in the program: pressing another knob replaces it, and destroying any
    knob removes it. The popup shows only its own knob's value, whatever other
    knobs do meanwhile.

    Dragging (250 pixels for the whole range, either direction), the mouse
    wheel and double-click or Alt-click return to the default are JUCE's slider
    behaviour. A parameter with exactly two values toggles on a click instead
    of dragging.

    A knob whose strip did not load draws as the look's rotary slider. Message
    thread only; parameter changes from other threads arrive through the
    attachment.
*/
class ParamRotaryKnob : public ParamControlBase,
                        public juce::Slider::Listener
{
public:
    class KnobSlider;
    class PopupDisplayComponent;

    /** Binds to the parameter through the editor's face. The popup needs the
        knob to have a parent component by the time it is pressed; without one
        it opens as a desktop window. */
    ParamRotaryKnob (IEditorContext& editor, juce::RangedAudioParameter& parameter, std::unique_ptr<ControlImageStrip> strip);
    ~ParamRotaryKnob() override;

    juce::Slider& getSlider() noexcept;
    const juce::String& getParamID() const noexcept { return paramID; }

    /** The parameter's range as it was when the knob was built. */
    const juce::NormalisableRange<double>& getRange() const noexcept { return range; }

    /** The value popup on show (null when none). */
    static PopupDisplayComponent* getSharedPopup() noexcept;

    void paint (juce::Graphics&) override {}
    void resized() override;

    void sliderValueChanged (juce::Slider* changed) override;
    void sliderDragStarted (juce::Slider*) override {}
    void sliderDragEnded (juce::Slider*) override {}

    //==============================================================================
    // Appearance, read whenever it is used.

    /** Text colour of the slider's text box; the default (transparent white)
        leaves the theme's colour. */
    juce::Colour textBoxColour { 0x00ffffff };

    /** Font height of the slider's text box; 0 or less keeps the default. */
    float textBoxFontHeight = -1.0f;

    /** The suffix the knob gives its slider's value text as it is built, when
        not empty. */
    juce::String valueSuffix;

    /** How long (ms) the popup stays after release or after its editor closes. */
    int popupTime = 2000;

    /** The popup's outline and fill; used only when fully opaque. */
    juce::Colour popupOutlineColour { 0x00000000 };
    juce::Colour popupFillColour { 0x00000000 };

    /** The popup sits above the knob (else below). */
    bool popupAbove = true;

    /** Lets an owner adjust the slider's layout while a text box shows. */
    std::function<void (juce::Slider&, juce::Slider::SliderLayout&)> layoutHook;

private:
    // The attachment goes before the slider it drives.
    std::unique_ptr<KnobSlider> slider;
    juce::String paramID;
    juce::String paramName;
    juce::NormalisableRange<double> range { 0.0, 1.0 };
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamRotaryKnob)
};

//==============================================================================
/** The knob's widget: JUCE's slider with the film-strip drawing, the
    click-to-toggle rule and the value popup. */
class ParamRotaryKnob::KnobSlider : public juce::Slider
{
public:
    explicit KnobSlider (ParamRotaryKnob& owner);
    ~KnobSlider() override;

    ParamRotaryKnob& getOwner() const noexcept { return owner; }

    /** The strip frame for the current value: the proportion of the value
        along the range times the last frame, rounded up. */
    int getFrameToShow();

    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** Frame opacity while pressed. */
    static constexpr float pressedOpacity = 0.9f;

private:
    class KnobSliderLookAndFeel : public LookWithCurrentTheme
    {
    public:
        using LookWithCurrentTheme::LookWithCurrentTheme;
        juce::Font getLabelFont (juce::Label& label) override;
        juce::Label* createSliderTextBox (juce::Slider& slider) override;
        juce::Slider::SliderLayout getSliderLayout (juce::Slider& slider) override;
    };

    bool hasTwoValues() const;

    ParamRotaryKnob& owner;
    KnobSliderLookAndFeel look;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};

//==============================================================================
/** The speech bubble with the value of the knob pressed last; its text is a
    label that can be edited to type a value. */
class ParamRotaryKnob::PopupDisplayComponent : public juce::BubbleComponent,
                                               private juce::Timer
{
public:
    /** onDesktop: the popup will be a window of its own (scaled like the knob);
        placeAbove: it may only sit above the knob, else only below. */
    PopupDisplayComponent (ParamRotaryKnob& owner, bool onDesktop, bool placeAbove);
    ~PopupDisplayComponent() override;

    /** Opens the popup for the knob, replacing any other, pointing at it with
        the knob's current value text. */
    static void open (ParamRotaryKnob& knob);

    /** Shows the text and points at the owner again. */
    void setText (const juce::String& newText);

    const juce::String& getText() const noexcept { return text; }
    ParamRotaryKnob& getOwner() const noexcept { return owner; }
    juce::Label& getLabel() noexcept { return label; }

    /** Starts (period ms, at least 1) or stops the countdown to closing. */
    void startHideTimer (int periodMs);
    void stopHideTimer();
    bool isHideTimerRunning() const { return isTimerRunning(); }

    void getContentSize (int& width, int& height) override;
    void paintContent (juce::Graphics&, int, int) override {}
    void resized() override;
    bool canModalEventBeSentToComponent (const juce::Component* target) override;

    /** The bubble's look: a rounded speech bubble in fillColour with a
        1-pixel outlineColour edge. */
    class PopupLookAndFeel : public LookWithCurrentTheme
    {
    public:
        using LookWithCurrentTheme::LookWithCurrentTheme;
        void drawBubble (juce::Graphics& g, juce::BubbleComponent& bubble, const juce::Point<float>& tip,
                         const juce::Rectangle<float>& body) override;
        void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}

        /** Keeps the theme's text colour for the value where it stands out
            against fillColour, and a light or dark one where it would not
            (a light theme's dark text on the dark fill). Call after setting
            fillColour. */
        void keepTextLegible();

        juce::Colour fillColour { 0xff17212b };
        juce::Colour outlineColour { 0xffe28234 };
    };

    PopupLookAndFeel& getPopupLook() noexcept { return look; }

private:
    void timerCallback() override;

    juce::Label label;
    ParamRotaryKnob& owner;
    juce::Font font;
    juce::String text;
    PopupLookAndFeel look;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupDisplayComponent)
};

} // namespace cmn
