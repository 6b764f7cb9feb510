#include "app/StndlPluginClientWnd.h"
#include "app/StndlPluginFrameWnd.h"

#include "TestHelpers.h"
#include "presets/UIState.h"

#include <gtest/gtest.h>

using cmn::StndlPluginFrameWnd;
using Area = StndlPluginFrameWnd::DisplayArea;

namespace
{
// Two side-by-side 1920 x 1080 displays, each with a 40 px panel at the bottom.
const Area leftDisplay { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 } };
const Area rightDisplay { { 1920, 0, 1920, 1080 }, { 1920, 0, 1920, 1040 } };
const std::vector<Area> twoDisplays { leftDisplay, rightDisplay };
} // namespace

TEST (StndlPluginFrameWnd, PlacementKeepsTheWindowOnTheDisplayItOverlapsMost)
{
    const struct
    {
        const char* what;
        std::optional<juce::Point<int>> stored;
        int width, height;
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
        EXPECT_EQ (StndlPluginFrameWnd::chooseTopLeft (c.stored, c.width, c.height, twoDisplays, leftDisplay), c.expected);
    }
}

// On Linux the window manager draws the title bar whatever "native_window"
// holds; with no editor to resize, it also pins the window's size.
TEST (StndlPluginFrameWnd, UsesTheWindowManagersTitleBarAndPinsAWindowWithoutEditor)
{
    MUDHOWL_REQUIRE_DISPLAY();

    StndlPluginFrameWnd window ("Corvane-MudHowl", juce::Colour (0x00000000), nullptr, nullptr);
    window.placeAndShow();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return window.isShowing(); }));

    EXPECT_TRUE (window.usesNativeTitleBar());
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    EXPECT_TRUE (window.isOpaque());
    EXPECT_EQ (window.getCloseButton(), nullptr) << "no JUCE buttons over the content";
    EXPECT_EQ (window.getBorderThickness(), juce::BorderSize<int>());

    EXPECT_TRUE (window.isSizeFixed());
    EXPECT_EQ (window.getDesktopWindowStyleFlags(), StndlPluginFrameWnd::nativeStyleFlags & ~juce::ComponentPeer::windowIsResizable);
    ASSERT_NE (window.getPeer(), nullptr);
    EXPECT_EQ (window.getPeer()->getStyleFlags() & ~juce::ComponentPeer::windowIsSemiTransparent,
               window.getDesktopWindowStyleFlags());

    ASSERT_NE (window.getClient(), nullptr);
    EXPECT_EQ (window.getClient()->getEditor(), nullptr);
    EXPECT_EQ (window.getWidth(), cvb::UIState::defaultWidth);
    EXPECT_EQ (window.getHeight(), cvb::UIState::defaultHeight);

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (window.getBounds().getCentre().x, display->userArea.getCentre().x);
}
