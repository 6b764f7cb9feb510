#pragma once

#include "editor/PluginEditor.h"

/**
    The product's editor: the framework shell with the product's panels and a
    350-pixel preset bar that is not centred. The product supplies a compact
    control panel, so its editor runs in compact view at a fixed size with the
    status bar hidden.

    Message thread only.
*/
class MudHowlEditor : public cmn::PluginEditor
{
public:
    using cmn::PluginEditor::PluginEditor;

    void paint (juce::Graphics& g) override;

    std::unique_ptr<cmn::PluginPanel> createOptionalPanel() override { return {}; }
    std::unique_ptr<cmn::PluginControlPanel> createControlPanel() override;
    std::unique_ptr<cmn::PluginControlPanel> createCompactControlPanel() override;
    int getPresetBarWidth (bool& centred) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MudHowlEditor)
};
