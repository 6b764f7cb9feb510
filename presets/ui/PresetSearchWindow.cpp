/*
 * Shows a search field over a list of matching presets and loads the one that is chosen. The
 * window owns the editor, the results model, the list that displays it and a count label.
 * rebuildIndex fills the search database from the preset manager; updateSearchResults queries it,
 * swaps in a fresh model and updates the count. A chosen row travels back through the model's
 * callback to the manager's loadPreset. buildPresetSearchIndex runs an opening in the order it
 * needs: index, size, show, focus.
 */
#include "presets/ui/PresetSearchWindow.h"

#include "constants/Icons.h"
#include "constants/ThemeColourTable.h"
#include "look/Contrast.h"
#include "look/TextDrawing.h"

namespace pdb
{

using namespace cmn::ThemeColours;

namespace
{
/** Widths of the vendor column and of the category column for a row width. */
std::pair<int, int> columnWidths (int w)
{
    // The category column takes a quarter of what the vendor column leaves, and the name gets the
    // rest, rounding included. A row 592 wide gives vendor 148, category (592 - 148) / 4 = 111 and
    // name 333.
    const auto c = w / 4;
    return { c, (w - c) / 4 };
}

// Paints the separators and the frame above the rows, so the fill of a selected row cannot cover
// them. The rows and this overlay both split their width with columnWidths; if one stopped doing
// so, the lines would drift away from the text.
class ResultListBox : public juce::ListBox
{
public:
    ResultListBox() : juce::ListBox (juce::String(), nullptr) {}

    void paintOverChildren (juce::Graphics& g) override
    {
        const auto w = getWidth();
        const auto h = getHeight();
        if (getModel() != nullptr && getModel()->getNumRows() > 0)
        {
            const auto [c, c2] = columnWidths (getVisibleRowWidth());
            g.setColour (PresetSearchWindow::columnLineColour (*this));
            // The first line is the last pixel of the vendor column, the second the first pixel of
            // the category column: x = 147 and x = 481 for a row width of 592.
            g.fillRect (c - 1, 0, 1, h);
            g.fillRect (getVisibleRowWidth() - c2, 0, 1, h);
        }
        g.setColour (findColour (hasKeyboardFocus (true) ? toolbarActiveText : popupMenuOutline));
        g.drawRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (w - 2, 0), (float) juce::jmax (h - 2, 0), 5.0f, 2.0f);
    }

    // The frame's colour depends on the focus, so gaining or losing it has to repaint the list.
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }
};
} // namespace

//==============================================================================
void PresetSearchWindow::ResultsListModel::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    // JUCE may ask for a row number past the end of the list, so the index is checked before it is
    // used.
    if (row < 0 || row >= (int) results.size() || window == nullptr)
        return;

    const auto outline = window->findColour (cmn::ThemeColours::outline);
    auto textColour = window->findColour (panelText);
    if (selected)
    {
        const auto fill = PresetSearchWindow::selectedRowColour (*window);
        g.setColour (fill);
        g.fillAll();
        textColour = cmn::contrast::legibleInk (fill, textColour);
    }
    g.setColour (outline.withAlpha ((juce::uint8) 0x66));
    g.drawLine (0.0f, 0.0f, (float) w, 0.0f, 1.0f);
    // A row draws its top line only, so the last one also closes the list at the bottom.
    if (row == (int) results.size() - 1)
        g.drawLine (0.0f, (float) h, (float) w, (float) h, 1.0f);

    const auto& preset = results[(size_t) row];
    if (preset == nullptr)
        return;

    const auto [vendorWidth, categoryWidth] = columnWidths (w);
    const auto cell = [h] (int left, int cellWidth)
    {
        return juce::Rectangle<int> (left, 0, cellWidth, h).reduced (cellInset, 0);
    };
    g.setFont (itemFontHeight);
    g.setColour (textColour);
    g.drawFittedText (preset->vendor, cell (0, vendorWidth), juce::Justification::centred, 2, 0.0f);
    g.drawFittedText (preset->name, cell (vendorWidth, w - vendorWidth - categoryWidth), juce::Justification::centred, 2,
                      0.0f);
    g.drawFittedText (preset->category, cell (w - categoryWidth, categoryWidth), juce::Justification::centred, 2, 0.0f);
}

