/*
 * Builds the editor's sliding main menu, paints it and runs the action of a chosen row. The rows
 * are text and action pairs held by the editor; the list reads them on demand and hands their
 * painting back to the editor, so the editor's vector is the single source. A click arrives as a
 * selection change, which closes the panel, clears the selection and posts the action to the
 * message queue. Hovering is tracked separately from selection, and the panel's show and hide
 * callbacks make the editor lay itself out again. Callbacks that can outlive the editor hold it
 * through a SafePointer.
 */
#include "editor/MainMenu.h"

#include "app/settings/SettingsDialog.h"
#include "constants/ThemeColourTable.h"
#include "look/Contrast.h"
#include "editor/PluginSidePanel.h"
#include "look/EmbeddedPictures.h"
#include "look/Fonts.h"
#include "look/ImageResampling.h"
#include "look/widgets/FullClientDialog.h"
#include "processor/IAppAdapter.h"
#include "processor/plugin/PluginProcessor.h"

namespace cmn
{

namespace
{
// MainMenuHeader::width has the same value; change the two together.
constexpr int menuPanelWidth = 250;
}

//==============================================================================
// The rows of the main menu, in display order: one push_back per row.
void PluginEditor::addMainMenuItems()
{
    // The actions run long after this method returns, so they capture a pointer that turns null
    // when the editor is deleted.
    SafePointer<PluginEditor> self (this);

    if (isStandaloneWrapper())
        mainMenuItems.push_back ({ "Settings...", [self]
        {
            // Posted once more: the dialog opens after the menu's own click
            // handling has finished.
            juce::MessageManager::callAsync ([self]
            {
                if (auto* editor = self.getComponent())
                    editor->showSettingsDialog();
            });
        } });

    // Rows of every build stand here, between the settings and quitting.
    mainMenuItems.push_back ({ "Check for latest update...", [self]
    {
        if (auto* editor = self.getComponent())
            editor->checkForLatestUpdate();
    } });
    mainMenuItems.push_back ({ "About...", [self]
    {
        if (auto* editor = self.getComponent())
            editor->showAboutPanel();
    } });

    // This asks about the running process, not the wrapper: inside a plug-in host there is no JUCE
    // application of ours to quit.
    if (juce::JUCEApplicationBase::isStandaloneApp())
        mainMenuItems.push_back ({ "Quit", []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        } });
}

FullClientDialog* PluginEditor::showSettingsDialog()
{
    return FullClientDialog::show (this, new SettingsDialog (*this, pluginProcessor), { true, true, 0.5f }, &pluginProcessor.getAdapter())
        .getComponent();
}

void PluginEditor::buildMainMenu()
{
    // Rows are appended, never cleared first, so a second call to this method would list them
    // twice.
    addMainMenuItems();

    auto panel = std::make_unique<PluginSidePanel> ("Panel", menuPanelWidth, true, nullptr, false);
    panel->setShadowWidth (0);
    panel->setDismissComponentEnabled (true);

    auto header = std::make_unique<MainMenuHeader> (*this, loadEmbeddedImage (getLogoImageId()));
    // release() gives up the unique_ptr's ownership; the last argument makes the panel delete the
    // header. The content below is handed over the same way.
    panel->setTitleBarComponent (header.release(), true, true);

    auto content = std::make_unique<MainMenuContent> (*this);
    panel->setContent (content.release(), true);

    panel->setVisible (true);
    addAndMakeVisible (*panel);

    SafePointer<PluginEditor> self (this);
    panel->onPanelMove = [self]
    {
        if (auto* editor = self.getComponent())
            editor->resized();
    };
    panel->onPanelShowHide = [self] (bool shown)
    {
        auto* editor = self.getComponent();
        if (editor == nullptr)
            return;

        if (shown)
        {
            // On opening, the layout is redone at once, and screen-reader focus then moves into
            // the menu.
            editor->resized();
            if (auto* menu = editor->getMainMenuPanel())
                if (auto* handler = menu->getAccessibilityHandler())
                    handler->grabFocus();
        }
        else
        {
            if (auto* list = dynamic_cast<MainMenuContent::MainMenuList*> (editor->getMainMenuList()))
                list->clearHoveredRow();

            // On closing, the layout waits for the slide to end. The editor may be gone by then,
            // hence the second check inside the timer's callback.
            juce::Timer::callAfterDelay (PluginSidePanel::slideMs, [self]
            {
                if (auto* e = self.getComponent())
                    e->resized();
            });
        }
    };

    // On the first build getMainMenuPanel() and getMainMenuList() give nullptr up to this point,
    // so a layout triggered earlier in this method finds no menu.
    mainMenuPanel = std::move (panel);
}

