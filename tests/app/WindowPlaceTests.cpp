// Where the standalone window stays while only its size changes, on a real X
// server with a window manager (openbox) and without one:
// tests/app/run_window_manager_tests.sh (with "place") runs these on a display of each kind.
#include "TestHelpers.h"
#include "app/DesktopProbes.h"
#include "app/StandaloneWindowOnDesktop.h"
#include "editor/PluginEditor.h"
#include "editor/PluginToolbar.h"
#include "look/WindowManager.h"
#include "look/widgets/FullClientDialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <memory>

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

/** JACK's clients look for a server that nobody runs, for the life of the
    object: the window's audio holder then opens no JACK device. */
struct NoJackServer
{
    testhelpers::ScopedEnvironmentVariable name { "JACK_DEFAULT_SERVER", "mudhowl_absent_" + juce::String (juce::Random().nextInt64()) };
};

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

/** Has another program put the window's top left at place (physical pixels)
    and waits until the X server has it there, running no message loop
    meanwhile, so that the program has not heard of the move yet: as a user's
    move just before a key press that the program reads first. */
testing::AssertionResult movedUnheard (const WindowAtScale& w, juce::Point<int> place)
{
    testhelpers::moveFromOutside (w.id(), place);
    const auto end = juce::Time::getMillisecondCounter() + 5000;

    while (testhelpers::placeOnScreen (w.id()) != place)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return testing::AssertionFailure() << "the window is at " << testhelpers::placeOnScreen (w.id()).value_or (juce::Point<int>()).toString()
                                               << ", not at " << place.toString();
        juce::Thread::sleep (2);
    }

    return testing::AssertionSuccess();
}

/** Has JUCE take its display for one that the desktop shows at factor
    times its pixels, as a desktop asks for on a dense screen, for the life of
    the object: the display's scale and its areas as JUCE gives them for such a
    display. One display. */
class ScopedDisplayScale
{
public:
    explicit ScopedDisplayScale (double factor)
        : list (const_cast<juce::Displays&> (juce::Desktop::getInstance().getDisplays()).displays), saved (list)
    {
        const auto global = (double) juce::Desktop::getInstance().getGlobalScaleFactor();

        for (auto& d : list)
        {
            const auto physical = [&] (juce::Rectangle<int> area) { return (area.toDouble() * d.scale).toNearestInt().toDouble(); };
            const auto total = physical (d.totalArea), user = physical (d.userArea);
            d.scale = global * factor;
            d.totalArea = (total / d.scale).toNearestInt();
            d.userArea = (user / d.scale).toNearestInt();
        }
    }

    ~ScopedDisplayScale() { list = saved; }

private:
    juce::Array<juce::Displays::Display>& list;
    const juce::Array<juce::Displays::Display> saved;
};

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
    const NoJackServer noServer;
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

