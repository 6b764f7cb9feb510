#include "controls/DryWetControl.h"

#include "constants/Icons.h"
#include "constants/ParamIDs.h"
#include "editor/PluginEditor.h"
#include "processor/FloatParameter.h"
#include "processor/PluginProcessor.h"

namespace cmn
{

namespace
{
cvb::FloatParameter* findDryWet (PluginEditor& editor)
{
    return dynamic_cast<cvb::FloatParameter*> (editor.getPluginProcessor().getParameterTree().getParameter (ParamIDs::dryWet));
}
} // namespace

DryWetControl::ButtonPopup::ButtonPopup (PluginEditor& editor)
    : CallOutPopup (212),
      selector (editor)
{
    if (auto* p = findDryWet (editor))
    {
        selector.setName (p->getName (64));
        selector.setValue (p->get(), juce::sendNotificationAsync);
        selector.setDoubleClickReturnValue (true, p->convertFrom0to1 (p->getDefaultValue()));
        selector.attach (*p, &editor.getPluginProcessor().getUndoManager());
    }

    selector.setSize (100, 28);
    addAndMakeVisible (selector);
    rows.add (&selector);
    fullHeight = computeFullHeight();
    setSize (width, fullHeight);
}

DryWetControl::ButtonPopup::~ButtonPopup()
{
    close();
}

//==============================================================================
DryWetControl::DryWetControl (PluginEditor& owner)
    : StatusBarButton (owner, {})
{
    icon = Icons::dryWet;
    setTooltip ("Dry/Wet");

    parameter = findDryWet (owner);
    if (parameter == nullptr)
        return;

    parameter->addListener (this);
    handleAsyncUpdate();
}

DryWetControl::~DryWetControl()
{
    closeCallOut();
    if (parameter != nullptr)
        parameter->removeListener (this);
    cancelPendingUpdate();
}

std::unique_ptr<juce::Component> DryWetControl::createButtonCallOut()
{
    auto popup = std::make_unique<ButtonPopup> (getEditor());
    juce::Component::SafePointer<juce::Component> self (this);
    popup->onClose = [self]
    {
        if (self != nullptr)
            self->repaint();
    };
    return popup;
}

void DryWetControl::parameterValueChanged (int parameterIndex, float)
{
    if (parameter != nullptr && parameterIndex == parameter->getParameterIndex())
        triggerAsyncUpdate();
}

void DryWetControl::handleAsyncUpdate()
{
    if (parameter == nullptr)
        return;

    const auto& asParameter = static_cast<const juce::AudioProcessorParameter&> (*parameter);
    text = asParameter.getText (parameter->convertTo0to1 (parameter->getModulatedValue()), 64);
    repaint();
}

} // namespace cmn
