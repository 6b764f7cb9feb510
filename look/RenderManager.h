#pragma once

#include "look/IRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace cmn
{

/**
    Draws the registered cmn::IRenderer components with a vector context
    (cmn::GLVectorContext) on an OpenGL context attached to a target component,
    on JUCE's OpenGL render thread. Everything else in the target still paints
    through JUCE, composited over the frame the manager draws.

    The message thread registers, unregisters, attaches and detaches. It also
    hands the render thread, per entry and under visibilityLock, whether the
    component is drawable (inside the target and visible up to it) and where it
    lies in the target; the render thread reads no component state. A pass takes
    entriesLock, then visibilityLock. The message thread never waits for the
    render thread while holding either, so removing a renderer cannot deadlock
    with a frame.

    While some renderer is drawable the context repaints continuously, the
    manager spacing its frames to at most maxFramesPerSecond; unpaced, the render
    thread spins through frames as fast as the driver lets it (over a thousand a
    second under a software renderer). With nothing of its own to draw, frames
    come only when JUCE repaints components: redrawing an idle 1024 x 600 window
    60 times a second took half a core under a software renderer. The manager
    makes this choice on every attach and whenever the drawable set changes.

    When the vector context cannot be made (a context without GLSL 150), nothing
    is drawn and no renderer is called.
*/
class RenderManager : public juce::OpenGLRenderer
{
public:
    using ContextCreatedCallback = std::function<void (RenderContextHolder&)>;

    /** Upper bound of the frame rate, in frames per second. */
    static constexpr double maxFramesPerSecond = 60.0;

    /** Sets up the OpenGL context (3.2 core, 8-bit colour and alpha, 16-bit depth,
        8-bit stencil, continuous repainting, component painting). contextCreated,
        when set, is called on the render thread right after each vector context
        is made. */
    explicit RenderManager (ContextCreatedCallback contextCreated = {});

    /** Detaches, releasing every initialised renderer. */
    ~RenderManager() override;

    /** Attaches the OpenGL context to target (detaching from another target
        first); renderers inside it become drawable. Message thread. */
    void attachTo (juce::Component& target);

    /** Detaches the context: every initialised renderer is released and the
        vector context deleted. Message thread. */
    void detach();

    /** Adds a component that is also a cmn::IRenderer; anything else, or a
        component already registered, is ignored. Message thread. */
    void registerNvgRenderer (juce::Component* component);

    /** Removes a registered component. When it was initialised, its release has
        run on the render thread before this returns. Message thread; call it
        first thing in the renderer's destructor. */
    void unregisterNvgRenderer (juce::Component* component);

    /** The context the frames are drawn on. */
    juce::OpenGLContext& getOpenGLContext() noexcept { return openGLContext; }

    /** The component the context is attached to, or null. */
    juce::Component* getTarget() const noexcept { return target; }

    /** Render thread: makes the vector context and initialises drawable renderers. */
    void newOpenGLContextCreated() override;

    /** Render thread: one frame over the whole viewport. */
    void renderOpenGL() override;

    /** Releases every initialised renderer and deletes the vector context. */
    void openGLContextClosing() override;

private:
    class Tracker;
    struct RendererEntry;

    struct DrawItem
    {
        IRenderer* renderer;
        juce::AffineTransform toTarget;
        juce::Rectangle<float> area;
    };

    void renderComponents (bool releaseAll, bool draw);
    void drawItem (const DrawItem&, float scale);
    void runPassAndWait();
    void waitForFrameSlot();

    RendererEntry* findEntry (const juce::Component*) const noexcept;
    void refresh (RendererEntry&);
    void refresh (const juce::Component&);
    void componentGone (const juce::Component&);
    void updateRepainting (bool force);

    std::unique_ptr<GLVectorContext> nvg;
    ContextCreatedCallback contextCreated;
    juce::OpenGLContext openGLContext;
    std::atomic<bool> contextAlive { false };
    juce::Component* target = nullptr;
    bool repaintingContinuously = true;
    juce::CriticalSection visibilityLock, entriesLock;
    juce::OwnedArray<RendererEntry> entries;
    juce::Colour clearColour { juce::Colours::darkgrey };
    RenderContextHolder holder;

    // Render thread only.
    std::vector<IRenderer*> toInitialise;
    std::vector<DrawItem> toDraw;
    juce::Rectangle<int> viewport;
    std::chrono::steady_clock::time_point nextFrameDue;

    /** Cuts a frame's wait short when the message thread needs the render thread. */
    juce::WaitableEvent frameWake;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenderManager)
};

} // namespace cmn