PluginSidePanel* PluginEditor::getMainMenuPanel() const noexcept
{
    return dynamic_cast<PluginSidePanel*> (mainMenuPanel.get());
}

// Gives nullptr when there is no panel or its content is of another type; callers have to check.
juce::ListBox* PluginEditor::getMainMenuList() const noexcept
{
    if (auto* panel = getMainMenuPanel())
        if (auto* content = dynamic_cast<MainMenuContent*> (panel->getContent()))
            return &content->getList();
    return nullptr;
}

//==============================================================================
PluginEditor::MainMenuHeader::MainMenuHeader (PluginEditor& e, juce::Image image)
    : editor (e), logo (std::move (image))
{
    setSize (width, height);
}

const juce::Image& PluginEditor::MainMenuHeader::getLogoForScale (float physicalScale) const
{
    // Resampled from the full picture to the pixels it covers, once per scale:
    // a 32-pixel copy stretched to a larger scale is blurred.
    const auto side = juce::jmax (1, juce::roundToInt ((float) logoSize * physicalScale));
    // The first call gets past the size test because a null image is 0 wide and side is at least
    // 1. At scale 1.5 side is 48, and the copy is reused until the scale changes. Without a valid
    // logo the result stays a null image.
    if (logo.isValid() && (scaledLogo.getWidth() != side || scaledLogo.getHeight() != side))
        scaledLogo = logo.getWidth() == side && logo.getHeight() == side ? logo
                                                                          : resizeImageHighQuality (logo, side, side);
    return scaledLogo;
}

PluginEditor::MainMenuHeader::~MainMenuHeader() = default;

juce::String PluginEditor::MainMenuHeader::getTitleLine() const
{
    // The product string carries the maker's name for file names: the header
    // names the maker once.
    const juce::String maker (IAppAdapter::makerName);
    const auto product = editor.getPluginProcessor().getAdapter().getProductName();
    const auto prefix = maker + "-";
    // With maker "M" and product "M-Reverb" the line reads "M Reverb"; a product without that
    // prefix is kept whole.
    return maker + " " + (product.startsWith (prefix) ? product.substring (prefix.length()) : product);
}

juce::String PluginEditor::MainMenuHeader::getVersionLine() const
{
    auto line = "Version " + editor.getPluginProcessor().getAdapter().getVersionString();
    if (! editor.isStandaloneWrapper())
        line << ", " << editor.getPluginProcessor().getWrapperTypeName();
    return line;
}

void PluginEditor::MainMenuHeader::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto background = findColour (ThemeColours::toolbarActiveText);
    g.fillAll (background);

    // s is both the square that holds the logo and the x where the text starts. At 250 x 64 it is
    // 64, which puts the 32-pixel logo at (16, 16) and leaves 186 for the text. Without a logo it
    // drops to 0 and the text takes the full width.
    auto s = juce::jmin (w, 64);
    if (logo.isValid())
        g.drawImage (getLogoForScale (g.getInternalContext().getPhysicalPixelScaleFactor()),
                     juce::Rectangle<int> ((s - logoSize) / 2, (h - logoSize) / 2, logoSize, logoSize).toFloat());
    else
        s = 0;

    const auto textWidth = juce::jmax (w - s, 0);
    // Leaves 6 pixels above and below. At height 64 there are 52 available: the first line takes
    // 24 from y = 6, the second min(28, 24) = 24 from y = 30.
    const auto available = juce::jmax (h - 12, 0);
    const auto firstHeight = juce::jmin (available, 24);

    // Full contrast gives black or white depending on the background, so the text follows whatever
    // accent colour the theme sets.
    g.setColour (background.contrasting (1.0f));
    g.setFont (Fonts::fontOnSlot (Fonts::interSemiBold).withHeight (14.0f));
    g.drawText (getTitleLine(),
                s, 6, textWidth, firstHeight, juce::Justification::centredLeft, true);

    g.setFont (Fonts::fontOnSlot (Fonts::interRegular).withHeight (14.0f));
    g.drawText (getVersionLine(), s, 6 + firstHeight, textWidth, juce::jmin (available - firstHeight, 24),
                juce::Justification::centredLeft, true);
}

