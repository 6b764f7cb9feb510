#include "look/GLVectorContext.h"
#include "look/RenderManager.h"

#include "RenderTestHelpers.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_opengl/juce_opengl.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

namespace
{
using namespace juce::gl;
using namespace rendertest;

/** Counts its callbacks and draws what draw says. Like every renderer it
    unregisters first thing in its destructor, and then checks that whatever it
    initialised has been released on the render thread. */
class Probe : public juce::Component, public cmn::IRenderer
{
public:
    using DrawFunction = std::function<void (cmn::GLVectorContext&, float w, float h)>;

    explicit Probe (cmn::RenderManager& m, DrawFunction f = {}) : manager (m), draw (std::move (f)) { setOpaque (true); }

    ~Probe() override
    {
        manager.unregisterNvgRenderer (this);
        EXPECT_EQ (initialised.load(), released.load()) << "unregistering returned before the release";
    }

    void initialise (cmn::RenderContextHolder& h) override
    {
        ++initialised;

        if (onInitialise)
            onInitialise (*h.nvg);
    }

    void render (cmn::RenderContextHolder& h, juce::Rectangle<int>) override
    {
        ++rendered;

        if (draw)
            draw (*h.nvg, (float) getWidth(), (float) getHeight());
    }

    void release (cmn::RenderContextHolder& h) override
    {
        if (onRelease)
            onRelease (*h.nvg);

        ++released;
    }

    std::function<void (cmn::GLVectorContext&)> onInitialise, onRelease;
    std::atomic<int> initialised { 0 }, rendered { 0 }, released { 0 };

private:
    cmn::RenderManager& manager;
    DrawFunction draw;
};

const juce::Colour clearColour (0xff555555);
const juce::Colour barBackground (0xff102030);
const juce::Colour green (0xff00ff00);
const juce::Colour red (0xffff0000);

} // namespace

//==============================================================================
class RenderManagerPixels : public ::testing::TestWithParam<float>
{
protected:
    void SetUp() override { juce::Desktop::getInstance().setGlobalScaleFactor (GetParam()); }
    void TearDown() override { juce::Desktop::getInstance().setGlobalScaleFactor (1.0f); }
};

// Draws the way the level bar does: a background, an image revealed up to a
// level through a narrower scissor, a lamp after the state is restored.
TEST_P (RenderManagerPixels, RegisteredRenderersDrawKnownPixelsWhereTheyLie)
{
    MUDHOWL_REQUIRE_DISPLAY();
    const auto scale = GetParam();

    DesktopTarget target;
    juce::Component panel;
    panel.setBounds (20, 10, 150, 80);
    target.addAndMakeVisible (panel);

    ProbeManager manager (true);
    std::atomic<int> image { -1 };

    Probe bar (manager, [&] (cmn::GLVectorContext& g, float w, float h) {
        g.beginPath();
        g.fillColour (barBackground);
        g.rect (-10.0f, -10.0f, w + 20.0f, h + 20.0f);  // the manager's scissor keeps it inside
        g.fill();

        g.save();
        g.intersectScissor (0.0f, 0.0f, w * 0.6f, h);
        g.beginPath();
        g.rect (0.0f, 0.0f, w, h);
        g.fillPaint (cmn::GLVectorContext::imagePattern (0.0f, 0.0f, w, h, 0.0f, image, 1.0f));
        g.fill();
        g.restore();

        g.beginPath();
        g.fillColour (red);
        g.rect (w - 4.0f, 0.0f, 4.0f, h);
        g.fill();
    });

    // Two texels, green then blue: up to a quarter of the width stays pure green.
    bar.onInitialise = [&] (cmn::GLVectorContext& g) {
        const juce::uint8 texels[] = { 0, 255, 0, 255, 0, 0, 255, 255 };
        image = g.createImageRGBA (2, 1, texels);
    };
    bar.onRelease = [&] (cmn::GLVectorContext& g) { g.deleteImage (image.exchange (-1)); };

    // One path of two overlapping half-transparent rectangles covers the overlap once.
    Probe overlap (manager, [] (cmn::GLVectorContext& g, float, float h) {
        g.beginPath();
        g.rect (0.0f, 0.0f, 30.0f, h);
        g.rect (20.0f, 0.0f, 30.0f, h);
        g.fillColour (juce::Colours::white.withAlpha (0.5f));
        g.fill();
    });

    // Registered before it has a parent, as the level bars are.
    manager.registerNvgRenderer (&bar);
    manager.registerNvgRenderer (&overlap);
    bar.setBounds (10, 10, 100, 20);
    overlap.setBounds (10, 40, 60, 20);
    panel.addAndMakeVisible (bar);
    panel.addAndMakeVisible (overlap);

    manager.attachTo (target);

    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { manager.requestFrame(); return bar.rendered >= 2 && image >= 1; }, 10000));
    ASSERT_TRUE (manager.waitForFrames (2));
    ASSERT_EQ (manager.frameSize(), juce::Rectangle<int> (juce::roundToInt (200 * scale), juce::roundToInt (100 * scale)));

    // Physical pixel of a point given in target coordinates.
    const auto at = [&] (float x, float y) { return manager.pixelAt ((int) (x * scale), (int) (y * scale)); };

    const auto checkBarAt = [&] (float left, float top) {
        const auto mid = top + 10.0f;
        expectColour (at (left + 10.0f, mid), green, 1, "image, inside the narrower scissor");
        expectColour (at (left + 65.0f, mid), barBackground, 0, "background, beyond the level");
        expectColour (at (left + 98.0f, mid), red, 0, "lamp, drawn after the restore");
        expectColour (at (left + 0.5f, top + 0.5f), green, 1, "first pixel of the bar");
        expectColour (at (left + 99.5f, top + 19.5f), red, 0, "last pixel of the bar");
        expectColour (at (left - 1.0f, mid), clearColour, 0, "left of the bar");
        expectColour (at (left + 50.0f, top - 1.0f), clearColour, 0, "above the bar");
        expectColour (at (left + 50.0f, top + 21.0f), clearColour, 0, "below the bar");
    };

    checkBarAt (30.0f, 20.0f);

    const auto single = at (35.0f, 60.0f);
    expectColour (single, juce::Colour (170, 170, 170), 2, "half-transparent white over the clear colour");
    expectColour (at (55.0f, 60.0f), single, 1, "where the two rectangles overlap");
    expectColour (at (81.0f, 60.0f), clearColour, 0, "right of both rectangles");

    // Moving a parent moves the drawing: the message thread hands over the new place.
    panel.setTopLeftPosition (40, 30);
    ASSERT_TRUE (manager.waitForFrames (3));
    checkBarAt (50.0f, 40.0f);
    expectColour (at (35.0f, 25.0f), clearColour, 0, "where the bar was");

    manager.detach();
    EXPECT_EQ (image.load(), -1);
}

