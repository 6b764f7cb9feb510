// The real application started under a window manager, on a machine that gives
// it a fifth of a processor and on one that lets it run freely:
// tests/app/run_window_manager_tests.sh starts a display of its own with
// openbox, and another with fluxbox, which frames windows without holding the
// screen's WM_Sn selection, for each suite.
#include "TestHelpers.h"
#include "app/DesktopProbes.h"
#include "app/SlowedApplication.h"
#include "app/StandaloneWindowOnDesktop.h"
#include "app/ViewablePlacesWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

namespace
{
/** The program's settings file: holding nothing but the view scale, which
    the program fills in with its defaults, or damaged, which the program
    tells in the window as it starts, after a copy of it is kept. */
void writeSettings (const juce::File& home, float scale, bool damaged)
{
    const auto folder = home.getChildFile (".config/Corvane");
    folder.createDirectory();
    folder.getChildFile ("Corvane-MudHowl_plugin.config")
        .replaceWithText (damaged ? juce::String ("<GlobalSettings view_scale=")
                                  : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<GlobalSettings view_scale=\"" + juce::String (scale)
                                        + "\"><RecentPaths/><Colours/><ActiveThemes/></GlobalSettings>\n");
}

/** How far the middle of a frame's outer area lies from the middle of area,
    each way, in pixels. */
juce::Point<double> offCentre (juce::Rectangle<int> outer, juce::Rectangle<int> area)
{
    const auto off = outer.toDouble().getCentre() - area.toDouble().getCentre();
    return { std::abs (off.x), std::abs (off.y) };
}
} // namespace

using testhelpers::ViewablePlacesWatch;

// The window manager first sees the window with its place and its size, and
// the place counts the window manager's frame, however long the start takes:
// the window is shown once, centred with its frame in the work area, and is
// never seen anywhere else first (the window manager's own place for a window
// it was given no place for is the work area's top left).
TEST (UnderWindowManagerOnASlowStart, TheWindowIsViewableOnlyAtItsCentredPlace)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ASSERT_TRUE (testhelpers::windowManagerRuns()) << "run through tests/app/run_window_manager_tests.sh, which starts a window manager";

    const juce::File application (MUDHOWL_APPLICATION);
    ASSERT_TRUE (application.existsAsFile()) << application.getFullPathName();

    // Past the settling, the window stays put this long while the start is
    // still held up, and again once it runs freely.
    constexpr int settledMs = 1500, freeMs = 500;

    // A held-up start runs freely but is stopped for 0.4 s, longer than the
    // question may take, each time it asks the window manager for a frame, as
    // a loaded machine held a start under a sanitizer up there. Before, under
    // fluxbox every such start placed the window with the estimated frame,
    // 6.5 and 13 px off the middle.
    const struct
    {
        const char* what;
        float scale;
        bool damaged, heldAtTheQuestion;
    } rows[] = {
        { "100 %", 1.0f, false, false },
        { "150 %", 1.5f, false, false },
        { "settings refused as damaged (100 %)", 1.0f, true, false },
        { "held up as it asks for the frame (100 %)", 1.0f, false, true },
    };

    // Before, every held-up start here showed the window elsewhere first.
    constexpr int startsEach = 3;

    for (const auto& row : rows)
    {
        for (int start = 1; start <= startsEach; ++start)
        {
            SCOPED_TRACE (juce::String (row.what) + ", start " + juce::String (start));

            // In the test process's own home folder, which goes with it.
            const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("slow_start", "");
            ASSERT_TRUE (home.createDirectory());
            writeSettings (home, row.scale, row.damaged);

            testhelpers::SlowedApplication app (application, home);
            ASSERT_GT (app.pid(), 0);
            const auto holdUp = [&app]
            {
                ::kill (app.pid(), SIGSTOP);
                std::this_thread::sleep_for (std::chrono::milliseconds (400));
                ::kill (app.pid(), SIGCONT);
            };

            testhelpers::ViewablePlacesWatch watch (app.pid(), row.heldAtTheQuestion ? std::function<void()> (holdUp) : nullptr);

            if (row.heldAtTheQuestion)
                app.runFreely();
            else
                app.start();

            // Shown, and at one place for settledMs, while still held up.
            const auto deadline = watch.now() + testhelpers::scaledMs (60000);
            auto sightings = watch.sightings();

            while (sightings.empty() || sightings.back().lastMs < watch.now() - 100
                   || sightings.back().lastMs - sightings.back().firstMs < settledMs)
            {
                ASSERT_LT (watch.now(), deadline) << "no window settled within a minute:"
                                                  << ViewablePlacesWatch::describe (sightings) << "\n" << app.output();
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
                sightings = watch.sightings();
            }

            app.runFreely();
            std::this_thread::sleep_for (std::chrono::milliseconds (freeMs));
            sightings = watch.sightings();

            const auto settled = sightings.back();
            const auto frame = testhelpers::frameExtents (settled.window);
            const auto work = testhelpers::workAreaOnScreen();

            if (start == 1)
                testhelpers::saveScreenshot (testhelpers::grabScreen(), "slow_start_" + juce::String (juce::roundToInt (row.scale * 100))
                                                                            + (row.damaged ? "_damaged" : "") + (row.heldAtTheQuestion ? "_held" : ""));

            EXPECT_EQ (app.quit (testhelpers::scaledMs (20000)), 0) << app.output();
            home.deleteRecursively();

            EXPECT_EQ (sightings.size(), 1u) << "viewable at more than its settled place:" << ViewablePlacesWatch::describe (sightings)
                                             << "\n(" << watch.windowsMade() << " windows made)";

            ASSERT_TRUE (frame.has_value()) << "the window manager names no frame";
            // At 100 % only an odd leftover puts the window off the middle, by
            // half a pixel; at 150 % its place in whole logical pixels also
            // rounds to the physical ones, by up to a pixel.
            const auto allowedOff = row.scale == 1.0f ? 0.5 : 1.0;
            const auto off = offCentre (frame->addedTo (settled.area), work);
            EXPECT_TRUE (off.x <= allowedOff && off.y <= allowedOff)
                << "settled at " << settled.area.toString() << " in a frame of " << frame->getLeft() << ", " << frame->getTop() << ", "
                << frame->getRight() << ", " << frame->getBottom() << ", " << off.x << " and " << off.y << " px off the middle of "
                << work.toString();
        }
    }
}

