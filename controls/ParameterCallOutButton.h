#pragma once

#include "controls/CallOutPopup.h"
#include "controls/StatusBarButton.h"

namespace cmn
{

/**
    A call-out button whose text shows one parameter (the dry/wet and
    oversampling buttons).

    The text follows the parameter wherever it changes (presets, undo, the
    host): the listener call, on whatever thread, only marks it, and the
    message thread asks the subclass for the text and repaints.
*/
class ParameterCallOutButton : public StatusBarButton,
                               public juce::AudioProcessorParameter::Listener,
                               private juce::AsyncUpdater
{
public:
    /** Shows `shown`, which may be null (then the button stays without text). */
    ParameterCallOutButton (IEditorContext& editor, juce::AudioProcessorParameter* shown);
    ~ParameterCallOutButton() override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

protected:
    /** The button's text for the parameter's present value; message thread. */
    virtual juce::String currentText() const = 0;

    /** Sets the text now; subclasses call it once their constructor is done. */
    void refreshText();

    /** Hands `popup` out so that closing it repaints this button. */
    std::unique_ptr<juce::Component> repaintingOnClose (std::unique_ptr<CallOutPopup> popup);

private:
    void handleAsyncUpdate() override;

    juce::AudioProcessorParameter* shown = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterCallOutButton)
};

} // namespace cmn
