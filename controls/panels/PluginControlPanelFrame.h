#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{

class PluginControlPanel;
class IEditorContext;

/**
    An optional window-like frame around one control panel inside the editor: a
    20-px header with a grip and a "Collapse" / "Expand" button, a soft shadow,
    and a collapsed state that shrinks the frame to an emblem tile, keeping its
    right edge. The state lives in the view state (StateKeys::frameCollapsed), so it survives
    closing the editor and, with the processor's state, a restart.

    The frame's chrome is a fixed dark strip with white text whatever the theme,
    so the header reads the same over any panel picture.

    The frame does not own the panel (the editor does). Message thread only.
*/
class PluginControlPanelFrame : public juce::Component
{
public:
    /** The header's toggle: label and icon of the state it leads to. */
    class CollapseButton : public juce::TextButton
    {
    public:
        explicit CollapseButton (PluginControlPanelFrame& owner);
        ~CollapseButton() override;

        const juce::StringArray labels { "Expand", "Collapse" };
        PluginControlPanelFrame& frame;
        bool collapsed = false;
        std::unique_ptr<juce::Drawable> collapseIcon;
        std::unique_ptr<juce::Drawable> expandIcon;

        /** The label shown now ("Collapse" while expanded). */
        const juce::String& currentLabel() const { return labels[collapsed ? 0 : 1]; }

        /** Text and icon alpha for the button's state. */
        static float opacityFor (bool highlighted, bool down) noexcept;

        /** Pixels between the button's edges and its label and icon. */
        static constexpr int contentInset = 4;

        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    static constexpr juce::uint32 headerColour = 0xff2c353e;
    static constexpr juce::uint32 tileColour = 0xff17212b;

    static constexpr int shadowMargin = 4;  ///< px right of and below the frame, where its shadow falls
    static constexpr int gripInset = 4;     ///< px around the grip icon in the header's left square
    static constexpr int logoMargin = 10;   ///< px around the logo on the collapsed tile

    PluginControlPanelFrame (IEditorContext& editor, PluginControlPanel& panel);
    ~PluginControlPanelFrame() override;

    virtual int getCollapsedWidth() { return 120; }
    virtual int getCollapsedHeight() { return 100; }

    /** Collapses or expands, records the state and resizes keeping the right edge. */
    void setCollapsed (bool shouldBeCollapsed);
    bool isCollapsed() const noexcept { return collapsed; }

    CollapseButton& getCollapseButton() noexcept { return *collapseButton; }

    /** Widest button label in the bold face at height 14, rounded up. */
    int getLabelWidth() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Point<int> screenCentre() const;

    IEditorContext& editor;
    PluginControlPanel& controlPanel;
    juce::DropShadow shadow { juce::Colours::black.withAlpha ((juce::uint8) 0x66), 19, { 2, 2 } };
    std::unique_ptr<CollapseButton> collapseButton;
    const int headerHeight = 20;
    bool collapsed = false;
    juce::Point<int> dragAnchor;
    std::unique_ptr<juce::Drawable> gripIcon;
    juce::Image logoImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginControlPanelFrame)
};

} // namespace cmn
