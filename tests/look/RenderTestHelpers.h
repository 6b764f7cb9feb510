#pragma once

#include "look/RenderManager.h"
#include "look/XEventQueueWatch.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace rendertest
{
using namespace juce::gl;

/** A component on the desktop for the manager to attach to. As in the
    program, X events that a request read ahead reach JUCE at once: otherwise
    the window's first exposes can wait in Xlib's queue until another client's
    window (another test's, on a shared display) sends the connection an event,
    and then draw a frame that nothing in the test asked for. */
struct DesktopTarget : juce::Component
{
    DesktopTarget()
    {
        cmn::XEventQueueWatch::start();
        setBounds (60, 60, 200, 100);
        addToDesktop (0);
        setVisible (true);
    }
};

/** Counts every frame and, when asked, reads the whole frame back right after the
    manager has drawn it (before JUCE lays its component layer over it). */
class ProbeManager : public cmn::RenderManager
{
public:
    explicit ProbeManager (bool capture = false) : capturing (capture) {}

    // Stops the render thread before this part of the object goes.
    ~ProbeManager() override { detach(); }

    void renderOpenGL() override
    {
        cmn::RenderManager::renderOpenGL();

        if (capturing)
        {
            GLint vp[4] = {};
            glGetIntegerv (GL_VIEWPORT, vp);
            std::vector<juce::uint8> rgba ((size_t) (vp[2] * vp[3] * 4));
            glPixelStorei (GL_PACK_ALIGNMENT, 1);
            glReadPixels (0, 0, vp[2], vp[3], GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());

            const std::scoped_lock sl (lock);
            pixels = std::move (rgba);
            width = vp[2];
            height = vp[3];
        }

        ++frames;
    }

    /** The pixel at (x, y) from the top left of the last frame read back. */
    juce::Colour pixelAt (int x, int y) const
    {
        const std::scoped_lock sl (lock);

        if (x < 0 || y < 0 || x >= width || y >= height)
            return {};

        const auto* p = pixels.data() + ((size_t) (height - 1 - y) * (size_t) width + (size_t) x) * 4;
        return juce::Colour (p[0], p[1], p[2], p[3]);
    }

    juce::Rectangle<int> frameSize() const
    {
        const std::scoped_lock sl (lock);
        return { width, height };
    }

    /** Asks for frames and runs the message loop until n more have been drawn. */
    bool waitForFrames (int n)
    {
        const auto until = frames.load() + n;
        return testhelpers::runMessageLoopUntil ([&] { requestFrame(); return frames.load() >= until; }, 5000);
    }

    std::atomic<int> frames { 0 };

private:
    const bool capturing;
    mutable std::mutex lock;
    std::vector<juce::uint8> pixels;
    int width = 0, height = 0;
};

using testhelpers::Watchdog;

inline void expectColour (juce::Colour actual, juce::Colour expected, int tolerance, const char* where)
{
    SCOPED_TRACE (where);
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toDisplayString (true);
}

} // namespace rendertest