juce::Colour PresetSearchWindow::selectedRowColour (const juce::Component& c)
{
    // The theme's outline, which the rows were once filled with, hardly differs
    // from the window's background; the active colour marks the choice in
    // every theme.
    return c.findColour (toolbarActiveText);
}

juce::Colour PresetSearchWindow::columnLineColour (const juce::Component& c)
{
    return cmn::contrast::inkReaching (c.findColour (panelText), c.findColour (sidebarBackground),
                                       cmn::contrast::forState);
}

// Double click and Return both end here. A row outside the results, a null entry or an unset
// callback makes the call do nothing.
void PresetSearchWindow::ResultsListModel::choose (int row)
{
    if (row < 0 || row >= (int) results.size())
        return;
    // The local copy of the shared pointer keeps the preset alive for the whole callback, even if
    // the results change during it.
    if (auto preset = results[(size_t) row]; preset != nullptr && onPresetChosen)
        onPresetChosen (preset);
}

//==============================================================================
PresetSearchWindow::PresetSearchWindow (cvb::PresetManager& manager) : presetManager (manager)
{
    setName ("Preset search");
    searchDatabase.reset (100);

    searchEditor.backgroundColourId = sidebarBackgroundActive;
    searchEditor.setTextToShowWhenEmpty ("Type to search in presets", findColour (sidebarText).withAlpha ((juce::uint8) 0x80));
    searchEditor.onTextChange = [this] { updateSearchResults (searchEditor.getText()); };
    // The window's keyPressed returns false, so listening here takes no key away from the field.
    searchEditor.addKeyListener (this);
    searchEditor.setJustification (juce::Justification::centredLeft);
    // The 23 pixels on the left keep the text clear of the search icon, which paintOverChildren
    // draws over that end of the field.
    searchEditor.setBorder ({ 1, 23, 5, 1 });
    addAndMakeVisible (searchEditor);

    resultList = std::make_unique<ResultListBox>();
    resultList->setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    resultList->setColour (juce::ListBox::outlineColourId, juce::Colour (0x00000000));
    resultList->setOutlineThickness (1);
    resultList->setRowHeight (38);
    addAndMakeVisible (*resultList);

    resultCountLabel.setColour (juce::Label::backgroundColourId, juce::Colour (0x00000000));
    resultCountLabel.setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
    resultCountLabel.setJustificationType (juce::Justification::left);
    addAndMakeVisible (resultCountLabel);

    // setSize calls resized(), which dereferences resultList, so the list must exist by now.
    setSize (defaultWidth, defaultHeight);
    sharedLook = cmn::CvLook::getSharedInstance();
    lookAndFeelChanged();
}

PresetSearchWindow::~PresetSearchWindow()
{
    searchEditor.removeKeyListener (this);
    // The list does not own its model, so it lets go of it before the members are destroyed.
    resultList->setModel (nullptr);
}

// The reference is good until the next updateSearchResults, which replaces the model and its
// vector. Before the first query it refers to a shared empty vector.
const std::vector<PresetSearchWindow::PresetPtr>& PresetSearchWindow::getResults() const
{
    static const std::vector<PresetPtr> none;
    return resultsModel != nullptr ? resultsModel->results : none;
}

void PresetSearchWindow::rebuildIndex()
{
    searchDatabase.build (presetManager.presets);
    searchEditor.setText ({}, true);
    // Clearing a field that is already empty reports no change, so the query is run directly;
    // otherwise the list could keep results from the previous index.
    updateSearchResults ({});
}

