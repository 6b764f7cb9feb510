/*
 * Checks where the standalone window is placed, how it is styled without an editor, and that it
 * returns to its editor's size after a resize from outside. The placement cases are plain
 * arithmetic on two made-up displays and open no window. The other two tests show a real window
 * and run the message loop until the expected state is reached, since the window system answers
 * later than the call.
 */
#include "app/StndlPluginClientWnd.h"
#include "app/StndlPluginFrameWnd.h"
#include "app/StndlPluginHolder.h"

#include "TestHelpers.h"
#include "presets/UIState.h"
#include "processor/plugin/PluginProcessor.h"
#include "processor/SettingsFile.h"

#include <gtest/gtest.h>

using cmn::StndlPluginFrameWnd;
using Area = StndlPluginFrameWnd::DisplayArea;

namespace
{
// Two side-by-side 1920 x 1080 displays, each with a 40 px panel at the bottom.
const Area leftDisplay { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 } };
// Begins at x = 1920, where the left display ends, so a window can lie across both without a gap.
const Area rightDisplay { { 1920, 0, 1920, 1080 }, { 1920, 0, 1920, 1040 } };
const std::vector<Area> twoDisplays { leftDisplay, rightDisplay };
} // namespace

TEST (StndlPluginFrameWnd, PlacementKeepsTheWindowOnTheDisplayItOverlapsMost)
{
    // With nothing stored, half the window's size is taken from the centre (960, 520) of the user
    // area: 960 - 512 = 448 and 520 - 400 = 120. A width of 1025 also halves to 512, so the odd
    // sizes give the same corner.
    const struct
    {
        const char* what;
        std::optional<juce::Point<int>> stored;
        int width, height;
        // A window 1024 wide at x = 1500 covers 420 px of the left display and 604 of the right,
        // so it moves to 1920. At x = 1000 it covers 920 of the left, and is pulled back to 1920 -
        // 1024 = 896. At x = 1408 it covers 512 of each. At y = 900 it moves up to 1040 - 800 =
        // 240.
        juce::Point<int> expected;
    } cases[] = {
        { "nothing stored: centred on the main display", std::nullopt, 1024, 800, { 448, 120 } },
        { "odd sizes: halves rounded toward zero", std::nullopt, 1025, 801, { 448, 120 } },
        { "inside a display: kept", juce::Point<int> (100, 50), 1024, 800, { 100, 50 } },
        { "mostly on the right display", juce::Point<int> (1500, 100), 1024, 800, { 1920, 100 } },
        { "mostly on the left display", juce::Point<int> (1000, 100), 1024, 800, { 896, 100 } },
        { "equal overlaps: the later display", juce::Point<int> (1408, 100), 1024, 800, { 1920, 100 } },
        { "on no display: the first one", juce::Point<int> (-5000, -5000), 1024, 800, { 0, 0 } },
        { "below the user area: moved up", juce::Point<int> (100, 900), 1024, 800, { 100, 240 } },
        { "wider than the display: its left edge", juce::Point<int> (300, 10), 2500, 800, { 0, 10 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The last argument is the main display, on which the cases with nothing stored are
        // centred.
        EXPECT_EQ (StndlPluginFrameWnd::chooseTopLeft (c.stored, c.width, c.height, twoDisplays, leftDisplay), c.expected);
    }
}

// On Linux the window manager draws the title bar whatever "native_window"
// holds; with no editor to resize, it also pins the window's size and offers
// no maximise button.
TEST (StndlPluginFrameWnd, UsesTheWindowManagersTitleBarAndPinsAWindowWithoutEditor)
{
    MUDHOWL_REQUIRE_DISPLAY();

    // No holder means no editor, and no settings means no stored place, so the default size and
    // the centred position are expected below.
    StndlPluginFrameWnd window ("Corvane-MudHowl", juce::Colour (0x00000000), nullptr, nullptr);
    window.placeAndShow();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return window.isShowing(); }));

    EXPECT_TRUE (window.usesNativeTitleBar());
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    // Holds although the background colour passed in has an alpha of 0.
    EXPECT_TRUE (window.isOpaque());
    EXPECT_EQ (window.getCloseButton(), nullptr) << "no JUCE buttons over the content";
    EXPECT_EQ (window.getBorderThickness(), juce::BorderSize<int>());

    EXPECT_TRUE (window.isSizeFixed());
    EXPECT_EQ (window.getDesktopWindowStyleFlags(),
               StndlPluginFrameWnd::nativeStyleFlags & ~(juce::ComponentPeer::windowIsResizable | juce::ComponentPeer::windowHasMaximiseButton));
    ASSERT_NE (window.getPeer(), nullptr);
    // The transparency flag is masked out, so the peer may carry it or not; the other flags must
    // be the ones the window asked for.
    EXPECT_EQ (window.getPeer()->getStyleFlags() & ~juce::ComponentPeer::windowIsSemiTransparent,
               window.getDesktopWindowStyleFlags());

    ASSERT_NE (window.getClient(), nullptr);
    EXPECT_EQ (window.getClient()->getEditor(), nullptr);
    EXPECT_EQ (window.getWidth(), cvb::UIState::defaultWidth);
    EXPECT_EQ (window.getHeight(), cvb::UIState::defaultHeight);

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    // Only the horizontal centre is compared; the height at which the window lies is not checked.
    EXPECT_EQ (window.getBounds().getCentre().x, display->userArea.getCentre().x);
}