// Settings makes the window taller, and moves it only as far as its new size
// needs: each edge of the window manager's frame may lie as far past the work
// area's edge as it did before, and no further; the top-left corner wins
// where the window does not fit at all. A window whose bottom had room moves
// up until it fits; one already partly off the screen is not pulled in: its
// far edge stays where it was, and a growth in height alone never moves it
// sideways. When Settings closes, the window goes back exactly where it was,
// unless the user moved it meanwhile: then it stays where the user put it.
// The screenshots show the window before Settings, with it, and after it, for
// each place at each scale the menu offers.
TEST (WindowPlace, AWindowMovedUpToFitGoesBackWhenItShrinksUnlessTheUserMovedIt)
{
    MUDHOWL_REQUIRE_DISPLAY();
    const NoJackServer noServer;
    SCOPED_TRACE (desktopName());

    enum class Start
    {
        bottomAboveWorkArea,  // the frame's bottom edge 10 px above the work area's
        pastTheRight,         // the frame's left edge at x 1700, most of it off the screen
        pastTheBottom         // the frame's top edge at y 1000, its bottom off the screen
    };

    const struct
    {
        const char* name;
        Start start;
        juce::Point<int> usersMove;  // while Settings is open; none: left alone
        bool heard;                  // whether the program hears of the move before Settings closes
    } cases[] = {
        { "", Start::bottomAboveWorkArea, {}, true },
        { "moved up and left by the user", Start::bottomAboveWorkArea, { -40, -20 }, true },
        { "moved sideways by the user just before Settings closes", Start::bottomAboveWorkArea, { -40, 0 }, false },
        { "past-right", Start::pastTheRight, {}, true },
        { "past-bottom", Start::pastTheBottom, {}, true },
    };

    for (const auto scale : cmn::PluginToolbar::scaleFactors)
    {
        SCOPED_TRACE (percent (scale) + " %");
        WindowAtScale w (scale);
        ASSERT_TRUE (testhelpers::shownAndSettled (w));
        auto* editor = dynamic_cast<cmn::PluginEditor*> (w.editor());
        ASSERT_NE (editor, nullptr);

        for (const auto& c : cases)
        {
            const auto userMoves = c.usersMove != juce::Point<int>();
            SCOPED_TRACE (*c.name != 0 ? c.name : "left alone");

            const auto work = testhelpers::workAreaOnScreen();
            const auto frame = testhelpers::frameAround (w.id());
            const auto size = w.onScreen();
            const auto place = [&]
            {
                switch (c.start)
                {
                    case Start::pastTheRight:  return juce::Point<int> (1700 + frame.getLeft(), work.getY() + 40 + frame.getTop());
                    case Start::pastTheBottom: return juce::Point<int> (work.getX() + 301 + frame.getLeft(), 1000 + frame.getTop());
                    case Start::bottomAboveWorkArea: break;
                }
                return juce::Point<int> (work.getX() + 301, work.getBottom() - 10 - frame.getBottom() - size.y);
            }();
            const auto outer = frame.addedTo (juce::Rectangle<int> (place.x, place.y, size.x, size.y));
            ASSERT_EQ (c.start == Start::pastTheRight, outer.getRight() > work.getRight());
            ASSERT_EQ (c.start == Start::pastTheBottom, outer.getBottom() > work.getBottom());
            ASSERT_TRUE (movedFromOutside (w, place));
            const auto name = "window-place-" + desktopName() + "-" + percent (scale) + (*c.name != 0 ? "-" + juce::String (c.name) : "");

            if (! userMoves)
            {
                EXPECT_TRUE (testhelpers::painted (w));
                testhelpers::saveScreenshot (testhelpers::grabScreen(), name + "-before-settings");
            }

            ASSERT_NE (editor->showSettingsDialog(), nullptr);
            ASSERT_TRUE (testhelpers::settles (w));
            const auto growth = w.onScreen().y - size.y;
            ASSERT_EQ (w.onScreen().x, size.x) << "Settings makes the window only taller";
            const auto fitted = placeOf (w);

            switch (c.start)
            {
                case Start::bottomAboveWorkArea:
                    ASSERT_GT (growth, 10) << "Settings grows the window by more than the room below it";
                    EXPECT_EQ (fitted, juce::Point<int> (place.x, work.getBottom() - frame.getBottom() - w.onScreen().y))
                        << "moved up just far enough to fit, from " << place.toString();
                    break;
                case Start::pastTheRight:
                    ASSERT_LE (place.y + size.y + growth + frame.getBottom(), work.getBottom()) << "Settings fits below the window";
                    EXPECT_EQ (fitted, place) << "left where it was: only its height grew";
                    break;
                case Start::pastTheBottom:
                    EXPECT_EQ (fitted, place - juce::Point<int> (0, growth))
                        << "moved up by its growth alone, its bottom edge where it was, from " << place.toString();
                    break;
            }

            if (! userMoves)
            {
                EXPECT_TRUE (testhelpers::painted (w));
                testhelpers::saveScreenshot (testhelpers::grabScreen(), name + "-with-settings");
            }

            const auto usersPlace = fitted + c.usersMove;

            if (userMoves)
            {
                ASSERT_TRUE (c.heard ? movedFromOutside (w, usersPlace) : movedUnheard (w, usersPlace));
            }

            cmn::closeAllDialogs (*editor);
            ASSERT_TRUE (testhelpers::settles (w));
            ASSERT_EQ (w.onScreen(), size);
            EXPECT_EQ (placeOf (w), userMoves ? usersPlace : place)
                << (userMoves ? "where the user put it" : "back where it was");

            if (! userMoves)
            {
                EXPECT_TRUE (testhelpers::painted (w));
                testhelpers::saveScreenshot (testhelpers::grabScreen(), name + "-after-settings");
            }
        }
    }
}

