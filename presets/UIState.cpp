#include "presets/UIState.h"

namespace cvb
{

const juce::Identifier UIStateIDs::width { "width" };
const juce::Identifier UIStateIDs::height { "height" };
const juce::Identifier UIStateIDs::uiState { "ui_state" };

UIState::UIState (NonParamsValueTreeState& holderToUse)
    : holder (holderToUse)
{
    if (! holder.state.isValid())
        holder.state = juce::ValueTree (UIStateIDs::uiState);
}

UIState::~UIState()
{
    if (attached != nullptr)
        attached->removeComponentListener (this);
}

void UIState::attachTo (juce::Component& component)
{
    if (attached != nullptr)
        return;

    attached = &component;
    component.addComponentListener (this);

    const auto tree = getTree();
    auto w = defaultWidth;
    auto h = defaultHeight;

    if (tree.hasProperty (UIStateIDs::width) && tree.hasProperty (UIStateIDs::height))
    {
        w = static_cast<int> (tree.getProperty (UIStateIDs::width));
        h = static_cast<int> (tree.getProperty (UIStateIDs::height));
    }

    component.setBounds (0, 0, w, h);
}

void UIState::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (! wasResized)
        return;

    auto tree = getTree();
    tree.setProperty (UIStateIDs::width, component.getWidth(), nullptr);
    tree.setProperty (UIStateIDs::height, component.getHeight(), nullptr);
}

void UIState::componentBeingDeleted (juce::Component& component)
{
    component.removeComponentListener (this);

    if (attached == &component)
        attached = nullptr;
}

} // namespace cvb

int cmn::getUIStateInt (const cvb::UIState* uiState, const juce::String& name, int defaultValue)
{
    if (uiState == nullptr || name.isEmpty())
        return defaultValue;

    const auto tree = uiState->getTree();
    const juce::Identifier id (name);

    if (! tree.hasProperty (id))
        return defaultValue;

    return static_cast<int> (tree.getProperty (id));
}
