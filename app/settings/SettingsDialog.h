#pragma once

#include "app/settings/ISettingsDialogPanel.h"
#include "app/settings/PropertiesSearchPanel.h"
#include "look/CvLook.h"
#include "look/widgets/MainToolbarButton.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{

class IEditorContext;

/** A tab of the settings dialog: an icon glyph and a name, filled while the
    pointer is over it or it is the selected tab. */
class SettingsToolbarButton : public juce::TextButton
{
public:
    SettingsToolbarButton (const juce::String& icon, const juce::String& text);
    ~SettingsToolbarButton() override;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    /** The fill behind a hovered or selected tab: inset from the edges, and its corners. */
    static constexpr int hoverInsetX = 2;       ///< px
    static constexpr int hoverInsetY = 4;       ///< px
    static constexpr float hoverCorner = 5.0f;  ///< px

private:
    juce::String icon;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsToolbarButton)
};

/**
    The editor's settings window, shown inside an in-editor dialog: a 40 px
    bar with a search toggle and one tab per page, and the selected page below.

    Its one page, "Audio", edits the audio devices when the application owns
    them (the adapter has a device manager) and otherwise the latency and tail
    length that a host asks for. The search toggle lays a search over all the
    pages' rows; closing the search builds the pages again, so that they show
    the present values.

    The global settings file is saved when the dialog goes.

    Message thread only.
*/
class SettingsDialog : public juce::Component
{
public:
    static constexpr int width = 690;
    static constexpr int height = 500;
    static constexpr int tabRadioGroup = 0x4EBD1DE1;

    /** The header's buttons, in pixels: the search toggle at the left, then the
        tabs sharing the width that the search button and the dialog's dismiss
        button leave. */
    static constexpr int buttonTop = 1;
    static constexpr int buttonHeight = 38;     ///< also the search button's width
    static constexpr int searchButtonX = 4;
    static constexpr int firstTabX = 44;
    static constexpr int tabsSideSpace = 96;    ///< the search button's column and the dismiss button's

    /** processor is the editor's, for the page that edits what a host asks
        of it (its latency); the rest comes through the editor's face. */
    SettingsDialog (IEditorContext& editor, juce::AudioProcessor& processor);
    ~SettingsDialog() override;

    /** Builds the pages, their tabs and the search panel again. */
    void reloadPanels();

    /** Shows the page of that tab. */
    void selectTab (int index);

    MainToolbarButton& getSearchButton() noexcept { return searchButton; }
    PropertiesSearchPanel* getSearchPanel() const noexcept { return searchPanel.get(); }
    IEditorContext& getEditor() const noexcept { return editor; }
    const juce::OwnedArray<ISettingsDialogPanel>& getPanels() const noexcept { return panels; }
    const juce::OwnedArray<SettingsToolbarButton>& getTabButtons() const noexcept { return tabButtons; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void searchToggled();

    std::shared_ptr<CvLook> look;
    juce::AudioProcessor& processor;
    IEditorContext& editor;
    MainToolbarButton searchButton;
    std::unique_ptr<PropertiesSearchPanel> searchPanel;
    int currentTab = 0;
    juce::OwnedArray<ISettingsDialogPanel> panels;
    juce::OwnedArray<SettingsToolbarButton> tabButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsDialog)
};

} // namespace cmn