// A new scale changes only the window's size, and the window keeps its place
// as with Settings: shrunk, it stays where it is; grown, it moves only as far
// as its growth needs, so that an edge the user put past the work area stays
// where it was; and back at the first scale it is exactly where it was,
// whichever way it went first, unless the user moved it in between: then it
// changes size from where the user put it. Each row puts the window with one
// edge of its frame past the work area at the first scale; at a smaller scale
// the whole window may fit on the screen, which must not count once it grows
// again.
TEST (WindowPlace, AScaleRoundTripBringsTheWindowBackWhereItWasUnlessTheUserMovedIt)
{
    MUDHOWL_REQUIRE_DISPLAY();
    const NoJackServer noServer;
    SCOPED_TRACE (desktopName());

    enum class Edge
    {
        right,
        bottom
    };

    const struct
    {
        float scale, via;
        Edge edge;
        juce::Point<int> place;      // the window's top left at scale, physical pixels
        juce::Point<int> usersMove;  // at via; none: left alone
    } rows[] = {
        { 0.75f, 1.0f, Edge::right, { 1320, 300 }, {} },
        { 0.75f, 1.0f, Edge::bottom, { 400, 1000 }, {} },
        { 0.75f, 1.0f, Edge::right, { 1320, 300 }, { 60, -20 } },
        { 1.0f, 0.75f, Edge::right, { 1120, 300 }, {} },
        { 1.0f, 0.75f, Edge::bottom, { 400, 1000 }, {} },
        { 1.0f, 0.75f, Edge::right, { 1120, 300 }, { 300, 20 } },
        { 1.0f, 1.5f, Edge::bottom, { 400, 1000 }, {} },
        { 1.25f, 1.0f, Edge::right, { 920, 300 }, {} },
        { 1.25f, 1.5f, Edge::right, { 920, 301 }, {} },
        { 1.5f, 1.0f, Edge::right, { 720, 300 }, {} },
        { 1.5f, 1.0f, Edge::bottom, { 301, 1000 }, {} },
    };

    std::unique_ptr<WindowAtScale> w;

    for (const auto& row : rows)
    {
        const auto userMoves = row.usersMove != juce::Point<int>();
        SCOPED_TRACE (percent (row.scale) + " % via " + percent (row.via) + " %, " + (row.edge == Edge::right ? "right" : "bottom")
                      + " edge past the work area from " + row.place.toString() + (userMoves ? ", moved by the user" : ""));

        if (w == nullptr || ! juce::approximatelyEqual (juce::Desktop::getInstance().getGlobalScaleFactor(), row.scale))
        {
            w.reset();
            w = std::make_unique<WindowAtScale> (row.scale);
            ASSERT_TRUE (testhelpers::shownAndSettled (*w));
        }

        auto* editor = dynamic_cast<cmn::PluginEditor*> (w->editor());
        ASSERT_NE (editor, nullptr);
        auto* toolbar = editor->getToolbar();
        ASSERT_NE (toolbar, nullptr);

        const auto work = testhelpers::workAreaOnScreen();
        const auto frame = testhelpers::frameAround (w->id());
        // The window with its frame at place, at the size it has now.
        const auto outerAt = [&] (juce::Point<int> place) { return frame.addedTo (juce::Rectangle<int> (place.x, place.y, w->onScreen().x, w->onScreen().y)); };
        const auto screenshot = [&] (const juce::String& when)
        {
            if (userMoves)
                return;

            EXPECT_TRUE (testhelpers::painted (*w));
            testhelpers::saveScreenshot (testhelpers::grabScreen(), "window-place-" + desktopName() + "-" + percent (row.scale) + "-via-"
                                                                         + percent (row.via) + (row.edge == Edge::right ? "-past-right-" : "-past-bottom-") + when);
        };

        ASSERT_TRUE (movedFromOutside (*w, row.place));
        const auto size = w->onScreen();
        const auto pastTheWorkArea = [&] (juce::Point<int> place)
        {
            const auto outer = outerAt (place);
            return row.edge == Edge::right ? outer.getRight() > work.getRight() : outer.getBottom() > work.getBottom();
        };
        const auto fitsAcross = [&] (juce::Point<int> place)
        {
            const auto outer = outerAt (place);
            return row.edge == Edge::right ? outer.getBottom() <= work.getBottom() : outer.getRight() <= work.getRight();
        };
        ASSERT_TRUE (pastTheWorkArea (row.place));
        ASSERT_TRUE (fitsAcross (row.place));
        screenshot ("before");

        // How far the edge past the work area moves as the window grows from
        // one size to the other, to keep its place.
        const auto shiftFor = [&] (juce::Point<int> from, juce::Point<int> to)
        {
            return row.edge == Edge::right ? juce::Point<int> (to.x - from.x, 0) : juce::Point<int> (0, to.y - from.y);
        };

        toolbar->scaleMenuFinished (scaleItem (row.via), row.scale);
        ASSERT_TRUE (testhelpers::settles (*w));
        const auto sizeAtVia = w->onScreen();
        ASSERT_EQ (sizeAtVia.x > size.x, row.via > row.scale);

        const auto atVia = row.via > row.scale ? row.place - shiftFor (size, sizeAtVia) : row.place;
        ASSERT_TRUE (fitsAcross (atVia));
        EXPECT_EQ (placeOf (*w), atVia) << "at " << percent (row.via) << " %";
        screenshot ("via");

        auto back = row.place;

        if (userMoves)
        {
            const auto usersPlace = placeOf (*w) + row.usersMove;
            ASSERT_TRUE (pastTheWorkArea (usersPlace));
            ASSERT_TRUE (movedFromOutside (*w, usersPlace));
            back = row.via < row.scale ? usersPlace - shiftFor (sizeAtVia, size) : usersPlace;
        }

        toolbar->scaleMenuFinished (scaleItem (row.scale), row.via);
        ASSERT_TRUE (testhelpers::settles (*w));
        ASSERT_EQ (w->onScreen(), size);
        EXPECT_EQ (placeOf (*w), back) << "back at " << percent (row.scale) << " %";
        screenshot ("back");
    }
}

