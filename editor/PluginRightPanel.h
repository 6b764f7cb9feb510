#pragma once

#include "look/widgets/ButtonFlashWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{

class PluginEditor;

/**
    A plain panel at the editor's right edge under the toolbar, with a small
    close button in its top-right corner that hides it. The editor makes it
    hidden; while it is hidden it takes no width from the editor's layout.

    Message thread only.
*/
class PluginRightPanel : public juce::Component
{
public:
    /** Embedded icon of the close button. */
    static constexpr int closeIconId = 64012;

    /** The panel's size until the editor lays it out, and the close button's place. */
    struct Layout
    {
        static constexpr int initialWidth = 250;     ///< px, the width the editor keeps for the panel
        static constexpr int initialHeight = 250;    ///< px
        static constexpr int closeButtonSide = 26;   ///< px
        static constexpr int closeButtonMargin = 2;  ///< px, from the panel's top and right edges
        static constexpr int closeEdgeIndent = 7;    ///< px, between the button's edge and its icon
    };

    explicit PluginRightPanel (PluginEditor& editor);
    ~PluginRightPanel() override;

    juce::DrawableButton& getCloseButton() noexcept { return *closeButton; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

private:
    void makeCloseButton();

    PluginEditor& editor;
    std::unique_ptr<juce::DrawableButton> closeButton;
    ButtonFlashWatch flashWatch { *this };  // the close button hides the panel with its click

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginRightPanel)
};

} // namespace cmn