INSTANTIATE_TEST_SUITE_P (Scales, RenderManagerPixels, ::testing::Values (1.0f, 1.5f));

//==============================================================================
TEST (RenderManager, InitialisesAndReleasesRenderersAsTheyComeAndGo)
{
    MUDHOWL_REQUIRE_DISPLAY();

    DesktopTarget target;
    juce::Component panel;
    panel.setBounds (0, 0, 200, 100);
    target.addAndMakeVisible (panel);

    ProbeManager manager;
    Probe inside (manager), outside (manager);
    juce::Component notARenderer;

    inside.setBounds (10, 10, 50, 20);
    panel.addAndMakeVisible (inside);
    outside.setBounds (10, 10, 50, 20);  // never part of the target

    manager.registerNvgRenderer (&inside);
    manager.registerNvgRenderer (&inside);
    manager.registerNvgRenderer (&outside);
    manager.registerNvgRenderer (&notARenderer);
    manager.registerNvgRenderer (nullptr);

    // Registered while detached: nothing happens until a context exists.
    testhelpers::runMessageLoopUntil ([] { return false; }, 50);
    EXPECT_EQ (inside.initialised, 0);

    manager.attachTo (target);
    ASSERT_TRUE (manager.waitForFrames (2));
    EXPECT_GE (inside.rendered, 2);
    EXPECT_EQ (inside.initialised, 1) << "registered twice, but one entry";

    const auto waitFor = [] (std::atomic<int>& counter, int value) {
        return testhelpers::runMessageLoopUntil ([&] { return counter.load() >= value; }, 5000);
    };

    // Its own visibility and a parent's both count.
    inside.setVisible (false);
    EXPECT_TRUE (waitFor (inside.released, 1));
    inside.setVisible (true);
    EXPECT_TRUE (waitFor (inside.initialised, 2));
    panel.setVisible (false);
    EXPECT_TRUE (waitFor (inside.released, 2));
    panel.setVisible (true);
    EXPECT_TRUE (waitFor (inside.initialised, 3));

    // Leaving the target's hierarchy and coming back.
    panel.removeChildComponent (&inside);
    EXPECT_TRUE (waitFor (inside.released, 3));
    panel.addChildComponent (inside);
    inside.setVisible (true);
    EXPECT_TRUE (waitFor (inside.initialised, 4));
    const auto rendered = inside.rendered.load();
    ASSERT_TRUE (manager.waitForFrames (2));
    EXPECT_GE (inside.rendered, rendered + 2);

    // Detaching releases at once; attaching again starts over.
    manager.detach();
    EXPECT_EQ (inside.released, 4);
    manager.attachTo (target);
    EXPECT_TRUE (waitFor (inside.initialised, 5));

    EXPECT_EQ (outside.initialised, 0);
    EXPECT_EQ (outside.rendered, 0);
}