// At 75 % under openbox, about one growth in thirty pulled the window fully
// onto the screen and left it there: the window manager, told the new size
// before the program asked for it at the place it chose, grew the window
// where it stood and pushed it back onto the screen, and the program took
// the place it then heard of for the user's. Settings from y 1000 and a scale
// round trip from x 1320, as in the tables above, 75 times over: a race that
// one growth in thirty meets misses all 150 growths once in about 160 runs.
TEST (WindowPlace, EveryGrowthAtThreeQuartersMovesTheWindowOnlyAsFarAsItNeeds)
{
    MUDHOWL_REQUIRE_DISPLAY();
    const NoJackServer noServer;
    SCOPED_TRACE (desktopName());

    // The sanitizer builds, many times slower on a window manager's round
    // trips, look at the code's races in fewer rounds.
    const int repetitions = juce::jmax (10, 75 / testhelpers::scaledMs (1));
    WindowAtScale w (0.75f);
    ASSERT_TRUE (testhelpers::shownAndSettled (w));
    auto* editor = dynamic_cast<cmn::PluginEditor*> (w.editor());
    ASSERT_NE (editor, nullptr);
    auto* toolbar = editor->getToolbar();
    ASSERT_NE (toolbar, nullptr);

    const auto work = testhelpers::workAreaOnScreen();
    const auto frame = testhelpers::frameAround (w.id());
    const auto size = w.onScreen();
    const juce::Point<int> pastTheBottom (work.getX() + 301 + frame.getLeft(), 1000 + frame.getTop());
    const juce::Point<int> pastTheRight (1320, 300);
    ASSERT_GT (pastTheBottom.y + size.y + frame.getBottom(), work.getBottom());
    ASSERT_GT (pastTheRight.x + size.x + frame.getRight(), work.getRight());

    int checked = 0;
    juce::StringArray wrong;
    const auto expectPlace = [&] (juce::Point<int> expected, const juce::String& what)
    {
        ++checked;
        if (const auto place = placeOf (w); place != expected)
            wrong.add (what + ": " + place.toString() + ", not " + expected.toString());
    };

    for (int i = 0; i < repetitions; ++i)
    {
        const auto round = "round " + juce::String (i + 1);

        ASSERT_TRUE (movedFromOutside (w, pastTheBottom));
        ASSERT_NE (editor->showSettingsDialog(), nullptr);
        ASSERT_TRUE (testhelpers::settles (w));
        expectPlace (pastTheBottom - juce::Point<int> (0, w.onScreen().y - size.y), round + ", with Settings");
        cmn::closeAllDialogs (*editor);
        ASSERT_TRUE (testhelpers::settles (w));
        expectPlace (pastTheBottom, round + ", Settings closed");

        ASSERT_TRUE (movedFromOutside (w, pastTheRight));
        toolbar->scaleMenuFinished (scaleItem (1.0f), 0.75f);
        ASSERT_TRUE (testhelpers::settles (w));
        expectPlace (pastTheRight - juce::Point<int> (w.onScreen().x - size.x, 0), round + ", at 100 %");
        toolbar->scaleMenuFinished (scaleItem (0.75f), 1.0f);
        ASSERT_TRUE (testhelpers::settles (w));
        ASSERT_EQ (w.onScreen(), size);
        expectPlace (pastTheRight, round + ", back at 75 %");
    }

    EXPECT_TRUE (wrong.isEmpty()) << wrong.size() << " of " << checked << " places wrong:\n" << wrong.joinIntoString ("\n");
}

