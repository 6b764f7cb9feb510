#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

class PluginEditor;

/**
    Base of the panels that show a product's controls. The editor shell needs of
    it only what it asks while building and laying out its compact view: the
    controls are made once before the panel is shown, the panel says whether the
    status bar stays visible beside it and how far below the top of its area it
    sits. The panel keeps its own size; the editor centres it.

    Message thread only.
*/
class PluginControlPanel : public juce::Component
{
public:
    explicit PluginControlPanel (PluginEditor& owner) : editor (owner) {}

    /** Builds the panel's controls; called once, before the panel is shown. */
    virtual void createParameterControls() = 0;

    /** Whether the editor shows its status bar while this is its compact panel. */
    virtual bool isStatusBarVisible() { return true; }

    /** Pixels between the top of the editor's free area and the panel. */
    virtual int getTopMargin() { return 0; }

protected:
    PluginEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginControlPanel)
};

} // namespace cmn
