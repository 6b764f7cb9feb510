#include "look/RenderManager.h"
#include "look/WindowVisibility.h"

#include "RenderTestHelpers.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
using namespace rendertest;
using cmn::WindowVisibility;

struct ChangeCounter : WindowVisibility::Listener
{
    ChangeCounter() { WindowVisibility::addListener (this); }
    ~ChangeCounter() override { WindowVisibility::removeListener (this); }
    void windowVisibilityChanged() override { ++changes; }
    int changes = 0;
};

/** A renderer that draws nothing: it only makes the manager want its context. */
struct Blank : juce::Component, cmn::IRenderer
{
    explicit Blank (cmn::RenderManager& m) : manager (m) {}
    ~Blank() override { manager.unregisterNvgRenderer (this); }
    cmn::RenderManager& manager;
};

bool becomes (const std::function<bool()>& condition)
{
    return testhelpers::runMessageLoopUntil (condition, 5000);
}
} // namespace

// Unmapped (what a window manager does to a minimised window), a window cannot
// be seen; the render manager then lets go of its context and draws nothing
// until the window shows again. (A virtual X server reports no window as wholly
// covered, so covering is left to real displays.)
TEST (WindowVisibility, FollowsMappingAndTheRenderManagerFollowsIt)
{
    MUDHOWL_REQUIRE_DISPLAY();

    juce::Component onNoWindow;
    EXPECT_FALSE (WindowVisibility::canBeSeen (onNoWindow));

    ChangeCounter counter;
    DesktopTarget target;
    ProbeManager manager;
    Blank blank (manager);
    blank.setBounds (10, 10, 50, 20);
    target.addAndMakeVisible (blank);
    manager.registerNvgRenderer (&blank);
    manager.attachTo (target);

    ASSERT_TRUE (becomes ([&] { return WindowVisibility::canBeSeen (blank); }));
    ASSERT_TRUE (becomes ([&] { return manager.isContextAttached(); }));
    ASSERT_TRUE (manager.waitForFrames (1));

    const auto framesWhileHidden = [&] {
        const auto first = manager.frames.load();
        testhelpers::runMessageLoopUntil ([&] { manager.requestFrame(); return false; }, 300);
        return manager.frames.load() - first;
    };

    target.setVisible (false);
    EXPECT_TRUE (becomes ([&] { return ! WindowVisibility::canBeSeen (target); })) << "unmapped";
    EXPECT_TRUE (becomes ([&] { return ! manager.isContextAttached(); }));
    EXPECT_EQ (framesWhileHidden(), 0);
    EXPECT_GE (counter.changes, 1);

    target.setVisible (true);
    EXPECT_TRUE (becomes ([&] { return WindowVisibility::canBeSeen (target); })) << "mapped again";
    EXPECT_TRUE (becomes ([&] { return manager.isContextAttached(); }));
    EXPECT_TRUE (manager.waitForFrames (2));


    manager.detach();
}
