#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    A round button with a vector shape: 1 "minimise" (a dash), 2 "maximise" (a
    plus; two overlapping squares while toggled on), 4 "close" (a cross); any
    other kind draws only its circle. The kind's name is the button's name and
    tooltip.
*/
class AppShapeButton : public juce::Button
{
public:
    enum Shape
    {
        minimise = 1,
        maximise = 2,
        close = 4
    };

    explicit AppShapeButton (int shape);

    /** Opacity of the shape, 0..1. */
    float shapeAlpha = 1.0f;

    const juce::Path& getNormalShape() const noexcept { return normalShape; }
    const juce::Path& getToggledShape() const noexcept { return toggledShape; }

protected:
    /** Back to the normal state at once, so a close button does not stay lit
        when its window comes back. */
    void clicked() override;
    using juce::Button::clicked;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    juce::Path normalShape;
    juce::Path toggledShape;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppShapeButton)
};

/** The close button of floating windows and in-editor dialogs. */
class DismissButton : public AppShapeButton
{
public:
    DismissButton() : AppShapeButton (close) {}
};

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
    void paint (juce::Graphics& g) override;
};

} // namespace cmn
