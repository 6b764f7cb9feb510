/*
 * Keeps a component's size and other view values in the non-parameter state tree. Attaching reads
 * the stored size and applies it; after that the listener callback writes resizes to the same tree
 * until the component or this object goes away. The free functions in cmn reach that tree through
 * getTree and accept a null UIState.
 */
#include "presets/UIState.h"

namespace cvb
{

const juce::Identifier UIStateIDs::width { "width" };
const juce::Identifier UIStateIDs::height { "height" };
const juce::Identifier UIStateIDs::uiState { "ui_state" };

UIState::UIState (NonParamsValueTreeState& holderToUse)
    : holder (holderToUse)
{
    // A tree that is already valid keeps its values, including a stored size.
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
    // The listener is in place before setBounds below, so a size change made there is stored too:
    // with an empty tree, a 0 x 0 component becomes 1024 x 800 and both properties are written.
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

    // Clearing the pointer keeps the destructor off a deleted component and lets attachTo accept
    // another one.
    if (attached == &component)
        attached = nullptr;
}

} // namespace cvb

namespace
{
/** The stored value of the property, or a void var when there is none. */
juce::var readUIState (const cvb::UIState* uiState, const juce::String& name)
{
    if (uiState == nullptr || name.isEmpty())
        return {};

    const auto tree = uiState->getTree();
    const juce::Identifier id (name);
    return tree.hasProperty (id) ? tree.getProperty (id) : juce::var();
}
} // namespace

int cmn::getUIStateInt (const cvb::UIState* uiState, const juce::String& name, int defaultValue)
{
    const auto value = readUIState (uiState, name);
    // Void means absent, so a stored 0 comes back as 0 and not as defaultValue.
    return value.isVoid() ? defaultValue : static_cast<int> (value);
}

float cmn::getUIStateFloat (const cvb::UIState* uiState, const juce::String& name, float defaultValue)
{
    const auto value = readUIState (uiState, name);
    return value.isVoid() ? defaultValue : static_cast<float> (value);
}

void cmn::setUIStateProperty (cvb::UIState* uiState, const juce::String& name, const juce::var& value)
{
    if (uiState == nullptr || name.isEmpty())
        return;

    auto tree = uiState->getTree();
    if (tree.isValid())
        tree.setProperty (juce::Identifier (name), value, nullptr);
}
