/*
 * Keeps a button's text in step with one parameter. A change notice queues an update, which later
 * asks the subclass for the text on the message thread and repaints.
 */
#include "controls/ParameterCallOutButton.h"

namespace cmn
{

ParameterCallOutButton::ParameterCallOutButton (IEditorContext& owner, juce::AudioProcessorParameter* p)
    : StatusBarButton (owner, {}),
      shown (p)
{
    if (shown != nullptr)
        shown->addListener (this);
}

ParameterCallOutButton::~ParameterCallOutButton()
{
    // The box's content reads the parameter: it goes first.
    closeCallOut();
    if (shown != nullptr)
        shown->removeListener (this);
    // Comes after removeListener, so that no new update can be queued behind the cancel.
    cancelPendingUpdate();
}

void ParameterCallOutButton::parameterValueChanged (int parameterIndex, float)
{
    if (shown != nullptr && parameterIndex == shown->getParameterIndex())
        triggerAsyncUpdate();
}

void ParameterCallOutButton::refreshText()
{
    if (shown == nullptr)
        return;

    text = currentText();
    repaint();
}

void ParameterCallOutButton::handleAsyncUpdate()
{
    refreshText();
}

std::unique_ptr<juce::Component> ParameterCallOutButton::repaintingOnClose (std::unique_ptr<CallOutPopup> popup)
{
    juce::Component::SafePointer<juce::Component> self (this);
    popup->onClose = [self]
    {
        // The button is drawn highlighted while its box shows, so closing needs a fresh paint.
        if (self != nullptr)
            self->repaint();
    };
    return popup;
}

} // namespace cmn
