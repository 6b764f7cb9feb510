// Before the X headers, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

// JUCE's X connection and its lock are declared only with the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "look/FrameBackdrops.h"

#include "TestHelpers.h"

#include <vector>

namespace
{
/** The children of window, bottom first. Under JUCE's X lock. */
std::vector<::Window> childrenOf (::Display* display, ::Window window)
{
    ::Window rootWindow = None, parent = None, * children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, window, &rootWindow, &parent, &children, &count) == 0)
        return {};

    std::vector<::Window> found (children, children + count);

    if (children != nullptr)
        XFree (children);

    return found;
}
} // namespace

// A frame made here the way a window manager makes one: a window behind the
// client at its place and size, in the frame's own colour, and the client
// above it. Where the backdrop lands decides whether the frame's colour can
// show as the frame grows before the client: inside the window behind, it
// grows with that window; beside the client, it only follows the client.
TEST (FrameBackdrops, TheBackdropLiesInsideTheWindowTheFrameKeepsBehindTheClient)
{
    MUDHOWL_REQUIRE_DISPLAY();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    ASSERT_NE (display, nullptr);

    const struct
    {
        const char* what;
        bool frameShown, behindMapped, behindAtTheClientsSize, inside;
        bool behindMappedBeforeTheNextSize = false;
    } cases[] = {
        { "a frame that is shown", true, true, true, true },
        { "a frame not shown yet, as the program asks for the first size", false, true, true, true },
        { "a lowest window of another size", true, true, false, false },
        { "a lowest window not mapped", true, false, true, false },
        { "a lowest window mapped only after the first size was asked for", true, false, true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::XWindowSystemUtilities::ScopedXLock lock;
        const auto root = DefaultRootWindow (display);
        const auto white = WhitePixel (display, DefaultScreen (display));
        const auto frame = XCreateSimpleWindow (display, root, 100, 100, 400, 300, 0, 0, white);
        const auto behind = XCreateSimpleWindow (display, frame, 1, 20, c.behindAtTheClientsSize ? 200 : 150, 100, 0, 0, white);
        const auto client = XCreateSimpleWindow (display, frame, 1, 20, 200, 100, 0, 0, BlackPixel (display, DefaultScreen (display)));
        XMapWindow (display, client);

        if (c.behindMapped)
            XMapWindow (display, behind);

        if (c.frameShown)
            XMapWindow (display, frame);

        XSync (display, False);

        cmn::FrameBackdrops backdrops (nullptr);
        backdrops.setBackground (client, 0x123456);
        backdrops.prepareForSize (client, { 300, 200 });
        XSync (display, False);

        // The window manager finishes the frame; the program asks for another size.
        if (c.behindMappedBeforeTheNextSize)
        {
            XMapWindow (display, behind);
            XSync (display, False);
            backdrops.prepareForSize (client, { 320, 220 });
            XSync (display, False);
        }

        const auto inBehind = childrenOf (display, behind);
        const auto inFrame = childrenOf (display, frame);
        EXPECT_EQ (inBehind.size(), c.inside ? 1u : 0u);
        EXPECT_EQ (inFrame.size(), c.inside ? 2u : 3u) << "the frame holds the window behind, the client and, beside it, the backdrop";

        XDestroyWindow (display, frame);
        XSync (display, False);
    }
}
