#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/** A text button whose text is one glyph of the icon font, drawn at iconSize. */
class SmallIconButton : public juce::TextButton
{
public:
    /** Glyph height in pixels. */
    int iconSize = 12;

    /** The glyph's colour in the button's present state. */
    juce::Colour getGlyphColour();

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

} // namespace cmn