// Asking the window manager the frame of a new window holds a start up a
// quarter of a second at most, also where it does not answer and is handed a
// window made for the question to frame instead (fluxbox 1.3.5): no window
// made on the root and gone again before the application's window shows lived
// longer. The application runs freely: one its machine holds up keeps no
// promise of time. A loaded machine may hold the watch up instead, or the X
// server it waits on (a whole-suite run saw two windows of one start live
// 0.84 s, as every window does whose question is asked while the X server is
// stopped for 0.8 s), but so does the program's own grab of the X server, and
// a watch held to a fifth of a processor hears any window late: no held time
// is let off. A start in which the watch was held up is tried again, a few
// times at most, and the least held of them must keep the quarter second.
// With the held time let off, a grab of 0.4 s in the question passed every
// start, and a sleep of 0.4 s every start of a test held to a fifth of a
// processor.
TEST (UnderWindowManagerAtAStart, TheQuestionOfTheFrameHoldsTheStartUpAQuarterOfASecondAtMost)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ASSERT_TRUE (testhelpers::windowManagerRuns()) << "run through tests/app/run_window_manager_tests.sh, which starts a window manager";

    const juce::File application (MUDHOWL_APPLICATION);
    ASSERT_TRUE (application.existsAsFile()) << application.getFullPathName();

    // As look/WindowManager.h says. Before, under fluxbox the window of the
    // question lived 254 to 328 ms.
    constexpr double questionMs = 250.0;
    constexpr int triesEach = 4;

    // The windows made on the root and gone again before the window of one
    // start showed.
    const auto livesOfAStart = [&application] (std::vector<ViewablePlacesWatch::Life>& lives)
    {
        const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getNonexistentChildFile ("free_start", "");
        ASSERT_TRUE (home.createDirectory());

        testhelpers::SlowedApplication app (application, home);
        ASSERT_GT (app.pid(), 0);
        testhelpers::ViewablePlacesWatch watch (app.pid());
        app.runFreely();

        const auto deadline = watch.now() + testhelpers::scaledMs (60000);

        while (watch.sightings().empty())
        {
            ASSERT_LT (watch.now(), deadline) << "no window shown within a minute\n" << app.output();
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        lives = watch.livesOfWindowsGone();
        EXPECT_EQ (app.quit (testhelpers::scaledMs (20000)), 0) << app.output();
        home.deleteRecursively();

        ASSERT_FALSE (lives.empty()) << "no window came and went: the frame was not asked";
    };

    const auto heldMs = [] (const std::vector<ViewablePlacesWatch::Life>& lives)
    {
        double most = 0;

        for (const auto& life : lives)
            most = std::max (most, life.heldMs);

        return most;
    };

    for (int start = 1; start <= 3; ++start)
    {
        SCOPED_TRACE ("start " + juce::String (start));

        std::vector<ViewablePlacesWatch::Life> leastHeld;
        int tries = 0;

        do
        {
            std::vector<ViewablePlacesWatch::Life> lives;
            livesOfAStart (lives);

            if (HasFatalFailure())
                return;

            if (++tries == 1 || heldMs (lives) < heldMs (leastHeld))
                leastHeld = lives;
        } while (heldMs (leastHeld) > 0 && tries < triesEach);

        for (const auto& life : leastHeld)
            EXPECT_LE (life.ms, questionMs) << "a window made on the root lived " << life.ms << " ms, in the least held of " << tries
                                            << " tries, where the watch was held up " << life.heldMs << " ms of it";
    }
}