// A resize from outside the program (a window manager, xdotool) that the editor
// does not follow leaves no empty band: the window returns to the editor's size.
TEST (StndlPluginFrameWnd, AResizeFromOutsideEndsAtTheEditorsSize)
{
    MUDHOWL_REQUIRE_DISPLAY();
    testhelpers::ScopedEnvironmentVariable noServer { "JACK_DEFAULT_SERVER",
                                                      "mudhowl_absent_" + juce::String (juce::Random().nextInt64()) };
    {
        // The window is declared after the holder it points to, so it is destroyed first, and both
        // are gone before the flag below is cleared.
        cmn::StndlPluginHolder holder (*cmn::getAppAdapter(), nullptr);
        StndlPluginFrameWnd window ("Corvane-MudHowl", juce::Colour (0xff000000), &holder, cmn::SettingsFile::getInstance());
        window.placeAndShow();
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return window.isShowing(); }));
        auto* client = window.getClient();
        ASSERT_NE (client, nullptr);
        auto* editor = client->getEditor();
        ASSERT_NE (editor, nullptr);

        auto matches = [&]
        {
            // The editor's bounds are converted to the client's coordinates, so a scale set as a
            // transform on the editor is counted.
            const auto shown = client->getLocalArea (editor, editor->getLocalBounds());
            return window.getWidth() == shown.getWidth() && window.getHeight() == shown.getHeight()
                && client->getBounds() == window.getLocalBounds();
        };
        // The sizes must agree before the first resize, or the waits below would prove nothing
        // about returning to them.
        ASSERT_TRUE (matches());

        const struct
        {
            const char* what;
            int dw, dh;
        } resizes[] = {
            { "taller", 0, 120 },
            { "wider and shorter", 200, -100 },
            { "much smaller", -400, -300 },
        };

        for (const auto& r : resizes)
        {
            SCOPED_TRACE (r.what);
            auto* peer = window.getPeer();
            ASSERT_NE (peer, nullptr);
            // Read anew for each case, after the window has returned to the editor's size, so the
            // changes do not add up.
            const auto before = peer->getBounds();
            // Goes to the peer directly and past the window component, whose own resizing code is
            // therefore not what makes the request.
            peer->setBounds (before.withSize (before.getWidth() + r.dw, before.getHeight() + r.dh), false);
            EXPECT_TRUE (testhelpers::runMessageLoopUntil (matches))
                << "window " << window.getBounds().toString() << ", editor " << editor->getBounds().toString();
        }
    }
    // This flag is global, so it is cleared for whatever runs later in the same process.
    cmn::isStandaloneApp = false;
}