// Where the desktop shows a display at 1.5 or 2 times its pixels, JUCE keeps
// a window's place in units of that many pixels, taken to the nearest unit
// from the bounds it reads at each configure event. The program reads the
// place on the screen the same way, so that a window at an odd physical place
// is not taken for one the user moved: 303 at twice is 151.5 units, which
// JUCE takes as 152, and cut toward zero was 151. A window moved up to fit
// Settings then goes back when Settings closes, to the unit JUCE has its
// place in.
TEST (WindowPlace, OnADenseDisplayTheProgramReadsThePlaceAsJuceDoes)
{
    MUDHOWL_REQUIRE_DISPLAY();
    const NoJackServer noServer;
    SCOPED_TRACE (desktopName());
    ASSERT_EQ (juce::Desktop::getInstance().getDisplays().displays.size(), 1);

    for (const auto factor : { 1.5, 2.0 })
    {
        SCOPED_TRACE ("the display at " + juce::String (factor) + " times");
        const ScopedDisplayScale dense (factor);
        WindowAtScale w (1.0f);
        ASSERT_TRUE (testhelpers::shownAndSettled (w));
        auto* peer = w.window->getPeer();
        ASSERT_NE (peer, nullptr);
        auto* editor = dynamic_cast<cmn::PluginEditor*> (w.editor());
        ASSERT_NE (editor, nullptr);

        const auto work = testhelpers::workAreaOnScreen();
        const auto frame = testhelpers::frameAround (w.id());
        const auto size = w.onScreen();
        const auto& displays = juce::Desktop::getInstance().getDisplays();

        for (int at = 101; at <= 104; ++at)
        {
            // The bottom 11 to 14 pixels above the work area's: Settings moves it up.
            const juce::Point<int> place (work.getX() + at, work.getBottom() - frame.getBottom() - size.y - (at - 90));
            SCOPED_TRACE ("at " + place.toString());
            testhelpers::moveFromOutside (w.id(), place);

            // JUCE's own reading of the bounds on the screen.
            const auto jucesPlace = displays.physicalToLogical (juce::Rectangle<int> (place.x, place.y, size.x, size.y)).getPosition();
            ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return placeOf (w) == place && peer->getBounds().getPosition() == jucesPlace; }, 5000))
                << "JUCE has the window at " << peer->getBounds().toString();
            EXPECT_EQ (cmn::WindowManager::getPlaceOnScreen (*peer), std::optional<juce::Point<int>> (jucesPlace));

            ASSERT_NE (editor->showSettingsDialog(), nullptr);
            ASSERT_TRUE (testhelpers::settles (w));
            ASSERT_LT (placeOf (w).y, place.y - 1) << "Settings moves the window up to fit";
            cmn::closeAllDialogs (*editor);
            ASSERT_TRUE (testhelpers::settles (w));
            ASSERT_EQ (w.onScreen(), size);
            const auto back = placeOf (w);
            EXPECT_LE (std::abs (back.x - place.x), 1) << back.toString();
            EXPECT_LE (std::abs (back.y - place.y), 1) << back.toString();
        }
    }
}

