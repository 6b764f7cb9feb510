#pragma once

#include "look/CvLook.h"
#include "look/widgets/FloatingWindow.h"
#include "look/widgets/SearchEditor.h"
#include "presets/PresetSearchDatabase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace pdb
{

/**
    The preset search: a search field, the matching presets in three columns
    (vendor, name, category) and a count line. Every change of the text runs the
    fuzzy query; a double click or Return on a result loads it, undoably.

    Results are shared preset pointers, so a save or delete that rescans the
    store while the window is open leaves them valid. Message thread only.
*/
class PresetSearchWindow : public juce::Component,
                           public juce::KeyListener
{
public:
    using PresetPtr = cvb::PresetManager::PresetPtr;

    class ResultsListModel : public juce::ListBoxModel
    {
    public:
        explicit ResultsListModel (PresetSearchWindow* w) : window (w) {}

        int getNumRows() override { return (int) results.size(); }
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override { choose (row); }
        void returnKeyPressed (int lastRowSelected) override { choose (lastRowSelected); }

        PresetSearchWindow* window;
        std::function<void (const PresetPtr&)> onPresetChosen;
        std::vector<PresetPtr> results;

    private:
        void choose (int row);
    };

    explicit PresetSearchWindow (cvb::PresetManager& manager);
    ~PresetSearchWindow() override;

    /** Rebuilds the index from the manager's presets and empties the field and
        the list, as each opening does. */
    void rebuildIndex();

    /** Runs the query and shows its results. */
    void updateSearchResults (const juce::String& text);

    /** The fill of the selected result row, in the colours of the given
        component's look; its text takes contrast::legibleInk. */
    static juce::Colour selectedRowColour (const juce::Component& c);

    /** The column separators of the result list: the panel text over the
        window's background, just strong enough to stand out from it. */
    static juce::Colour columnLineColour (const juce::Component& c);

    cmn::SearchEditor& getSearchEditor() noexcept { return searchEditor; }
    juce::ListBox& getResultList() noexcept { return *resultList; }
    juce::Label& getResultCountLabel() noexcept { return resultCountLabel; }
    const std::vector<PresetPtr>& getResults() const;

    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    using juce::Component::keyPressed;

    /** The layout, in pixels: the search field's row at the top, the result
        count's row at the bottom and the list between them. A row gets less
        when the window is too short for it. */
    static constexpr int defaultWidth = 600;
    static constexpr int defaultHeight = 400;
    static constexpr int fieldRowHeight = 30;
    static constexpr int fieldInsetX = 5;
    static constexpr int fieldInsetY = 2;
    static constexpr int fieldFillInsetX = 6;  ///< the rounded fill behind the field, inside the field's bounds
    static constexpr int fieldFillInsetY = 4;
    static constexpr float fieldFillCorner = 5.0f;
    static constexpr int listGap = 4;          ///< between the field's row and the list
    static constexpr int listInsetX = 4;
    static constexpr int countRowHeight = 20;
    static constexpr int countInsetX = 4;
    static constexpr int countInsetY = 1;
    static constexpr int searchIconX = 2;      ///< the magnifier's box over the field's left end
    static constexpr int searchIconY = 1;
    static constexpr int searchIconBox = 32;
    static constexpr int searchIconSize = 12;  ///< the glyph's size in its box
    static constexpr float itemFontHeight = 15.0f;
    static constexpr int cellInset = 2;        ///< a result's text inside its column, at each side

private:
    cvb::PresetManager& presetManager;
    PresetSearchDatabase searchDatabase;
    std::unique_ptr<ResultsListModel> resultsModel;
    std::unique_ptr<juce::ListBox> resultList;
    juce::Label resultCountLabel;
    cmn::SearchEditor searchEditor;
    std::shared_ptr<cmn::CvLook> sharedLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSearchWindow)
};

/** Rebuilds the window's index, sizes its content to the editor that holds the
    window's anchor (its height less 70, at most 400; 400 without an editor) and
    shows the window. */
void buildPresetSearchIndex (cmn::FloatingWindow<PresetSearchWindow, false>& window);

} // namespace pdb
