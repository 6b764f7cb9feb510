#pragma once

#include "look/LookWithCurrentTheme.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace cmn
{

class IEditorContext;

/**
    An icon-and-text button of the status row that opens a call-out box with
    content its subclass makes (the dry/wet, oversampling and CPU buttons).
    The box is parented to the editor and owns the content; while it lives the
    button is drawn highlighted. Its text may be changed from any thread but
    the audio thread (setButtonTextAsync allocates).

    Message thread, apart from setButtonTextAsync.
*/
class StatusBarButton : public juce::Component,
                        public juce::SettableTooltipClient
{
public:
    class ParameterChoiceSelector;
    class ParameterFloatSelector;

    /** tooltip: shown when not empty. */
    StatusBarButton (IEditorContext& editor, const juce::String& tooltip);
    ~StatusBarButton() override;

    /** Sets the text on the message thread, later; dropped when the button is
        gone by then. Any thread but the audio thread. */
    void setButtonTextAsync (const juce::String& newText);

    const juce::String& getIcon() const noexcept { return icon; }
    const juce::String& getText() const noexcept { return text; }

    /** True while the box opened last is still on screen. */
    bool isCallOutShowing() const;

    /** The box opened last, while it lives. */
    juce::CallOutBox* getCallOutBox() const;

    /** The editor whose processor the button shows. */
    IEditorContext& getEditor() const noexcept { return editor; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override {}
    void paint (juce::Graphics& g) override;

    /** New content for the call-out, or null for none. */
    virtual std::unique_ptr<juce::Component> createButtonCallOut() = 0;

    /** Width of the icon column and the sizes of icon and text, in pixels. */
    static constexpr int iconWidth = 21;
    static constexpr int iconSize = 16;
    static constexpr float textHeight = 14.0f;

    /** The hover fill: inset from the button's edges, and its corners. */
    static constexpr int hoverInsetX = 3;       ///< px
    static constexpr int hoverInsetY = 4;       ///< px
    static constexpr float hoverCorner = 5.0f;  ///< px

    /** A selector row's size until its pop-up lays it out. */
    static constexpr int selectorWidth = 100;   ///< px
    static constexpr int selectorHeight = 28;   ///< px

protected:
    /** Deletes the open box, if any, with its content at once; subclasses
        whose content reads their members call it first in their destructor. */
    void closeCallOut();

    juce::String icon;
    juce::String text;

private:
    IEditorContext& editor;
    juce::WeakReference<juce::Component> callOutBox;
    bool callOutOpen = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StatusBarButton)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBarButton)
};

//==============================================================================
/**
    A row of joined radio buttons that shows and sets a choice parameter, or a
    single toggle button for an on/off parameter. The selector's name is its
    title (empty for an on/off parameter); the call-out draws it above.

    A change of the parameter, on whatever thread, reaches the buttons only on
    the message thread: the listener call records it and an asynchronous
    update sets the buttons from the parameter's value as it is then, and runs
    onChange.
*/
class StatusBarButton::ParameterChoiceSelector : public juce::Component,
                                                 public juce::AudioProcessorParameter::Listener,
                                                 private juce::AsyncUpdater
{
public:
    /** The look of the buttons: the theme's button drawing with a SemiBold
        font of at most 14 pixels. */
    class ButtonsLnF : public LookWithCurrentTheme
    {
    public:
        using LookWithCurrentTheme::LookWithCurrentTheme;
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    };

    ParameterChoiceSelector (IEditorContext& editor, const juce::String& parameterID);
    ~ParameterChoiceSelector() override;

    /** Run on the message thread after each change of the parameter. */
    std::function<void()> onChange;

    /** The bound parameter: a choice or an on/off parameter; null when the ID
        names neither. */
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

    /** True when the parameter counts as on: a bool at 0.5 or more, a choice
        other than its first, or no parameter at all. */
    bool isParameterOn() const;

    const juce::OwnedArray<juce::TextButton>& getButtons() const noexcept { return buttons; }

    void resized() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    /** Every button of one selector shares this radio group. */
    static constexpr int radioGroupId = 0x33fae3fc;

    /** Pixels between the selector's edges and its row of buttons. */
    static constexpr int buttonsInset = 4;

private:
    void addTextButton (juce::TextButton* button, int index);
    void updateButtons();
    void handleAsyncUpdate() override;

    std::unique_ptr<ButtonsLnF> lnf;
    IEditorContext& editor;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::RangedAudioParameter* parameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterChoiceSelector)
};

//==============================================================================
/**
    A slim horizontal slider with an engraved groove and a rounded thumb for a
    continuous parameter; the owner binds it. A drag moves the value relative
    to where it started; right clicks are ignored.
*/
class StatusBarButton::ParameterFloatSelector : public juce::Slider
{
public:
    explicit ParameterFloatSelector (IEditorContext& editor);
    ~ParameterFloatSelector() override;

    /** Binds the slider to the parameter, with undo through undoManager (may be null). */
    void attach (juce::RangedAudioParameter& parameter, juce::UndoManager* undoManager);

    /** The thumb's rectangle at the current value. */
    juce::Rectangle<float> getThumbBounds();

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Pixels between each end and the thumb centre's travel. */
    static constexpr int thumbInset = 18;

    /** Pixels between each end and the groove's ends. */
    static constexpr int grooveInset = 16;

    /** The thumb's rounded corners, in pixels. */
    static constexpr float thumbCorner = 2.5f;

private:
    IEditorContext& editor;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterFloatSelector)
};

} // namespace cmn
