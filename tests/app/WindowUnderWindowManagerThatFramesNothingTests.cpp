// The window under a window manager that neither frames windows nor holds the
// screen's WM_Sn selection (as dwm): the test's own connection redirects the
// root window's requests and does nothing else. Nothing else can be mapped on
// the display meanwhile: tests/app/run_window_manager_tests.sh runs this on a
// bare display of its own.
#include "TestHelpers.h"
#include "app/DesktopProbes.h"
#include "look/WindowManager.h"
#include "look/XWindowQueries.h"

#include <gtest/gtest.h>

#include <memory>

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
} // namespace

// Without a window manager a second start raises the window and gives it the
// focus itself; a window manager that runs keeps both to itself, also one
// that frames nothing, which the window's parent and the screen's selection
// do not show.
TEST (UnderWindowManagerThatFramesNothing, ASecondStartLeavesRaisingAndTheFocusToIt)
{
    MUDHOWL_REQUIRE_DISPLAY();

    std::unique_ptr<Display, CloseDisplay> own (XOpenDisplay (nullptr));
    ASSERT_NE (own, nullptr);
    auto* display = own.get();
    const auto root = DefaultRootWindow (display);

    XWindowAttributes rootAttributes {};
    ASSERT_NE (XGetWindowAttributes (display, root, &rootAttributes), 0);
    ASSERT_EQ (rootAttributes.all_event_masks & SubstructureRedirectMask, 0L) << "a window manager runs on the display";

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
        // The test's connection then holds the root's redirection, and its own
        // requests, as a window manager's, are not redirected.
        { "a window manager that frames nothing keeps raising and the focus to itself", true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        if (row.windowManagerRuns)
            XSelectInput (display, root, SubstructureRedirectMask);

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
