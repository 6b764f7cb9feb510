/*
 * Sets the pedal face on a compact rack plate and adds a status row beneath it. The constructor
 * places the inherited meters and faders, makes the face and then grows the panel.
 * getBackgroundArea keeps the plate's picture out of the added row, which shows the toolbar colour
 * that paint fills in first.
 */
#include "controls/panels/MudHowlControlPanelCompact.h"

#include "constants/ThemeColourTable.h"
#include "controls/panels/MudHowlCtrlPanel.h"
#include "resources/EmbeddedResources.h"

MudHowlControlPanelCompact::MudHowlControlPanelCompact (cmn::IEditorContext& owner)
    : cmn::PluginControlPanelCompact (owner, EmbeddedResourceIds::compactPlate, plateScale)
{
    inputMeter->relativeBounds = rect (productInputMeter);
    inputFader->relativeBounds = rect (productInputFader);
    outputMeter->relativeBounds = rect (productOutputMeter);
    outputFader->relativeBounds = rect (productOutputFader);
    bypassButton->relativeBounds = {};
    bypassButton->setVisible (false);

    // Presses on the face's own picture reach the plate (a window drag); its
    // controls take theirs.
    embeddedPanel = std::make_unique<MudHowlCtrlPanel> (owner);
    embeddedPanel->setInterceptsMouseClicks (false, true);
    addAndMakeVisible (*embeddedPanel);

    // Comes after the face is made, because the resize it triggers positions the face: at 869 x
    // 478 its top-left lands on (253, 29).
    setSize (getWidth(), getHeight() + statusRowHeight);
}

MudHowlControlPanelCompact::~MudHowlControlPanelCompact() = default;

juce::Rectangle<int> MudHowlControlPanelCompact::getBackgroundArea()
{
    return { 0, 0, getWidth(), juce::jmax (getHeight() - statusRowHeight, 0) };
}

void MudHowlControlPanelCompact::paint (juce::Graphics& g)
{
    g.fillAll (findColour (cmn::ThemeColours::toolbarBackground));
    cmn::PluginControlPanelCompact::paint (g);
}

void MudHowlControlPanelCompact::resized()
{
    cmn::PluginControlPanelCompact::resized();

    if (embeddedPanel != nullptr)
        embeddedPanel->setTopLeftPosition (juce::roundToInt (getWidth() * faceX), juce::roundToInt (getHeight() * faceY));
}
