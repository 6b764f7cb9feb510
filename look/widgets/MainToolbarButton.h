#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    The icon button of the editor's bars: a text button whose text is one
    glyph of the icon font, drawn centred over a rounded hover and toggle
    background, in the toolbar's theme colours.

    Without a tooltip of its own, an undo button's tooltip is "Undo" and a redo
    button's "Redo".

    Disabled, it ends the pressed flash of a click as hiding it would: JUCE ends
    that flash only in a paint of the button enabled, and an undo or redo
    button whose click empties its history would keep the flash's 100 ms timer
    running for as long as it stays disabled.

    Message thread only.
*/
class MainToolbarButton : public juce::TextButton
{
public:
    MainToolbarButton();
    ~MainToolbarButton() override;

    /** Choose the default tooltip. */
    bool isUndoButton = false;
    bool isRedoButton = false;

    /** Glyph height as a share of the button height / 2.7. */
    float glyphScale = 1.0f;

    juce::String getTooltip() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void enablementChanged() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainToolbarButton)
};

} // namespace cmn