void PresetSearchWindow::updateSearchResults (const juce::String& text)
{
    auto model = std::make_unique<ResultsListModel> (this);
    // The index is only rebuilt by rebuildIndex, so after a rescan it can name ids the store no
    // longer has. Those are skipped, and the count covers just the presets listed.
    for (const auto id : searchDatabase.query (text))
        if (auto found = presetManager.presets.find (id); found != presetManager.presets.end() && found->second != nullptr)
            model->results.push_back (found->second);

    // The list must point to the new model before the assignment below destroys the old one.
    resultList->setModel (model.get());
    resultsModel = std::move (model);
    resultList->updateContent();
    resultList->repaint();

    resultCountLabel.setText ("Found: " + juce::String ((int) resultsModel->results.size()) + " preset(s)",
                              juce::sendNotificationSync);

    resultsModel->onPresetChosen = [this] (const PresetPtr& preset) { presetManager.loadPreset (*preset); };
}

void PresetSearchWindow::lookAndFeelChanged()
{
    searchEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    searchEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    searchEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    searchEditor.setColour (juce::TextEditor::textColourId, findColour (sidebarText));
    // The text colour id applies to text added later; what is already typed has to be recoloured
    // separately. The placeholder also stores its own colour and is therefore set again.
    searchEditor.applyColourToAllText (findColour (sidebarText));
    searchEditor.setTextToShowWhenEmpty ("Type to search in presets", findColour (sidebarText).withAlpha ((juce::uint8) 0x80));
    resultCountLabel.setColour (juce::Label::textColourId, findColour (panelText));
    repaint();
}

void PresetSearchWindow::paint (juce::Graphics& g)
{
    g.fillAll (findColour (sidebarBackground));
    g.setColour (findColour (sidebarBackgroundActive));
    // The editor's background is transparent, so this fill shows through it. At the default width
    // the field is 590 by 26 at (5, 2), and the fill 578 by 18 at (11, 6).
    g.fillRoundedRectangle (searchEditor.getBounds().reduced (fieldFillInsetX, fieldFillInsetY).toFloat(), fieldFillCorner);
}

void PresetSearchWindow::paintOverChildren (juce::Graphics& g)
{
    cmn::drawIconText (g, cmn::Icons::search, { searchIconX, searchIconY, searchIconBox, searchIconBox },
                       findColour (sidebarText), searchIconSize);
}

void PresetSearchWindow::resized()
{
    // The count row is cut off first, then the field row, and the list takes what is left. At 600
    // by 400 the list is 592 by 346 at y = 34; at a height of 40 the count and field rows get 20
    // each and the list nothing.
    auto area = getLocalBounds();
    const auto countRow = area.removeFromBottom (countRowHeight);
    const auto fieldRow = area.removeFromTop (fieldRowHeight);
    area.removeFromTop (listGap);

    searchEditor.setBounds (fieldRow.reduced (fieldInsetX, fieldInsetY));
    resultList->setBounds (area.reduced (listInsetX, 0));
    resultCountLabel.setBounds (countRow.reduced (countInsetX, countInsetY));
}

//==============================================================================
void buildPresetSearchIndex (cmn::FloatingWindow<PresetSearchWindow, false>& window)
{
    auto& content = window.getContent();
    content.rebuildIndex();

    int height = 400;
    juce::Component* anchor = window.getParentComponent();
    // The anchor may be the editor itself, and findParentComponentOfClass starts at the parent, so
    // the anchor is tested first.
    if (auto* editor = anchor != nullptr ? (dynamic_cast<juce::AudioProcessorEditor*> (anchor) != nullptr
                                                ? dynamic_cast<juce::AudioProcessorEditor*> (anchor)
                                                : anchor->findParentComponentOfClass<juce::AudioProcessorEditor>())
                                         : nullptr)
        height = juce::jmin (editor->getHeight(), 470) - 70;
    // An editor 450 high gives 380, one of 600 gives 400, and one of 50 gives -20, which is raised
    // to 0. The width is kept.
    content.setSize (content.getWidth(), juce::jmax (height, 0));

    window.show();
    // A component can take the keyboard focus only while it is showing, so this follows show().
    content.getSearchEditor().grabKeyboardFocus();
}

} // namespace pdb
