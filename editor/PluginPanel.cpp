/*
 * Fills the editor's content area with the toolbar background and passes resizes to an optional
 * callback; the compact variant overrides that, stretching its children over itself without
 * calling the callback.
 */
#include "editor/PluginPanel.h"

#include "constants/ThemeColourTable.h"

namespace cmn
{

PluginPanel::PluginPanel (PluginEditor& owner)
    : editor (owner)
{
    setOpaque (true);
}

PluginPanel::~PluginPanel()
{
    resizeCallback = nullptr;
}

void PluginPanel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::toolbarBackground));
}

void PluginPanel::resized()
{
    if (resizeCallback)
        resizeCallback (*this, getLocalBounds());
}

void CompactViewMainPanel::resized()
{
    for (auto* child : getChildren())
        child->setBounds (getLocalBounds());
}

} // namespace cmn
