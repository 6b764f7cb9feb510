#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace cmn
{

/**
    The tooltip window of a component (its area) that looks for tips only
    while the mouse moves over the area.

    JUCE's tooltip window asks the mouse which component it is over eight times
    a second, and as a global mouse listener keeps JUCE's desktop timer polling
    the mouse ten times a second, for as long as it exists: for a window that
    nobody touches, that was most of what woke it. This one hears the mouse
    through the area and its components instead; it looks for tips from the
    moment the mouse enters, moves, clicks or leaves until the mouse has been
    still for longer than a tip takes to appear, and then rests, a shown tip
    staying. Clicks and wheel moves dismiss a tip as they do in JUCE's. A tip
    shown by hand (displayTip) shows either way.

    Message thread only.
*/
class RestingTooltipWindow : public juce::TooltipWindow
{
public:
    RestingTooltipWindow (juce::Component& area, int millisecondsBeforeTipAppears);
    ~RestingTooltipWindow() override;

    /** Whether it looks for tips now. */
    bool isLooking() const;

    /** How often it looks, as JUCE's does. */
    static constexpr int lookPeriodMs = 123;

private:
    void wake();

    struct Presence : juce::MouseListener
    {
        explicit Presence (RestingTooltipWindow& w) : window (w) {}
        void mouseEnter (const juce::MouseEvent&) override { window.wake(); }
        void mouseMove (const juce::MouseEvent&) override { window.wake(); }
        void mouseExit (const juce::MouseEvent&) override { window.wake(); }
        void mouseDrag (const juce::MouseEvent&) override { window.wake(); }
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
        RestingTooltipWindow& window;
    };

    /** Ends the looking once the mouse has been still long enough. */
    struct Settle : juce::Timer
    {
        explicit Settle (RestingTooltipWindow& w) : window (w) {}
        void timerCallback() override;
        RestingTooltipWindow& window;
    };

    juce::Component& area;
    const int settleMs;
    Presence presence { *this };
    Settle settle { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RestingTooltipWindow)
};

} // namespace cmn
