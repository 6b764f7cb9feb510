/*
 * Shows the oversampling parameters in a pop-up of five stacked selectors and hides the last two
 * by shortening the pop-up, not by removing them. rowPlaced records where the switch row ends, and
 * applyCollapseRule sizes the pop-up to that height or to the full one. A change of the switch
 * reaches the rule through a posted message.
 */
#include "controls/OsControl.h"

#include "constants/Icons.h"
#include "constants/ParamIDs.h"
#include "look/widgets/IEditorContext.h"

namespace cmn
{

namespace
{
constexpr int renderSameRow = 2;

juce::AudioParameterChoice* findOsFactor (IEditorContext& editor)
{
    return dynamic_cast<juce::AudioParameterChoice*> (editor.getParameterTree().getParameter (ParamIDs::osFactor));
}
} // namespace

OsControl::ButtonPopup::ButtonPopup (IEditorContext& editor)
    : CallOutPopup (170)
{
    const juce::String ids[] { ParamIDs::osFactor, ParamIDs::osMode, ParamIDs::osRenderSame,
                               ParamIDs::osRenderFactor, ParamIDs::osRenderMode };

    for (size_t i = 0; i < 5; ++i)
    {
        selectors[i] = std::make_unique<ParameterChoiceSelector> (editor, ids[i]);
        addAndMakeVisible (*selectors[i]);
        rows.add (selectors[i].get());
    }

    juce::WeakReference<ButtonPopup> self (this);
    // The resize waits for a later message so that it does not run inside the selector's own
    // change callback. The pop-up may be gone by then, in which case self yields null.
    selectors[renderSameRow]->onChange = [self]
    {
        juce::MessageManager::callAsync ([self]
        {
            if (auto* popup = self.get())
                popup->applyCollapseRule();
        });
    };

    fullHeight = computeFullHeight();
    setSize (width, fullHeight);
    // collapsedHeight stays 0 until rowPlaced has seen the switch row, so the rule must not run
    // before the rows are placed.
    applyCollapseRule();
}

OsControl::ButtonPopup::~ButtonPopup()
{
    close();
    // From here on a message still pending from onChange finds null.
    masterReference.clear();
}

void OsControl::ButtonPopup::rowPlaced (juce::Component& row, int yBelow)
{
    if (&row == selectors[renderSameRow].get())
        collapsedHeight = yBelow;
}

void OsControl::ButtonPopup::applyCollapseRule()
{
    const auto same = selectors[renderSameRow]->isParameterOn();
    setSize (width, same ? collapsedHeight : fullHeight);
}

//==============================================================================
OsControl::OsControl (IEditorContext& owner)
    : ParameterCallOutButton (owner, findOsFactor (owner)),
      parameter (findOsFactor (owner))
{
    icon = Icons::oversampling;
    setTooltip ("Oversampling");
    refreshText();
}

std::unique_ptr<juce::Component> OsControl::createButtonCallOut()
{
    return repaintingOnClose (std::make_unique<ButtonPopup> (getEditor()));
}

juce::String OsControl::currentText() const
{
    const auto& names = parameter->choices;
    const auto k = parameter->getIndex();
    return juce::isPositiveAndBelow (k, names.size()) ? names[k] : juce::String();
}

} // namespace cmn
