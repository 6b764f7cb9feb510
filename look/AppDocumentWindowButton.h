#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    A round title-bar close button with a cross: a disc in the theme's toolbar
    hover colour, brighter under the mouse, and the symbol in the button text
    colour. The shared look hands one out for the button kind -1.
*/
class AppDocumentWindowButton : public juce::Button
{
public:
    AppDocumentWindowButton();
    ~AppDocumentWindowButton() override;

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The symbol drawn while the toggle state is off, and while on (when the
        latter holds any line or curve). Unit-sized; scaled to the button. */
    juce::Path normalShape, toggledShape;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppDocumentWindowButton)
};

} // namespace cmn