// JUCE lets go of a window's picture once it finds it unused for three
// seconds and, at the next paint, places the window anew from its logical
// bounds: at 150 % a window at 301 went to 302, at 125 % one at 303 went to
// 302, with no change of size at all. A window left alone stays where it is
// when it paints again: after a rest, and after the message thread was held
// up for longer than that, as on a slow or loaded machine, where JUCE's look
// at the picture comes first once the thread runs again.
TEST (WindowPlace, AWindowLeftAloneStaysPutWhenItPaintsAgain)
{
    MUDHOWL_REQUIRE_DISPLAY();
    const NoJackServer noServer;
    SCOPED_TRACE (desktopName());

    const struct
    {
        const char* name;
        bool heldUp;  // the message thread held up, else the message loop running
    } rests[] = { { "a rest", false }, { "the message thread held up", true } };

    for (const auto scale : { 1.25f, 1.5f })
    {
        SCOPED_TRACE (percent (scale) + " %");
        WindowAtScale w (scale);
        ASSERT_TRUE (testhelpers::shownAndSettled (w));
        const juce::Point<int> place (303, 301);

        for (const auto& rest : rests)
        {
            SCOPED_TRACE (rest.name);
            ASSERT_TRUE (movedFromOutside (w, place));
            ASSERT_TRUE (testhelpers::painted (w));

            // No event tells that JUCE let the picture go: it looks once a
            // display frame, or once a second where the rate is held.
            if (rest.heldUp)
            {
                // JUCE's look, due meanwhile, is the first thing the thread
                // does when it runs again, with nothing to paint yet.
                juce::Thread::sleep (3500);
                testhelpers::handlePostedMessages();
            }
            else
            {
                const auto restUntil = juce::Time::getMillisecondCounter() + 4500;
                testhelpers::runMessageLoopUntil ([&] { return juce::Time::getMillisecondCounter() >= restUntil; }, 6000);
            }

            w.window->repaint();
            ASSERT_TRUE (testhelpers::painted (w));
            EXPECT_EQ (placeOf (w), place);
        }
    }
}
