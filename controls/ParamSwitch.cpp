/*
 * Wraps one inner button that takes the clicks and draws the strip. The attachment keeps the
 * button's toggle state and the parameter in step, and each paint picks the frame from that state,
 * so no second copy of the position is kept.
 */
#include "controls/ParamSwitch.h"

#include "look/widgets/IEditorContext.h"

namespace cmn
{

ParamSwitch::SwitchButton::SwitchButton (ParamSwitch& ownerToUse, const juce::String& name)
    : juce::Button (name),
      owner (ownerToUse)
{
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ParamSwitch::SwitchButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto* strip = owner.getStrip();

    // A strip without an image draws nothing, but the button still takes clicks.
    if (strip == nullptr || ! strip->hasImage())
        return;

    g.setColour (juce::Colours::black.withAlpha (highlighted ? hoverAlpha : (juce::uint8) 255));
    strip->drawFrame (g, getToggleState() ? 1 : 0, getLocalBounds().toFloat());
}

ParamSwitch::ParamSwitch (IEditorContext* editorToUse, juce::RangedAudioParameter& parameter,
                          std::unique_ptr<ControlImageStrip> stripToUse)
    : ParamControlBase (editorToUse, std::move (stripToUse)),
      button (*this, parameter.getParameterID()),
      paramID (parameter.getParameterID()),
      paramName (parameter.getName (maxParamNameLength))
{
    // Without an editor no attachment is made, and a click then changes only the button's own
    // state.
    if (auto* e = getEditor())
        attachment.reset (e->createButtonAttachment (paramID, button));

    addAndMakeVisible (button);
    button.toBack();
}

ParamSwitch::~ParamSwitch() = default;

void ParamSwitch::setTooltip (const juce::String& newTooltip)
{
    ParamControlBase::setTooltip (newTooltip);
    button.setTooltip (newTooltip);
}

void ParamSwitch::resized()
{
    button.setBounds (getLocalBounds());
}

} // namespace cmn
