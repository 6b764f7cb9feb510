#pragma once

#include "look/IRenderer.h"
#include "look/WindowVisibility.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <atomic>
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

    Frames are drawn only on request: when a renderer asks for one
    (requestFrame), when a component inside the target repaints, and when a
    renderer comes or goes. The frames renderers ask for come at most
    maxFramesPerSecond. The OpenGL context is attached to the target only while
    some renderer is drawable and the target's window can be seen (see
    cmn::WindowVisibility); otherwise JUCE paints the target on its own, and a
    changing control costs the pixels it covers rather than a whole frame. Under
    a software OpenGL renderer a frame of an 869 x 510 window costs a few
    milliseconds of rasterising whatever changed, so a window redrawn 25 times
    a second took over half a core.

    When the vector context cannot be made (a context without GLSL 150), nothing
    is drawn and no renderer is called.
*/
class RenderManager : public juce::OpenGLRenderer,
                      private WindowVisibility::Listener,
                      private juce::AsyncUpdater,
                      private juce::Timer
{
public:
    using ContextCreatedCallback = std::function<void (RenderContextHolder&)>;

    /** Upper bound of the rate of requested frames, in frames per second. */
    static constexpr double maxFramesPerSecond = 60.0;

    /** Sets up the OpenGL context (3.2 core, 8-bit colour and alpha, 16-bit depth,
        8-bit stencil, frames on request, component painting). contextCreated,
        when set, is called on the render thread right after each vector context
        is made. */
    explicit RenderManager (ContextCreatedCallback contextCreated = {});

    /** Detaches, releasing every initialised renderer. */
    ~RenderManager() override;

    /** Makes target the component to draw on (leaving another target first);
        renderers inside it become drawable, and the OpenGL context follows them
        onto it. Message thread. */
    void attachTo (juce::Component& target);

    /** Leaves the target and detaches the context: every initialised renderer
        is released and the vector context deleted. Message thread. */
    void detach();

    /** Adds a component that is also a cmn::IRenderer; anything else, or a
        component already registered, is ignored. Message thread. */
    void registerNvgRenderer (juce::Component* component);

    /** Removes a registered component. When it was initialised, its release has
        run on the render thread before this returns. Message thread; call it
        first thing in the renderer's destructor. */
    void unregisterNvgRenderer (juce::Component* component);

    /** Asks for one frame, in which every drawable renderer draws; requests
        made before it is drawn share it. Nothing happens while no frame can be
        drawn (no drawable renderer, or the window cannot be seen). Message
        thread. */
    void requestFrame();

    /** Whether a frame asked for has not begun: one waiting for its slot
        under the bound, or one asked of the context that it has not started
        (a frame the context dropped counts until the next request). Message
        thread. */
    bool isFrameAwaited() const;

    /** Whether the OpenGL context is attached to the target now. */
    bool isContextAttached() const noexcept { return contextAttached; }

    /** Frames drawn since the manager was made; any thread. */
    int getNumFramesDrawn() const noexcept { return framesDrawn.load(); }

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
    void timerCallback() override;

    RendererEntry* findEntry (const juce::Component*) const noexcept;
    void refresh (RendererEntry&);
    void refresh (const juce::Component&);
    void componentGone (const juce::Component&);
    bool isContextWanted() const;
    void updateContext();
    void handleAsyncUpdate() override;
    void windowVisibilityChanged() override;

    std::unique_ptr<GLVectorContext> nvg;
    ContextCreatedCallback contextCreated;
    juce::OpenGLContext openGLContext;
    std::atomic<bool> contextAlive { false };
    juce::Component* target = nullptr;
    bool contextAttached = false;
    double lastFrameRequestMs = 0.0;

    // A frame asked of the context that has not begun: set by the message
    // thread, cleared by the render thread when the frame begins, and taken as
    // cleared pendingFrameLimitMs after it was asked for.
    std::atomic<bool> framePending { false };
    static constexpr double pendingFrameLimitMs = 1000.0;
    std::atomic<int> framesDrawn { 0 };
    juce::CriticalSection visibilityLock, entriesLock;
    juce::OwnedArray<RendererEntry> entries;
    juce::Colour clearColour { juce::Colours::darkgrey };
    RenderContextHolder holder;

    // Render thread only.
    std::vector<IRenderer*> toInitialise;
    std::vector<DrawItem> toDraw;
    juce::Rectangle<int> viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenderManager)
};

} // namespace cmn
