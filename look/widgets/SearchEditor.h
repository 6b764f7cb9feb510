#pragma once

#include "constants/ThemeColourTable.h"
#include "look/widgets/SmallIconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    The search field of the preset search and the settings search: a text editor
    on a rounded background, an outline while it has the focus, a hint while it
    is empty and a clear button at its right end. Escape hands the focus back to
    the field's parent.

    Message thread only.
*/
class SearchEditor : public juce::TextEditor
{
public:
    SearchEditor();

    /** Colour id (a theme key) of the rounded background. */
    int backgroundColourId = ThemeColours::toolbarHover;

    /** Where the clear button and the hint sit. */
    struct Layout
    {
        static constexpr int clearButtonWidth = 30;  ///< px, at the right end, full height
        static constexpr int hintShiftX = 4;         ///< px, the hint's offset from the text's place
        static constexpr int hintShiftY = 2;         ///< px
    };

    SmallIconButton& getClearButton() noexcept { return clearButton; }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

private:
    SmallIconButton clearButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchEditor)
};

} // namespace cmn
