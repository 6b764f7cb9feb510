#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    Ends the pressed flash of the buttons inside a component (a tool window, a
    menu's row of buttons) once the component is hidden or leaves the window
    that showed it.

    A JUCE button clicked before it was drawn pressed (a quick click, a key)
    shows the press for a moment: it runs a 100 ms timer until it has been
    painted again, or until it is hidden itself. A button whose window or menu
    closes with the click goes out of sight with its parent instead, is painted
    only when shown again, and its timer woke the program ten times a second
    until then. The watch tells each such button that it went out of sight,
    which ends its flash (and its timer on the next tick) as hiding it would.

    Message thread only.
*/
class ButtonFlashWatch : private juce::ComponentListener
{
public:
    /** Watches the component for as long as the watch lives. */
    explicit ButtonFlashWatch (juce::Component& watched);
    ~ButtonFlashWatch() override;

    /** Ends the flash of every button inside the component that is not showing
        now. */
    static void endFlashesOutOfSight (juce::Component& parent);

private:
    void componentVisibilityChanged (juce::Component& c) override;
    void componentParentHierarchyChanged (juce::Component& c) override;

    juce::Component& watched;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ButtonFlashWatch)
};

} // namespace cmn
