#pragma once

#include "editor/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    The main menu's title bar, 250 x 64: the logo, the maker and product name,
    and the version (with the plug-in format outside the standalone program),
    on the toolbar's accent colour.
*/
class PluginEditor::MainMenuHeader : public juce::Component
{
public:
    static constexpr int width = 250;
    static constexpr int height = 64;
    static constexpr int logoSize = 32;

    MainMenuHeader (PluginEditor& editor, juce::Image logo);
    ~MainMenuHeader() override;

    /** The first line: the maker and the product, "Corvane MudHowl". */
    juce::String getTitleLine() const;

    /** The second line: "Version 1.0.0", with ", " and the wrapper's name
        outside the standalone program. */
    juce::String getVersionLine() const;

    /** The logo resampled to its drawn size times the physical pixel scale. */
    const juce::Image& getLogoForScale (float physicalScale) const;

    void paint (juce::Graphics& g) override;
    void resized() override {}

private:
    PluginEditor& editor;
    juce::Image logo;
    mutable juce::Image scaledLogo;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainMenuHeader)
};

/** The main menu's body: the list of rows on the toolbar's background. */
class PluginEditor::MainMenuContent : public juce::Component
{
public:
    /**
        The list of main-menu rows and its own model: it lists the editor's
        rows, has the editor paint them and runs a clicked row's action. It
        tracks the row under the pointer and repaints a row when the pointer
        enters or leaves it, so that the editor can fill the hovered row.
    */
    class MainMenuList : public juce::ListBox,
                         private juce::ListBoxModel
    {
    public:
        explicit MainMenuList (MainMenuContent& owner);
        ~MainMenuList() override;

        /** The row under the pointer, or -1. */
        int getHoveredRow() const noexcept { return hoveredRow; }

        /** Forgets the row under the pointer: the menu closes with the
            pointer on a row, and the pointer is elsewhere when it opens again. */
        void clearHoveredRow();

        void lookAndFeelChanged() override;
        void paint (juce::Graphics&) override;
        void colourChanged() override;

    private:
        struct HoverTracker : juce::MouseListener
        {
            explicit HoverTracker (MainMenuList& l) : list (l) {}
            void mouseEnter (const juce::MouseEvent& e) override { list.trackPointer (e); }
            void mouseMove (const juce::MouseEvent& e) override { list.trackPointer (e); }
            void mouseDrag (const juce::MouseEvent& e) override { list.trackPointer (e); }
            void mouseExit (const juce::MouseEvent& e) override { list.trackPointer (e); }
            MainMenuList& list;
        };

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool isSelected) override;
        void selectedRowsChanged (int lastRowSelected) override;
        juce::MouseCursor getMouseCursorForRow (int row) override;

        void trackPointer (const juce::MouseEvent& e);
        void setColoursFromTheme();

        MainMenuContent& content;
        HoverTracker hoverTracker { *this };
        int hoveredRow = -1;
        bool refreshedOnce = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainMenuList)
    };

    explicit MainMenuContent (PluginEditor& editor);
    ~MainMenuContent() override;

    MainMenuList& getList() noexcept { return *list; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    PluginEditor& editor;
    std::unique_ptr<MainMenuList> list;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainMenuContent)
};

} // namespace cmn
