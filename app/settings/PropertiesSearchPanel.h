#pragma once

#include "app/settings/PropertiesPanel.h"
#include "look/widgets/SearchEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace cmn
{

/**
    Finds settings by typing: a search field in a header strip over a panel of
    copies of the rows of other properties panels whose names, or whose
    section titles, contain the typed text (letter case aside, blanks kept).
    A search that finds nothing says noMatchMessage.

    The copies come from each row's clone and mostly share the values of their
    rows, so a setting changed in the results is changed on its page too. When
    a searched panel rebuilds its rows (the audio page does after every device
    change), the results are made again from the new rows, since copies of
    deleted rows would reach nobody.

    It never deletes the searched panels; one deleted before it is skipped.
    Message thread only.
*/
class PropertiesSearchPanel : public juce::Component,
                              private juce::AsyncUpdater
{
public:
    explicit PropertiesSearchPanel (const juce::Array<PropertiesPanel*>& panelsToSearch);
    ~PropertiesSearchPanel() override;

    /** Shown in place of the results when a search finds nothing. */
    static constexpr const char* noMatchMessage = "No matching settings";

    /** Rebuilds the results from the present search text, unless it finds the
        rows the results already show. */
    void filterProperties();

    SearchEditor& getSearchField() noexcept { return searchField; }
    PropertiesPanel& getResultsPanel() noexcept { return resultsPanel; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The search field in the header row, in pixels: the row's height and the
        field's distance from each of its edges (beside the search toggle at the
        left and the dismiss button at the right). */
    static constexpr int searchRowHeight = 42;
    static constexpr int searchFieldLeft = 46;
    static constexpr int searchFieldRight = 50;
    static constexpr int searchFieldTop = 5;
    static constexpr int searchFieldBottom = 7;

private:
    /** The rows of one section that a search found. */
    struct Match
    {
        juce::String title;
        std::vector<PropertiesPanelProperty*> rows;

        bool operator== (const Match& other) const { return title == other.title && rows == other.rows; }
    };

    void handleAsyncUpdate() override;

    SearchEditor searchField;
    PropertiesPanel resultsPanel;
    std::vector<Match> shownMatches;  ///< the rows the results were copied from
    juce::Array<juce::Component::SafePointer<PropertiesPanel>> searchedPanels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesSearchPanel)
};

} // namespace cmn