//==============================================================================
PluginEditor::MainMenuContent::MainMenuContent (PluginEditor& e) : editor (e)
{
    // An opaque component must cover all of its area, which paint() does by filling it.
    setOpaque (true);
    list = std::make_unique<MainMenuList> (*this);
    addAndMakeVisible (*list);
    // Must come after the list is made: setSize() calls resized() straight away, and that
    // dereferences list.
    setSize (menuPanelWidth, MainMenuHeader::height);
}

PluginEditor::MainMenuContent::~MainMenuContent() = default;

void PluginEditor::MainMenuContent::paint (juce::Graphics& g)
{
    g.fillAll (findColour (ThemeColours::toolbarBackground));
}

void PluginEditor::MainMenuContent::resized()
{
    list->setBounds (getLocalBounds());
}

//==============================================================================
PluginEditor::MainMenuContent::MainMenuList::MainMenuList (MainMenuContent& owner)
    : juce::ListBox ({}, nullptr), content (owner)
{
    // Set once constructed: the list may ask its model for rows at once.
    setModel (this);
    setColoursFromTheme();
    setWantsKeyboardFocus (false);
    // A menu font 16 high gives rows of 40. The font is read only here, so a later change to
    // menuFont does not alter the row height.
    setRowHeight (juce::jmax (1, juce::roundToInt (owner.editor.menuFont.getHeight() * 2.5f)));
    getViewport()->setSingleStepSizes (20, getRowHeight());
    // The true includes nested children: the rows are components of their own and would otherwise
    // receive the mouse events without the tracker hearing of them.
    addMouseListener (&hoverTracker, true);
}

PluginEditor::MainMenuContent::MainMenuList::~MainMenuList()
{
    // hoverTracker is a member and is destroyed before the ListBox base, which must not be left
    // with a pointer to it.
    removeMouseListener (&hoverTracker);
}

void PluginEditor::MainMenuContent::MainMenuList::setColoursFromTheme()
{
    // setColour() stores the value on the list itself, where it overrides the look. A theme change
    // therefore does not reach these colours until lookAndFeelChanged() copies them again.
    setColour (juce::ListBox::backgroundColourId, findColour (ThemeColours::toolbarBackground));
    setColour (juce::ListBox::outlineColourId, findColour (ThemeColours::toolbarBackground));
    setColour (juce::ListBox::textColourId, findColour (ThemeColours::toolbarText));
}

void PluginEditor::MainMenuContent::MainMenuList::lookAndFeelChanged()
{
    juce::ListBox::lookAndFeelChanged();
    setColoursFromTheme();
}

void PluginEditor::MainMenuContent::MainMenuList::paint (juce::Graphics&)
{
    if (! refreshedOnce)
    {
        // Set before updateContent(), so that a paint caused by the update does not start another
        // one.
        refreshedOnce = true;
        updateContent();
    }
}

void PluginEditor::MainMenuContent::MainMenuList::colourChanged()
{
    // Only a fully solid background may be declared opaque; with a translucent one JUCE has to
    // paint what lies behind the list first.
    const auto opaque = findColour (juce::ListBox::backgroundColourId).getAlpha() == 255;
    setOpaque (opaque);
    getViewport()->setOpaque (opaque);
    repaint();
}

void PluginEditor::MainMenuContent::MainMenuList::clearHoveredRow()
{
    const auto old = hoveredRow;
    // Cleared before the repaint, because paintListBoxItem() compares each row with hoveredRow to
    // decide on the highlight.
    hoveredRow = -1;
    repaintRow (old);
}

