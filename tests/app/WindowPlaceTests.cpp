// Where the standalone window stays while only its size changes, on a real X
// server with a window manager (openbox) and without one:
// tests/app/run_window_manager_tests.sh (with "place") runs these on a display of each kind.
#include "TestHelpers.h"
#include "app/DesktopProbes.h"
#include "app/StandaloneWindowOnDesktop.h"
#include "editor/PluginEditor.h"
#include "editor/PluginToolbar.h"
#include "look/widgets/FullClientDialog.h"

#include <gtest/gtest.h>

#include <iterator>

using testhelpers::WindowAtScale;

namespace
{
juce::String desktopName()
{
    return testhelpers::windowManagerRuns() ? "openbox" : "no-window-manager";
}

juce::String percent (float scale)
{
    return juce::String (juce::roundToInt (scale * 100.0f));
}

/** The scale menu's item for a scale. */
int scaleItem (float scale)
{
    const auto& factors = cmn::PluginToolbar::scaleFactors;
    const auto* found = std::find_if (std::begin (factors), std::end (factors), [scale] (float f) { return juce::approximatelyEqual (f, scale); });
    return found != std::end (factors) ? (int) (found - std::begin (factors)) + 1 : 0;
}

/** Has another program put the window's top left at place (physical pixels),
    as a user's move would, and waits until the program has heard of it. */
testing::AssertionResult movedFromOutside (const WindowAtScale& w, juce::Point<int> place)
{
    testhelpers::moveFromOutside (w.id(), place);

    if (testhelpers::runMessageLoopUntil ([&] { return testhelpers::placeOnScreen (w.id()) == place && w.settled(); }, 5000))
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << "the window is at " << testhelpers::placeOnScreen (w.id()).value_or (juce::Point<int>()).toString()
                                       << ", not at " << place.toString();
}

/** The window's top left on the screen, physical pixels. */
juce::Point<int> placeOf (const WindowAtScale& w)
{
    return testhelpers::placeOnScreen (w.id()).value_or (juce::Point<int> (-1, -1));
}
} // namespace

// At a fractional scale a place kept in whole logical pixels comes back a
// pixel off once rounded to the screen again: 301 at 150 % is 200.67 units,
// kept as 201, and shown again at 301.5, rounded to 302. Every physical place
// in a row of six, in x and y, through what changes only the window's size.
TEST (WindowPlace, OnlyASizeChangeLeavesThePhysicalTopLeftWhereItWas)
{
    MUDHOWL_REQUIRE_DISPLAY();
    testhelpers::ScopedEnvironmentVariable noServer { "JACK_DEFAULT_SERVER",
                                                      "mudhowl_absent_" + juce::String (juce::Random().nextInt64()) };
    SCOPED_TRACE (desktopName());

    const struct
    {
        float scale, other;
    } scales[] = { { 1.25f, 1.5f }, { 1.5f, 1.25f } };

    for (const auto& s : scales)
    {
        SCOPED_TRACE (percent (s.scale) + " %");
        WindowAtScale w (s.scale);
        ASSERT_TRUE (testhelpers::shownAndSettled (w));
        auto* editor = dynamic_cast<cmn::PluginEditor*> (w.editor());
        ASSERT_NE (editor, nullptr);
        auto* toolbar = editor->getToolbar();
        ASSERT_NE (toolbar, nullptr);

        for (int at = 300; at <= 305; ++at)
        {
            const juce::Point<int> place (at, 605 - at);
            SCOPED_TRACE ("at " + place.toString());
            ASSERT_TRUE (movedFromOutside (w, place));
            const auto size = w.onScreen();

            ASSERT_NE (editor->showSettingsDialog(), nullptr);
            ASSERT_TRUE (testhelpers::settles (w));
            ASSERT_GT (w.onScreen().y, size.y) << "Settings grows the window";
            EXPECT_EQ (placeOf (w), place) << "with Settings open";

            cmn::closeAllDialogs (*editor);
            ASSERT_TRUE (testhelpers::settles (w));
            ASSERT_EQ (w.onScreen(), size);
            EXPECT_EQ (placeOf (w), place) << "with Settings closed";

            toolbar->scaleMenuFinished (scaleItem (s.other), s.scale);
            ASSERT_TRUE (testhelpers::settles (w));
            ASSERT_NE (w.onScreen(), size) << "at " << percent (s.other) << " %";
            EXPECT_EQ (placeOf (w), place) << "at " << percent (s.other) << " %";

            toolbar->scaleMenuFinished (scaleItem (s.scale), s.other);
            ASSERT_TRUE (testhelpers::settles (w));
            ASSERT_EQ (w.onScreen(), size);
            EXPECT_EQ (placeOf (w), place) << "back at " << percent (s.scale) << " %";
        }
    }
}

