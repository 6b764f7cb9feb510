// Before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

// JUCE's X connection is declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "look/DisplayTick.h"
#include "look/RepaintPacer.h"

#include "TestHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlibint.h>

#include <limits>

namespace
{
using cmn::DisplayTick;
using cmn::RepaintPacer;

/** A desktop window that counts its paints. */
struct CountingWindow : juce::Component
{
    CountingWindow()
    {
        setOpaque (true);
        setBounds (60, 60, 160, 90);
        addToDesktop (0);
    }

    ~CountingWindow() override { removeFromDesktop(); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkslategrey);
        ++paints;
    }

    int paints = 0;
};

/** A child that asks for its own repaints, as a control does. */
struct Lamp : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::orange); }
};

::Window windowOf (juce::Component& c)
{
    return (::Window) (juce::pointer_sized_uint) c.getPeer()->getNativeHandle();
}

/** Whether the painter has painted all it had and stopped ticking. */
bool painterRests()
{
    return DisplayTick::getNumClients() == 0;
}

/** Shows the window and waits until its first paint is on screen and done. */
::testing::AssertionResult shownAndPainted (CountingWindow& w)
{
    w.setVisible (true);
    if (! testhelpers::runMessageLoopUntil ([&] { return w.isShowing() && w.paints > 0; }, 3000))
        return ::testing::AssertionFailure() << "the window never painted";
    if (! testhelpers::runMessageLoopUntil ([] { return painterRests(); }))
        return ::testing::AssertionFailure() << "the painter kept ticking";
    return ::testing::AssertionSuccess();
}
} // namespace

// With JUCE's window timer slowed to its backstop, a repaint anywhere in a
// watched window (a child's included) wakes the painter on the display tick,
// which paints it and stops; an expose from the X server does the same. The
// display rate holds through a change of the global scale, or is held again
// when the painter next runs. A window shown later is watched from its first
// expose.
TEST (RepaintPacer, AWatchedWindowIsPaintedOnRequestAndTheSlowRateHolds)
{
    MUDHOWL_REQUIRE_DISPLAY();
    RepaintPacer::holdDisplayRate();
    ASSERT_TRUE (RepaintPacer::holdsDisplayRate());

    CountingWindow window;
    Lamp lamp;
    lamp.setBounds (10, 10, 20, 20);
    window.addAndMakeVisible (lamp);
    RepaintPacer::watch (window);
    RepaintPacer::watch (window);  // twice changes nothing
    ASSERT_TRUE (shownAndPainted (window));

    {
        SCOPED_TRACE ("a child's repaint");
        const auto before = window.paints;
        lamp.repaint();
        EXPECT_EQ (DisplayTick::getIntervalMs(), RepaintPacer::frameMs);
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return window.paints > before; }));
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([] { return painterRests(); }));
    }

    {
        SCOPED_TRACE ("an expose");
        const auto before = window.paints;
        auto* other = XOpenDisplay (nullptr);
        ASSERT_NE (other, nullptr);
        XEvent expose {};
        expose.xexpose.type = Expose;
        expose.xexpose.window = windowOf (window);
        expose.xexpose.width = 40;
        expose.xexpose.height = 30;
        XSendEvent (other, windowOf (window), False, ExposureMask, &expose);
        XCloseDisplay (other);
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return window.paints > before; }));
    }

    {
        SCOPED_TRACE ("a window that nobody watched, as JUCE makes its dialogs");
        CountingWindow dialog;
        ASSERT_TRUE (shownAndPainted (dialog));
        EXPECT_NE (dialog.getCachedComponentImage(), nullptr);
        const auto before = dialog.paints;
        dialog.repaint();
        EXPECT_EQ (DisplayTick::getIntervalMs(), RepaintPacer::frameMs);
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return dialog.paints > before; }));
    }

    {
        SCOPED_TRACE ("a new global scale");
        juce::Desktop::getInstance().setGlobalScaleFactor (1.25f);
        EXPECT_TRUE (RepaintPacer::holdsDisplayRate());
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        EXPECT_TRUE (RepaintPacer::holdsDisplayRate());
    }

    {
        SCOPED_TRACE ("a rate that is not a number, as some virtual displays give");
        auto& displays = const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays());
        displays.displays.getReference (0).verticalFrequencyHz = std::numeric_limits<double>::quiet_NaN();
        EXPECT_FALSE (RepaintPacer::holdsDisplayRate());
        lamp.repaint();
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([] { return RepaintPacer::holdsDisplayRate(); }));
    }
}

namespace
{
/** A desktop window filled with one colour, which the test changes. */
struct ColourWindow : CountingWindow
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (colour);
        ++paints;
    }

    juce::Colour colour { 0xff204060 };
};

/** What another client of the X server sees in the middle of the window. */
struct ServerView
{
    ServerView() : display (XOpenDisplay (nullptr)) {}
    ~ServerView()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool shows (::Window window, juce::Colour colour) const
    {
        auto* image = XGetImage (display, window, 80, 45, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        const auto pixel = XGetPixel (image, 0, 0);
        XDestroyImage (image);
        return (pixel & 0xffffff) == (colour.getARGB() & 0xffffff);
    }

    ::Display* display;
};
} // namespace

// What the painter draws must reach the X server in the same pass: a request
// left in Xlib's buffer waits until some unrelated call needs a reply, a tenth
// of a second or more later. So once the window has painted, nothing may be
// left unsent on the program's connection, and another client sees the new
// picture.
TEST (RepaintPacer, WhatItPaintsReachesTheServerInTheSamePass)
{
    MUDHOWL_REQUIRE_DISPLAY();
    RepaintPacer::holdDisplayRate();

    ColourWindow window;
    RepaintPacer::watch (window);
    ASSERT_TRUE (shownAndPainted (window));

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto unsentBytes = [display]
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        return display->bufptr - display->buffer;
    };

    ServerView server;
    ASSERT_NE (server.display, nullptr);
    const auto id = windowOf (window);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return server.shows (id, window.colour); }, 3000));

    const juce::Colour colours[] { juce::Colour (0xffc03020), juce::Colour (0xff30a050), juce::Colour (0xff2050d0) };
    for (const auto colour : colours)
    {
        SCOPED_TRACE (colour.toDisplayString (false).toStdString());
        const auto before = window.paints;
        window.colour = colour;
        window.repaint();
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return window.paints > before; }));
        EXPECT_EQ (unsentBytes(), 0) << "the picture waits in Xlib's buffer";
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return server.shows (id, colour); }, 1000));
    }
}
