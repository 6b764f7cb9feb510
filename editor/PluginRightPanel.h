#pragma once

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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginRightPanel)
};

} // namespace cmn
