/*
 * Paints a toolbar-coloured panel with a corner button that hides it. makeCloseButton() builds the
 * button in the constructor and again on every look-and-feel change, and resized() places it both
 * times.
 */
#include "editor/PluginRightPanel.h"

#include "constants/ThemeColourTable.h"
#include "look/EmbeddedPictures.h"

namespace cmn
{

PluginRightPanel::PluginRightPanel (PluginEditor& e) : editor (e)
{
    setOpaque (true);
    makeCloseButton();
    setSize (250, 250);
}

PluginRightPanel::~PluginRightPanel()
{
    closeButton.reset();
}

void PluginRightPanel::makeCloseButton()
{
    // The icon's colours are baked into its images: they are made again when
    // the theme changes.
    const auto text = findColour (ThemeColours::toolbarText);
    const auto active = findColour (ThemeColours::toolbarActiveText);
    const auto normal = text.withMultipliedAlpha (0.6f);

    if (closeButton != nullptr)
        removeChildComponent (closeButton.get());

    closeButton = createIconButton (closeIconId, normal, text, normal, normal.withMultipliedAlpha (0.5f), active);
    closeButton->setOpaque (false);
    closeButton->setColour (juce::DrawableButton::backgroundOnColourId, findColour (ThemeColours::toolbarAccentedText));
    closeButton->onClick = [this] { setVisible (false); };
    addAndMakeVisible (*closeButton);
    // The new button has no bounds yet and the panel's own size has not changed, so the layout is
    // run by hand.
    resized();
}

void PluginRightPanel::lookAndFeelChanged()
{
    makeCloseButton();
}

void PluginRightPanel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::toolbarBackground));
}

void PluginRightPanel::resized()
{
    if (closeButton == nullptr)
        return;

    if (closeButton->getEdgeIndent() != 7)
        closeButton->setEdgeIndent (7);
    // At a width of 250 the button spans x 222 to 248, which leaves 2 px at the right.
    closeButton->setBounds (getWidth() - 28, 2, 26, 26);
}

} // namespace cmn
