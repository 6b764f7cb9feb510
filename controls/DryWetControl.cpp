/*
 * Connects the dry/wet parameter to a status-bar button and to the slider in its pop-up. The
 * button's text comes from the parameter's modulated value, while the slider starts from its plain
 * value and is attached together with the undo manager.
 */
#include "controls/DryWetControl.h"

#include "constants/Icons.h"
#include "constants/ParamIDs.h"
#include "look/widgets/IEditorContext.h"
#include "processor/FloatParameter.h"

namespace cmn
{

namespace
{
cvb::FloatParameter* findDryWet (IEditorContext& editor)
{
    // Null when the parameter is missing or of another type; the pop-up then shows an untitled
    // slider attached to nothing.
    return dynamic_cast<cvb::FloatParameter*> (editor.getParameterTree().getParameter (ParamIDs::dryWet));
}
} // namespace

DryWetControl::ButtonPopup::ButtonPopup (IEditorContext& editor)
    : CallOutPopup (212),
      selector (editor)
{
    if (auto* p = findDryWet (editor))
    {
        selector.setName (p->getName (64));
        selector.setValue (p->get(), juce::sendNotificationAsync);
        selector.setDoubleClickReturnValue (true, p->convertFrom0to1 (p->getDefaultValue()));
        selector.attach (*p, &editor.getUndoManager());
    }

    selector.setSize (StatusBarButton::selectorWidth, StatusBarButton::selectorHeight);
    addAndMakeVisible (selector);
    rows.add (&selector);
    // The height is summed from the row's name and size, so both must be set and the row listed
    // before this.
    fullHeight = computeFullHeight();
    setSize (width, fullHeight);
}

DryWetControl::ButtonPopup::~ButtonPopup()
{
    // Called here while the slider still exists; the base destructor would run onClose only after
    // it is gone.
    close();
}

//==============================================================================
DryWetControl::DryWetControl (IEditorContext& owner)
    : ParameterCallOutButton (owner, findDryWet (owner)),
      parameter (findDryWet (owner))
{
    icon = Icons::dryWet;
    setTooltip ("Dry/Wet");
    refreshText();
}

std::unique_ptr<juce::Component> DryWetControl::createButtonCallOut()
{
    return repaintingOnClose (std::make_unique<ButtonPopup> (getEditor()));
}

juce::String DryWetControl::currentText() const
{
    const auto& asParameter = static_cast<const juce::AudioProcessorParameter&> (*parameter);
    return asParameter.getText (parameter->convertTo0to1 (parameter->getModulatedValue()), 64);
}

} // namespace cmn
