/*
 * Fills a combo box from a choice parameter and ties the two together. If the parameter is not a
 * choice, both pointers stay null and resized does nothing.
 */
#include "controls/InputSelector.h"

#include "constants/ParamIDs.h"
#include "look/CvLook.h"
#include "look/widgets/IEditorContext.h"

namespace cmn
{

InputSelector::InputSelector (IEditorContext& editor)
{
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (editor.getParameterTree().getParameter (ParamIDs::inMode));
    if (choice == nullptr)
        return;

    comboBox = std::make_unique<juce::ComboBox>();
    comboBox->getProperties().set (CvLook::styleProperty, CvLook::inputSelectorStyle);
    comboBox->setName (choice->getName (64));

    // JUCE keeps item id 0 for "nothing selected", so choice 0 gets id 1. The items must exist
    // before the attachment selects the parameter's current one.
    for (int i = 0; i < choice->choices.size(); ++i)
        comboBox->addItem (choice->choices[i], i + 1);

    comboBox->setSelectedItemIndex (0, juce::sendNotificationAsync);
    comboBox->setTooltip ("Input channels");
    comboBox->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    attachment.reset (editor.createComboBoxAttachment (ParamIDs::inMode, *comboBox));

    addAndMakeVisible (*comboBox);
    lookAndFeelChanged();
}

InputSelector::~InputSelector()
{
    // The attachment listens to the box, so it goes while the box still exists.
    attachment.reset();
}

void InputSelector::resized()
{
    if (comboBox != nullptr)
        comboBox->setBounds (getLocalBounds());
}

} // namespace cmn