// Settings makes the window taller than the room below it: the program moves
// it up so that it fits, and back down when Settings closes, unless the user
// moved it meanwhile. The screenshots show the window before Settings, with
// it, and after it, at each scale the menu offers.
TEST (WindowPlace, AWindowMovedUpToFitGoesBackWhenItShrinksUnlessTheUserMovedIt)
{
    MUDHOWL_REQUIRE_DISPLAY();
    testhelpers::ScopedEnvironmentVariable noServer { "JACK_DEFAULT_SERVER",
                                                      "mudhowl_absent_" + juce::String (juce::Random().nextInt64()) };
    SCOPED_TRACE (desktopName());

    for (const auto scale : cmn::PluginToolbar::scaleFactors)
    {
        SCOPED_TRACE (percent (scale) + " %");
        WindowAtScale w (scale);
        ASSERT_TRUE (testhelpers::shownAndSettled (w));
        auto* editor = dynamic_cast<cmn::PluginEditor*> (w.editor());
        ASSERT_NE (editor, nullptr);

        for (const auto userMoves : { false, true })
        {
            SCOPED_TRACE (userMoves ? "the user moves it while Settings is open" : "left alone");

            // The frame's bottom edge 10 px above the work area's.
            const auto work = testhelpers::workAreaOnScreen();
            const auto frame = testhelpers::frameAround (w.id());
            const auto size = w.onScreen();
            const juce::Point<int> place (work.getX() + 301, work.getBottom() - 10 - frame.getBottom() - size.y);
            ASSERT_TRUE (movedFromOutside (w, place));
            const auto name = "window-place-" + desktopName() + "-" + percent (scale);

            if (! userMoves)
            {
                EXPECT_TRUE (testhelpers::painted (w));
                testhelpers::saveScreenshot (testhelpers::grabScreen(), name + "-before-settings");
            }

            ASSERT_NE (editor->showSettingsDialog(), nullptr);
            ASSERT_TRUE (testhelpers::settles (w));
            ASSERT_GT (w.onScreen().y, size.y + 10) << "Settings grows the window by more than the room below it";
            const auto fitted = placeOf (w);
            EXPECT_EQ (fitted, juce::Point<int> (place.x, work.getBottom() - frame.getBottom() - w.onScreen().y))
                << "moved up just far enough to fit, from " << place.toString();

            if (! userMoves)
            {
                EXPECT_TRUE (testhelpers::painted (w));
                testhelpers::saveScreenshot (testhelpers::grabScreen(), name + "-with-settings");
            }

            const auto usersPlace = fitted - juce::Point<int> (40, 20);

            if (userMoves)
            {
                ASSERT_TRUE (movedFromOutside (w, usersPlace));
            }

            cmn::closeAllDialogs (*editor);
            ASSERT_TRUE (testhelpers::settles (w));
            ASSERT_EQ (w.onScreen(), size);
            EXPECT_EQ (placeOf (w), userMoves ? usersPlace : place) << (userMoves ? "where the user put it" : "back where it was");

            if (! userMoves)
            {
                EXPECT_TRUE (testhelpers::painted (w));
                testhelpers::saveScreenshot (testhelpers::grabScreen(), name + "-after-settings");
            }
        }
    }
}

// JUCE lets go of a window's picture three seconds after its last paint and,
// at the next paint, places the window anew from its logical bounds: at 150 %
// a window at 301 went to 302, at 125 % one at 303 went to 302, with no change
// of size at all. A window left alone stays where it is when it paints again.
TEST (WindowPlace, AWindowLeftAloneStaysPutWhenItPaintsAgain)
{
    MUDHOWL_REQUIRE_DISPLAY();
    testhelpers::ScopedEnvironmentVariable noServer { "JACK_DEFAULT_SERVER",
                                                      "mudhowl_absent_" + juce::String (juce::Random().nextInt64()) };
    SCOPED_TRACE (desktopName());

    for (const auto scale : { 1.25f, 1.5f })
    {
        SCOPED_TRACE (percent (scale) + " %");
        WindowAtScale w (scale);
        ASSERT_TRUE (testhelpers::shownAndSettled (w));
        const juce::Point<int> place (303, 301);
        ASSERT_TRUE (movedFromOutside (w, place));
        ASSERT_TRUE (testhelpers::painted (w));

        // No event tells that JUCE let the picture go: it looks once a second.
        const auto restUntil = juce::Time::getMillisecondCounter() + 4500;
        testhelpers::runMessageLoopUntil ([&] { return juce::Time::getMillisecondCounter() >= restUntil; }, 6000);

        w.window->repaint();
        ASSERT_TRUE (testhelpers::painted (w));
        EXPECT_EQ (placeOf (w), place);
    }
}
