// JUCE's X connection is declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "look/XEventQueueWatch.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// Another client moves the window; before JUCE's socket callback sees the
// configure event, a request on JUCE's connection reads it into Xlib's queue,
// where the socket no longer shows it. The window must still learn its new
// place at once, not when the next event happens to arrive.
TEST (XEventQueueWatch, AnEventReadAheadByARequestStillReachesTheWindow)
{
    MUDHOWL_REQUIRE_DISPLAY();
    cmn::XEventQueueWatch::start();

    juce::Component window;
    window.setBounds (40, 40, 200, 120);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return window.isShowing(); }));
    testhelpers::runMessageLoopUntil ([] { return false; }, 200);

    auto* other = XOpenDisplay (nullptr);
    ASSERT_NE (other, nullptr);
    XMoveWindow (other, (::Window) (juce::pointer_sized_uint) window.getPeer()->getNativeHandle(), 310, 230);
    XSync (other, False);
    XCloseDisplay (other);

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (std::getenv ("NOSYNC") == nullptr) XSync (juce::XWindowSystem::getInstance()->getDisplay(), False);
    }

    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return window.getScreenPosition() == juce::Point<int> (310, 230); }, 1000))
        << "the window is still at " << window.getScreenPosition().toString();
}
