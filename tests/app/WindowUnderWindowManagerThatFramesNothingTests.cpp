// The window under a window manager that puts no frame window around it and
// holds no WM_Sn selection (as dwm): the test's own connection redirects the
// root window's requests and does little else. Nothing else can be mapped on
// the display meanwhile: tests/app/run_window_manager_tests.sh runs this on a
// bare display of its own.
#include "TestHelpers.h"
#include "app/DesktopProbes.h"
#include "look/WindowManager.h"
#include "look/XWindowQueries.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
struct CloseDisplay
{
    void operator() (Display* display) const { XCloseDisplay (display); }
};

/** Whether window lies above other among the root window's children. */
bool stackedAbove (Display* display, Window window, Window other)
{
    Window root = 0, parent = 0, * children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return false;

    // XQueryTree lists the children from the bottom of the stack up.
    int windowAt = -1, otherAt = -1;

    for (unsigned int i = 0; i < count; ++i)
    {
        if (children[i] == window)
            windowAt = (int) i;
        if (children[i] == other)
            otherAt = (int) i;
    }

    if (children != nullptr)
        XFree (children);

    return otherAt >= 0 && windowAt > otherAt;
}

Window focusOf (Display* display)
{
    Window focus = 0;
    int revertTo = 0;
    XGetInputFocus (display, &focus, &revertTo);
    return focus;
}

bool viewable (Display* display, Window window)
{
    XWindowAttributes attributes {};
    return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

/** Answers what reached a window manager on display, which redirects the
    root window's requests: shows each window asked for where it lies, in no
    frame, and takes every size and place asked for. */
void manageWithoutFrames (Display* display)
{
    while (XPending (display) > 0)
    {
        XEvent event {};
        XNextEvent (display, &event);

        if (event.type == MapRequest)
            XMapWindow (display, event.xmaprequest.window);
        else if (event.type == ConfigureRequest)
        {
            const auto& asked = event.xconfigurerequest;
            XWindowChanges changes {};
            changes.x = asked.x;
            changes.y = asked.y;
            changes.width = asked.width;
            changes.height = asked.height;
            changes.border_width = asked.border_width;
            changes.sibling = asked.above;
            changes.stack_mode = asked.detail;
            XConfigureWindow (display, asked.window, (unsigned int) asked.value_mask, &changes);
        }
    }

    XFlush (display);
}

/** The test's own connection to a display on which no window manager runs
    yet: the tests make it one. */
class UnderWindowManagerThatFramesNothing : public testing::Test
{
protected:
    void SetUp() override
    {
        MUDHOWL_REQUIRE_DISPLAY();
        ASSERT_NE (own, nullptr);

        XWindowAttributes rootAttributes {};
        ASSERT_NE (XGetWindowAttributes (display, root, &rootAttributes), 0);
        ASSERT_EQ (rootAttributes.all_event_masks & SubstructureRedirectMask, 0L) << "a window manager runs on the display";
    }

    /** The test's connection as the window manager: the root window's
        requests come to it, and its own are not redirected. */
    void takeTheRootsRequests()
    {
        XSelectInput (display, root, SubstructureRedirectMask);
        XSync (display, False);
    }

    const std::unique_ptr<Display, CloseDisplay> own { XOpenDisplay (nullptr) };
    Display* const display = own.get();
    const Window root = display != nullptr ? DefaultRootWindow (display) : 0;
};
} // namespace

// Without a window manager a second start raises the window and gives it the
// focus itself; a window manager that runs keeps both to itself, also one
// that frames nothing, which the window's parent and the screen's selection
// do not show.
TEST_F (UnderWindowManagerThatFramesNothing, ASecondStartLeavesRaisingAndTheFocusToIt)
{
    juce::DocumentWindow window ("raised", juce::Colours::black, 0, true);
    window.setBounds (100, 100, 300, 200);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto id = (Window) cmn::windowOf (*peer);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return viewable (display, id); }, 5000));

    // Another program's window, which each row puts over it with the focus.
    const auto cover = XCreateSimpleWindow (display, root, 50, 50, 500, 400, 0, 0, 0);
    XMapWindow (display, cover);

    const struct
    {
        const char* what;
        bool windowManagerRuns;
    } rows[] = {
        { "without a window manager the window raises itself and takes the focus", false },
        { "a window manager that frames nothing keeps raising and the focus to itself", true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        if (row.windowManagerRuns)
            takeTheRootsRequests();

        XRaiseWindow (display, cover);
        XSetInputFocus (display, cover, RevertToParent, CurrentTime);
        XSync (display, False);
        ASSERT_TRUE (stackedAbove (display, cover, id));
        ASSERT_EQ (focusOf (display), cover);

        cmn::WindowManager::raiseWithoutWindowManager (*peer);
        testhelpers::answerEverySentRequest (cmn::jucesDisplay());
        const auto top = row.windowManagerRuns ? cover : id;
        const auto below = row.windowManagerRuns ? id : cover;
        EXPECT_TRUE (stackedAbove (display, top, below)) << "the other window is on top";
        EXPECT_EQ (focusOf (display), top) << "the other window has the focus";
    }
}

// A window manager that shows the window at the root counts as framing it only
// as far as it names a frame on it (_NET_FRAME_EXTENTS), as one that draws its
// borders without a frame window of its own does; without a name, the window
// has no frame, not the estimate for a window manager that does not answer.
// The screen's WM_Sn selection, which such a window manager need not hold,
// decides nothing.
TEST_F (UnderWindowManagerThatFramesNothing, AWindowItShowsAtTheRootCountsTheFrameNamedOnIt)
{
    takeTheRootsRequests();

    juce::DocumentWindow window ("unframed", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar (true);
    window.setBounds (100, 100, 300, 200);
    window.setVisible (true);
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto id = (Window) cmn::windowOf (*peer);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { manageWithoutFrames (display); return viewable (display, id); }, 5000));

    const struct
    {
        const char* what;
        std::vector<long> named;  // left, right, top, bottom
        juce::BorderSize<int> counted;
    } rows[] = {
        { "a window manager that names no frame frames nothing", {}, {} },
        { "the frame a window manager names on the window counts", { 3, 5, 24, 2 }, { 24, 3, 2, 5 } },
    };

    const auto extents = XInternAtom (display, "_NET_FRAME_EXTENTS", False);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);

        if (row.named.empty())
            XDeleteProperty (display, id, extents);
        else
            XChangeProperty (display, id, extents, XA_CARDINAL, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (row.named.data()), (int) row.named.size());

        XSync (display, False);
        juce::BorderSize<int> frame;
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&]
        {
            manageWithoutFrames (display);
            frame = cmn::WindowManager::getFrameSize (window);
            return frame == row.counted;
        }, 2000)) << "counted a frame of " << frame.getLeft() << ", " << frame.getTop() << ", " << frame.getRight() << ", "
                  << frame.getBottom();
    }
}
