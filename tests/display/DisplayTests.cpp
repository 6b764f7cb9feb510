#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// The suite's X server must carry the window-manager atoms JUCE looks up, or
// the first window on the desktop ends the test process with BadAtom.
TEST (Display, AWindowOnTheDesktopShowsAndCloses)
{
    MUDHOWL_REQUIRE_DISPLAY();

    juce::DocumentWindow window ("probe", juce::Colours::black, juce::DocumentWindow::closeButton);
    window.setUsingNativeTitleBar (true);
    window.setSize (120, 80);
    window.setVisible (true);

    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return window.isOnDesktop() && window.isShowing(); }));

    // A bare component on the desktop is the case that used to die.
    juce::Component bare;
    bare.setSize (40, 40);
    bare.addToDesktop (0);
    bare.setVisible (true);
    testhelpers::runMessageLoopUntil ([] { return false; }, 100);
    EXPECT_TRUE (bare.isOnDesktop());
}
