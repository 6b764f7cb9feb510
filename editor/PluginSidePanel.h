#pragma once

#include "look/widgets/AppShapeButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cmn
{

/**
    A panel that slides in over its parent from the left or right edge, with a
    title bar (a title, or a component of the owner's) holding a close button,
    and a content component below.

    While it is open a half-black veil covers the rest of the parent; a click on
    the veil, the close button or Escape (without modifiers) slides the panel
    out, and so does a drag that starts outside the panel, enters it and is
    released after half the panel's width towards its edge.

    Message thread only.
*/
class PluginSidePanel : public juce::Component,
                        public juce::ComponentListener,
                        public juce::ChangeListener
{
public:
    /** Length of a slide in or out. */
    static constexpr int slideMs = 250;

    /** The close button's place in the title bar. */
    struct Layout
    {
        static constexpr int closeBoxSide = 30;      ///< px, the square the close button sits in
        static constexpr int closeButtonMargin = 2;  ///< px, between that square and the button
        static constexpr int closeInsetMax = 4;      ///< px, the square is centred in the bar, but no further from its corner
    };

    /** The veil over the parent while the panel is open; a click on it closes
        the panel. A child of the panel's parent, not of the panel. */
    class DismissComponent : public juce::Component,
                             public juce::ComponentListener
    {
    public:
        explicit DismissComponent (PluginSidePanel& owner);
        ~DismissComponent() override;

        /** Covers the whole parent when force is set or the panel overlaps the
            parent; otherwise shrinks to nothing. */
        void updateBounds (bool force);

        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics& g) override;
        void componentMovedOrResized (juce::Component&, bool, bool) override { updateBounds (false); }

    private:
        PluginSidePanel& panel;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DismissComponent)
    };

    PluginSidePanel (juce::StringRef title, int width, bool onLeft, juce::Component* content, bool ownsContent);
    ~PluginSidePanel() override;

    /** Slides the panel in (true) or out (false); nothing without a parent. */
    void showOrHide (bool show);

    /** True from a slide in until the next slide out begins. */
    bool isPanelShowing() const noexcept { return isShowing; }

    /** True while a drag from outside into the panel moves it. */
    bool isDraggingToClose() const noexcept { return draggingToClose; }

    /** Installs a new content component (deleting an owned former one). */
    void setContent (juce::Component* content, bool owned);
    juce::Component* getContent() const noexcept { return content.get(); }

    /** Installs a title-bar component in place of the title label; its height
        becomes the title bar's. */
    void setTitleBarComponent (juce::Component* titleBar, bool keepCloseButton, bool owned);
    juce::Component* getTitleBarComponent() const noexcept { return titleBarComponent.get(); }

    /** Makes a fresh veil (true) or deletes it (false). */
    void setDismissComponentEnabled (bool enabled);
    DismissComponent* getDismissComponent() const noexcept { return dismissComponent.get(); }

    juce::Button& getCloseButton() noexcept { return closeButton; }

    /** Width of the shadow strip on the inner edge. */
    void setShadowWidth (int width);

    /** The bounds the panel takes in a parent of that size, shown or hidden. */
    juce::Rectangle<int> getBoundsInParent (juce::Rectangle<int> parentArea, bool shown) const;

    /** Called whenever the panel moves, and when a slide ends (with the shown state). */
    std::function<void()> onPanelMove;
    std::function<void (bool)> onPanelShowHide;

    //==============================================================================
    void visibilityChanged() override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void moved() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    juce::Component* parent = nullptr;
    juce::OptionalScopedPointer<juce::Component> content;
    juce::OptionalScopedPointer<juce::Component> titleBarComponent;
    juce::Label titleLabel;
    DismissButton closeButton;

    const bool isOnLeft;
    bool isShowing = false;
    const int panelWidth;
    int shadowWidth = 15;
    int titleBarHeight = 30;
    bool showCloseButton = true;
    bool veilEnabled = true;
    std::unique_ptr<DismissComponent> dismissComponent;

    juce::Rectangle<int> dragStartBounds;
    bool draggingToClose = false;
    int amountMoved = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSidePanel)
};

} // namespace cmn
