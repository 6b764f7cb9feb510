/*
 * Builds the settings window's pages and switches between them, with a search laid over them. The
 * work centres on reloadPanels: it destroys the pages and tabs, makes them anew, hands the pages'
 * property panels to a fresh search panel and shows the page at currentTab. The constructor calls
 * it once, and switching the search off calls it again. Pages and tabs are matched by index alone,
 * so both arrays must be filled in the same order. A tab click reaches selectTab, which moves
 * visibility from the old page to the new one.
 */
#include "app/settings/SettingsDialog.h"

#include "app/settings/DAWAudioSettingsPanel.h"
#include "app/settings/SettingsBackground.h"
#include "app/settings/StandaloneAudioSettingsPanel.h"
#include "constants/Icons.h"
#include "constants/ThemeColourTable.h"
#include "look/Fonts.h"
#include "look/widgets/FullClientDialog.h"
#include "look/widgets/IEditorContext.h"
#include "processor/IAppAdapter.h"
#include "processor/SettingsFile.h"

namespace cmn
{

namespace
{
constexpr float tabFontHeight = 13.5f;
} // namespace

//==============================================================================
SettingsToolbarButton::SettingsToolbarButton (const juce::String& iconGlyph, const juce::String& buttonText)
    : icon (iconGlyph),
      text (buttonText)
{
    // With the radio group set in reloadPanels, a click on the selected tab leaves it on instead
    // of switching it off.
    setClickingTogglesState (true);
    setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);
    repaint();
}

SettingsToolbarButton::~SettingsToolbarButton() = default;

void SettingsToolbarButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto area = getLocalBounds().reduced (hoverInsetX, hoverInsetY).toFloat();
    const auto on = getToggleState();

    if (highlighted || on)
    {
        auto fill = findColour (ThemeColours::toolbarHover);
        if (on)
            fill = fill.darker (0.025f);
        g.setColour (fill);
        g.fillRoundedRectangle (area, hoverCorner);
    }

    const auto colour = findColour (ThemeColours::toolbarText);
    juce::AttributedString label;
    label.append (icon, Fonts::fontOnSlot (Fonts::iconFont).withHeight (tabFontHeight), colour);
    label.append ("  " + text, Fonts::fontOnSlot (Fonts::interBold).withHeight (tabFontHeight), colour);
    label.setJustification (juce::Justification::centred);
    label.draw (g, area);
}

//==============================================================================
SettingsDialog::SettingsDialog (IEditorContext& ownerEditor, juce::AudioProcessor& ownerProcessor)
    : look (CvLook::getSharedInstance()),
      processor (ownerProcessor),
      editor (ownerEditor)
{
    searchButton.setButtonText (Icons::search);
    setInterceptsMouseClicks (false, true);
    setLookAndFeel (look.get());
    setVisible (false);

    searchButton.setClickingTogglesState (true);
    searchButton.onClick = [this] { searchToggled(); };
    addAndMakeVisible (searchButton);

    reloadPanels();
    setSize (width, height);
}

SettingsDialog::~SettingsDialog()
{
    editor.getSettings()->saveInBackground();

    tabButtons.clear();
    while (! panels.isEmpty())
        panels.removeLast();
    searchPanel.reset();

    // The member holding the look is released before the Component base is destroyed, so the base
    // must stop pointing at it first.
    setLookAndFeel (nullptr);
}

void SettingsDialog::reloadPanels()
{
    while (! panels.isEmpty())
        panels.removeLast();
    tabButtons.clear();

    auto& adapter = editor.getAdapter();
    if (auto* deviceManager = adapter.deviceManager)
        panels.add (new StandaloneAudioSettingsPanel (*deviceManager, adapter, *editor.getSettings()));
    else
        panels.add (new DAWAudioSettingsPanel (processor, adapter));

    auto* tab = tabButtons.add (new SettingsToolbarButton (Icons::audioSettings, "Audio"));
    tab->setRadioGroupId (tabRadioGroup);
    addAndMakeVisible (tab);
    tab->onClick = [this, index = tabButtons.size() - 1] { selectTab (index); };

    juce::Array<PropertiesPanel*> searched;
    for (auto* panel : panels)
    {
        addChildComponent (panel);
        searched.add (&panel->getPropertiesPanel());
    }

    auto newSearch = std::make_unique<PropertiesSearchPanel> (searched);
    searchPanel = std::move (newSearch);
    addChildComponent (*searchPanel);

    // The search panel just added covers the whole dialog, header included. The toggle must lie
    // above it, or no click could close the search.
    searchButton.toFront (false);

    currentTab = juce::jlimit (0, tabButtons.size() - 1, currentTab);
    // Without a notification selectTab does not run, so the page is shown by hand below.
    tabButtons[currentTab]->setToggleState (true, juce::dontSendNotification);
    panels[currentTab]->setVisible (true);
    resized();
}

void SettingsDialog::selectTab (int index)
{
    if (! juce::isPositiveAndBelow (index, panels.size()))
        return;

    // Hiding comes first, so that choosing the tab already shown leaves its page visible.
    panels[currentTab]->setVisible (false);
    panels[index]->setVisible (true);
    currentTab = index;
    repaint();
}

void SettingsDialog::searchToggled()
{
    if (searchButton.getToggleState())
    {
        // A component can take the keyboard focus only while it is showing, hence this order.
        searchPanel->setVisible (true);
        searchPanel->getSearchField().grabKeyboardFocus();
    }
    else
    {
        // This replaces searchPanel, so the calls below reach the new panel; a pointer taken
        // before this line would dangle.
        reloadPanels();
        searchPanel->setVisible (false);
        searchPanel->getSearchField().setText ({}, true);
    }
}

void SettingsDialog::paint (juce::Graphics& g)
{
    paintSettingsBackground (g, *this);
}

void SettingsDialog::resized()
{
    const auto area = getLocalBounds();

    searchButton.setBounds (searchButtonX, buttonTop, buttonHeight, buttonHeight);

    if (searchPanel != nullptr)
        searchPanel->setBounds (area);

    if (! tabButtons.isEmpty())
    {
        // With one tab this is (690 - 96) / 1 = 594 px, from x = 44 to 638, which leaves 52 px at
        // the right.
        const auto tabWidth = (area.getWidth() - tabsSideSpace) / tabButtons.size();
        auto tabLeft = firstTabX;
        for (auto* tab : tabButtons)
        {
            tab->setBounds (tabLeft, buttonTop, tabWidth, buttonHeight);
            tabLeft += tabWidth;
        }
    }

    for (auto* panel : panels)
        panel->setBounds (area.withTrimmedTop (settingsHeaderHeight));
}

} // namespace cmn
