#include "app/settings/PropertiesSearchPanel.h"

#include "app/settings/PropertiesPanelProperty.h"
#include "app/settings/SettingsBackground.h"

namespace cmn
{

PropertiesSearchPanel::PropertiesSearchPanel (const juce::Array<PropertiesPanel*>& panelsToSearch)
{
    for (auto* panel : panelsToSearch)
    {
        searchedPanels.add (panel);

        // Results copied from rows that a rebuild deleted would reach nobody.
        if (panel != nullptr)
            panel->onContentChanged = [this] { triggerAsyncUpdate(); };
    }

    resultsPanel.messageWhenEmpty = {};
    addAndMakeVisible (resultsPanel);

    addAndMakeVisible (searchField);
    searchField.setTextToShowWhenEmpty ("Type to search for settings",
                                        findColour (juce::TextEditor::textColourId).withAlpha (0.5f));
    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                     juce::TextEditor::focusedOutlineColourId })
        searchField.setColour (id, juce::Colours::transparentBlack);
    searchField.setJustification (juce::Justification::centredLeft);
    searchField.setBorder ({ 0, 3, 5, 1 });
    searchField.onTextChange = [this] { filterProperties(); };
}

PropertiesSearchPanel::~PropertiesSearchPanel()
{
    cancelPendingUpdate();

    for (auto& panel : searchedPanels)
        if (auto* p = panel.getComponent())
            p->onContentChanged = nullptr;

    searchedPanels.clear();
}

void PropertiesSearchPanel::handleAsyncUpdate()
{
    // The rows shown were copied from rows that may be gone now, even where
    // new rows took their places.
    shownMatches.clear();

    if (searchField.getText().isNotEmpty())
        filterProperties();
}

void PropertiesSearchPanel::filterProperties()
{
    // An empty field shows an empty page under its prompt; a search that finds
    // nothing says so instead of leaving the page blank.
    const auto query = searchField.getText().toLowerCase();
    const auto message = query.isEmpty() ? juce::String() : juce::String (noMatchMessage);
    std::vector<Match> matches;

    if (query.isNotEmpty())
    {
        for (auto& panel : searchedPanels)
        {
            auto* searched = panel.getComponent();
            if (searched == nullptr)
                continue;

            for (int i = 0; i < searched->getNumSections(); ++i)
            {
                auto* section = searched->getSection (i);
                const auto titleMatches = section->getName().toLowerCase().contains (query);
                Match match { section->getName(), {} };

                for (auto* row : section->getRows())
                    if (titleMatches || row->getName().toLowerCase().contains (query))
                        if (auto* property = dynamic_cast<PropertiesPanelProperty*> (row))
                            match.rows.push_back (property);

                if (! match.rows.empty())
                    matches.push_back (std::move (match));
            }
        }
    }

    // Most keys typed into a search find the rows of the key before (a word
    // narrowed down, or nothing found on and on): the page stays as it is.
    // Rebuilt, it was painted afresh over its whole area at every key.
    if (matches == shownMatches && message == resultsPanel.messageWhenEmpty)
        return;

    resultsPanel.clear();
    resultsPanel.setMessageWhenEmpty (message);

    for (const auto& match : matches)
    {
        juce::Array<juce::PropertyComponent*> copies;

        for (auto* row : match.rows)
            if (auto* copy = row->clone())
                copies.add (copy);

        if (! copies.isEmpty())
            resultsPanel.addSection (match.title, copies, -1, 0);
    }

    shownMatches = std::move (matches);
}

void PropertiesSearchPanel::paint (juce::Graphics& g)
{
    paintSettingsBackground (g, *this);
}

void PropertiesSearchPanel::resized()
{
    const auto area = getLocalBounds();
    searchField.setBounds (area.withHeight (juce::jmin (area.getHeight(), searchRowHeight))
                               .withTrimmedLeft (searchFieldLeft)
                               .withTrimmedRight (searchFieldRight)
                               .withTrimmedTop (searchFieldTop)
                               .withTrimmedBottom (searchFieldBottom));
    resultsPanel.setBounds (area.withTrimmedTop (settingsHeaderHeight));
}

} // namespace cmn