void PluginEditor::MainMenuContent::MainMenuList::trackPointer (const juce::MouseEvent& e)
{
    // The slide hides the panel under a still pointer: the exit that follows
    // still finds the pointer inside the list's bounds.
    const auto pos = e.getEventRelativeTo (this).getPosition();
    const auto row = isShowing() && getLocalBounds().contains (pos) ? getRowContainingPosition (pos.x, pos.y) : -1;

    // Pointer moves within one row end here, so repaints happen only when the row changes. Below
    // the last row the result is -1, the same as outside the list.
    if (row == hoveredRow)
        return;

    const auto old = hoveredRow;
    hoveredRow = row;
    repaintRow (old);
    repaintRow (row);
}

//==============================================================================
int PluginEditor::MainMenuContent::MainMenuList::getNumRows()
{
    return (int) content.editor.getMainMenuItems().size();
}

void PluginEditor::MainMenuContent::MainMenuList::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                                    bool isSelected)
{
    content.editor.paintMainMenuRow (row, g, width, height, isSelected, row == hoveredRow);
}

void PluginEditor::MainMenuContent::MainMenuList::selectedRowsChanged (int selectedRow)
{
    // deselectAllRows() below calls this method again with -1, and that nested call ends here.
    if (selectedRow < 0 || selectedRow >= getNumRows())
        return;

    auto& editor = content.editor;
    if (auto* panel = editor.getMainMenuPanel())
        panel->showOrHide (false);
    // Without this, clicking the same row the next time would not change the selection, and its
    // action would not run.
    deselectAllRows();

    // The action may replace or delete components: it runs from the queue, and
    // only while the editor still exists.
    SafePointer<PluginEditor> self (&editor);
    juce::MessageManager::callAsync ([self, selectedRow]
    {
        if (auto* shown = self.getComponent())
        {
            const auto& items = shown->getMainMenuItems();
            // Checked again because the rows may have changed while the call was queued. A row
            // with an empty action is skipped, since calling an empty std::function throws.
            if (selectedRow < (int) items.size() && items[(size_t) selectedRow].action)
                items[(size_t) selectedRow].action();
        }
    });
}

juce::MouseCursor PluginEditor::MainMenuContent::MainMenuList::getMouseCursorForRow (int)
{
    return juce::MouseCursor::PointingHandCursor;
}

//==============================================================================
void PluginEditor::paintMainMenuRow (int row, juce::Graphics& g, int width, int height, bool isSelected,
                                     bool isMouseOver)
{
    auto textColour = findColour (ThemeColours::toolbarText);

    // Hover takes precedence over selection, so a row that is both gets the highlight.
    if (isMouseOver)
    {
        // As a pop-up menu's highlighted row: the theme's hover fill, or the
        // active text colour where that would hardly stand out from the panel.
        const auto highlight = contrast::fillStandingOut (findColour (ThemeColours::toolbarHover),
                                                          findColour (ThemeColours::toolbarBackground),
                                                          findColour (ThemeColours::toolbarActiveText));
        // Inset, so that a hovered first row stays apart from the header,
        // which may share the fill.
        constexpr int insetX = 4, insetY = 2;
        constexpr float corner = 5.0f;
        g.setColour (highlight);
        // A row of 250 x 40 gets a fill of 242 x 36 at (4, 2).
        g.fillRoundedRectangle (juce::Rectangle<int> (width, height).reduced (insetX, insetY).toFloat(), corner);
        // The ink is chosen against the highlight, as the normal text colour was picked for the
        // panel's background.
        textColour = contrast::legibleInk (highlight, textColour);
    }
    else if (isSelected)
    {
        // The same colour as the panel, so a selected row does not stand out during the moment
        // before it is deselected.
        g.fillAll (findColour (ThemeColours::toolbarBackground));
    }

    const auto& items = getMainMenuItems();
    // JUCE may ask for a row that no longer exists. Its background is still painted above; only
    // the text is left out.
    if (row < 0 || row >= (int) items.size())
        return;

    g.setFont (menuFont);
    g.setColour (textColour);
    // The text keeps 12 pixels free on both sides, 226 of 250; jmax keeps the size from going
    // negative in a very narrow list.
    g.drawText (items[(size_t) row].text, juce::Rectangle<int> (12, 0, juce::jmax (0, width - 24), juce::jmax (0, height)),
                juce::Justification::centredLeft, true);
}


} // namespace cmn