//==============================================================================
// Renderers come and go while the render thread draws frames without pause:
// every removal must return, and only after the renderer's release has run.
TEST (RenderManager, DeletingRenderersWhileFramesRenderNeverHangs)
{
    MUDHOWL_REQUIRE_DISPLAY();
    const Watchdog watchdog ("deleting renderers while frames render", 60);

    DesktopTarget target;
    ProbeManager manager;
    std::mt19937 random (1234);

    const auto fill = [] (cmn::GLVectorContext& g, float w, float h) {
        g.beginPath();
        g.rect (0.0f, 0.0f, w, h);
        g.fillColour (juce::Colours::orange);
        g.fill();
    };

    manager.attachTo (target);
    int initialised = 0;

    for (int round = 0; round < 40; ++round)
    {
        std::vector<std::unique_ptr<Probe>> probes;

        for (int i = 0; i < 6; ++i)
        {
            auto p = std::make_unique<Probe> (manager, fill);
            p->setBounds (5 + 30 * i, 5 + 10 * (round % 5), 25, 15);

            if (i % 2 == 0)
                manager.registerNvgRenderer (p.get());

            target.addAndMakeVisible (*p);
            manager.registerNvgRenderer (p.get());
            probes.push_back (std::move (p));
        }

        // Long enough for some to be drawing, short enough to catch others before.
        testhelpers::runMessageLoopUntil ([&] { manager.requestFrame(); return false; }, (int) (random() % 25));

        for (size_t i = 0; i < probes.size(); i += 3)
            probes[i]->setVisible (random() % 2 == 0);

        if (round % 10 == 9)
        {
            manager.detach();
            manager.attachTo (target);
        }

        std::shuffle (probes.begin(), probes.end(), random);

        for (auto& p : probes)
        {
            initialised += p->initialised;
            p.reset();  // the probe checks its own release
        }
    }

    EXPECT_GT (initialised, 0) << "no renderer ever ran: the test proves nothing";
}

//==============================================================================
// Frames come only when something asks for one: an idle window costs nothing.
// Asked for without pause, they stay below the manager's bound (unpaced, a
// software renderer runs well over a thousand a second).
TEST (RenderManager, DrawsOnlyOnRequestAndNoFasterThanItsBound)
{
    MUDHOWL_REQUIRE_DISPLAY();

    DesktopTarget target;
    ProbeManager manager;
    std::vector<std::unique_ptr<Probe>> probes;

    for (int i = 0; i < 3; ++i)
    {
        probes.push_back (std::make_unique<Probe> (manager));
        probes.back()->setBounds (10 + 60 * i, 10, 50, 20);
        target.addAndMakeVisible (*probes.back());
        manager.registerNvgRenderer (probes.back().get());
    }

    manager.attachTo (target);
    ASSERT_TRUE (manager.waitForFrames (2));
    EXPECT_GE (probes[0]->rendered, 1) << "a renderer is drawn in the frame that initialises it";

    const auto framesOver = [&] (int ms, bool asking) {
        const auto first = manager.frames.load();
        testhelpers::runMessageLoopUntil ([&] { if (asking) manager.requestFrame(); return false; }, ms);
        return manager.frames.load() - first;
    };

    // What was asked for before is drawn before the quiet second begins.
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! manager.isFrameAwaited(); }, 5000));
    testhelpers::runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_EQ (framesOver (1000, false), 0) << "frames came while nothing asked for one";
    EXPECT_EQ (manager.getNumFramesDrawn(), manager.frames.load());

    const auto rendered = probes[1]->rendered.load();
    manager.requestFrame();
    manager.requestFrame();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return probes[1]->rendered > rendered; }, 5000));
    testhelpers::runMessageLoopUntil ([] { return false; }, 100);
    EXPECT_LE (probes[1]->rendered - rendered, 2) << "two requests before a frame share it";

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto asked = framesOver (1000, true);
    const auto perSecond = asked * 1000.0 / (juce::Time::getMillisecondCounterHiRes() - start);
    EXPECT_GT (perSecond, 5.0);
    EXPECT_LT (perSecond, 2.0 * cmn::RenderManager::maxFramesPerSecond);

    // With nothing drawable the context lets go of the target, and comes back
    // with the first renderer that shows again.
    for (auto& p : probes)
        p->setVisible (false);

    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! manager.isContextAttached(); }, 5000));
    EXPECT_EQ (probes[0]->released, 1);
    EXPECT_EQ (framesOver (500, true), 0) << "frames with nothing to draw";

    const auto before = probes[1]->rendered.load();
    probes[1]->setVisible (true);
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { manager.requestFrame(); return probes[1]->rendered >= before + 2; }, 5000));
    EXPECT_TRUE (manager.isContextAttached());
    EXPECT_EQ (probes[1]->initialised, 2);
}
