#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace cmn
{

/**
    A label that shows a number and changes it when the user drags vertically
    over it, or types it in its editor.

    In digit mode the pointer picks a digit: the whole part counts as one, each
    decimal as its own, up to the sixth (faint zeros show decimals not yet
    shown). Dragging changes the value in steps of the picked place, 0.7 steps
    per pixel, up to raise it; with shift held, in steps ten times finer. In
    whole-number mode the whole number changes in steps of 1.

    While dragging the pointer is hidden and unbounded; on release it comes
    back where the drag began. A click without dragging opens the editor.

    The label's text value is what the control writes, so a label whose text
    value refers to a shared value changes that value.

    Message thread only.
*/
class DraggableNumber : public juce::Label,
                        private juce::Label::Listener
{
public:
    enum Mode
    {
        digitMode = 0,
        wholeNumberMode = 1
    };

    /** Pixels of vertical drag per step, inverted: dragging up raises. */
    static constexpr float stepsPerPixel = -0.7f;
    /** Decimal places the digit picker reaches. */
    static constexpr int maxDecimals = 6;

    explicit DraggableNumber (int mode);
    ~DraggableNumber() override;

    /** Limits, formats and shows v; with notify, also reports it through the
        label's listeners and, when it changed, onValueChange. */
    void setValue (bool notify, double v);

    /** The text of v with the given number of decimals (-1: eight), digit mode
        cut so that it never grows longer than the decimals make it. */
    juce::String formatValue (int decimals, double v) const;

    /** The digit group under x: 0 the whole part, k the k-th decimal, -1 none.
        bounds, when given, receives the box of that group. */
    std::int16_t getDigitAt (float x, juce::Rectangle<float>* bounds = nullptr) const;

    int getMode() const noexcept { return mode; }
    std::int16_t getActiveDigit() const noexcept { return activeDigit; }
    std::int16_t getHoveredDigit() const noexcept { return hoveredDigit; }
    juce::Rectangle<float> getHoveredBounds() const noexcept { return hoveredBounds; }

    //==============================================================================
    double minimum = 0.0;
    double maximum = 0.0;
    bool hasMinimum = false;
    bool hasMaximum = false;

    /** Called with the new value after a notifying change. */
    std::function<void (float)> onValueChange = [] (float) {};
    /** Called when a digit-mode drag begins and when the editor opens. */
    std::function<void()> dragStart = [] {};
    /** Called at every mouse-up and when the editor closes. */
    std::function<void()> dragEnd = [] {};
    /** True when the user starts to work the control; its focus state when a
        gesture ends. */
    std::function<void (bool)> onInteraction = [] (bool) {};

    //==============================================================================
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void colourChanged() override;

private:
    using juce::Label::editorShown;
    void labelTextChanged (juce::Label*) override {}
    void editorShown (juce::Label*, juce::TextEditor& editor) override;
    void editorHidden (juce::Label*, juce::TextEditor& editor) override;

    void cacheColours();
    void setHoveredDigit (std::int16_t digit, juce::Rectangle<float> bounds);
    juce::GlyphArrangement layoutText (const juce::String& text) const;


    std::int16_t activeDigit = 0;
    std::int16_t hoveredDigit = -1;
    double startValue = 0.0;
    juce::Rectangle<float> hoveredBounds;
    double lastValue = 0.0;
    int mode = digitMode;
    juce::Colour highlightColour;
    juce::Colour textColour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DraggableNumber)
};

} // namespace cmn
