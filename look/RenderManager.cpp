#include "look/RenderManager.h"

#include "look/GLVectorContext.h"
#include "look/WindowPixels.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace cmn
{
using namespace juce::gl;

/** One registered component and what the render thread knows of it. */
struct RenderManager::RendererEntry
{
    std::atomic<juce::Component*> component { nullptr };  ///< null once its deletion has begun
    IRenderer* renderer = nullptr;
    std::atomic<bool> wasVisible { false };  ///< drawable in the last pass (render thread)
    std::atomic<bool> visible { false };     ///< drawable now (message thread)

    // Where the component lies in the target's logical coordinates: its own
    // coordinates mapped by toTarget, within area. Written under visibilityLock.
    juce::AffineTransform toTarget;
    juce::Rectangle<float> area;

    std::unique_ptr<Tracker> tracker;
};

/** Follows a component's place, visibility and parents, and those of every
    parent, so the message thread can hand the render thread a fresh rectangle
    whenever anything above the component moves. */
class RenderManager::Tracker final : public juce::ComponentMovementWatcher
{
public:
    Tracker (RenderManager& m, juce::Component& c) : ComponentMovementWatcher (&c), manager (m), watched (c) {}

    void componentMovedOrResized (bool, bool) override { manager.refresh (watched); }
    void componentPeerChanged() override { manager.refresh (watched); }
    void componentVisibilityChanged() override { manager.refresh (watched); }

    void componentVisibilityChanged (juce::Component& c) override
    {
        ComponentMovementWatcher::componentVisibilityChanged (c);
        manager.refresh (watched);
    }

    void componentParentHierarchyChanged (juce::Component& c) override
    {
        ComponentMovementWatcher::componentParentHierarchyChanged (c);
        manager.refresh (watched);
    }

    void componentBeingDeleted (juce::Component& c) override
    {
        ComponentMovementWatcher::componentBeingDeleted (c);

        // Deletes this tracker: nothing may follow.
        if (&c == &watched)
            manager.componentGone (watched);
    }

    using ComponentMovementWatcher::componentMovedOrResized;

private:
    RenderManager& manager;
    juce::Component& watched;
};

namespace
{
/** Whether c lies inside target and it and every parent below target are visible. */
bool isDrawableIn (const juce::Component& c, const juce::Component* target)
{
    if (target == nullptr)
        return false;

    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
    {
        if (p == target)
            return true;

        if (! p->isVisible())
            return false;
    }

    return false;
}

int toPixel (double v)
{
    return (int) juce::jlimit ((double) INT_MIN, (double) INT_MAX, v);
}
} // namespace

//==============================================================================
RenderManager::RenderManager (ContextCreatedCallback callback) : contextCreated (std::move (callback))
{
    holder.openGLContext = &openGLContext;

    openGLContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
    openGLContext.setPixelFormat (juce::OpenGLPixelFormat (8, 8, 16, 8));
    openGLContext.setContinuousRepainting (false);
    openGLContext.setComponentPaintingEnabled (true);
    openGLContext.setRenderer (this);
    WindowVisibility::addListener (this);
}

RenderManager::~RenderManager()
{
    WindowVisibility::removeListener (this);
    cancelPendingUpdate();
    detach();
    entries.clear();
}

//==============================================================================
void RenderManager::attachTo (juce::Component& newTarget)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (target != nullptr && target != &newTarget)
        detach();

    if (target != nullptr)
        return;

    target = &newTarget;

    for (auto* e : entries)
        refresh (*e);

    updateContext();
}

void RenderManager::detach()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (target == nullptr)
        return;

    target = nullptr;

    for (auto* e : entries)
        refresh (*e);

    updateContext();
}

void RenderManager::requestFrame()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A request while an asked-for frame has not begun shares that frame: it
    // reads everything afresh. (Deferring such a request drew one frame more,
    // after the asker had stopped asking.) While pending, the read is a
    // read-modify-write so that what the asker changed before asking is seen by that frame, which
    // takes the flag with one too. A frame the context dropped (it could not be
    // made current) stops being awaited after a while, so that requests are not
    // silenced for good.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    auto pending = true;

    if (! contextAttached || isTimerRunning()
        || (framePending.compare_exchange_strong (pending, true) && now - lastFrameRequestMs < pendingFrameLimitMs))
        return;

    // A request within a frame period of the last one waits for the next slot;
    // requests meanwhile share it.
    const auto wait = lastFrameRequestMs + 1000.0 / maxFramesPerSecond - now;

    if (wait > 0.0)
    {
        startTimer (juce::jmax (1, (int) std::ceil (wait)));
        return;
    }

    lastFrameRequestMs = now;
    framePending = true;
    openGLContext.triggerRepaint();
}

bool RenderManager::isFrameAwaited() const
{
    JUCE_ASSERT_MESSAGE_THREAD

    return isTimerRunning() || framePending.load();
}

void RenderManager::timerCallback()
{
    stopTimer();
    requestFrame();
}

bool RenderManager::isContextWanted() const
{
    if (target == nullptr || ! WindowVisibility::canBeSeen (*target))
        return false;

    return std::any_of (entries.begin(), entries.end(), [] (const RendererEntry* e) { return e->visible.load(); });
}

void RenderManager::updateContext()
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto wanted = isContextWanted();

    if (wanted == contextAttached)
        return;

    contextAttached = wanted;

    // A frame asked of the context that goes is not drawn; one that comes
    // draws its first frame unasked.
    framePending = false;

    // Either way JUCE repaints the whole target: through the context's first
    // frame, or on its own once the context has let go of it.
    if (wanted)
    {
        openGLContext.setRenderer (this);
        openGLContext.attachTo (*target);
    }
    else
    {
        // The closing pass releases every initialised renderer.
        stopTimer();
        openGLContext.detach();
    }
}

void RenderManager::handleAsyncUpdate()
{
    updateContext();
}

void RenderManager::windowVisibilityChanged()
{
    triggerAsyncUpdate();
}

void RenderManager::registerNvgRenderer (juce::Component* component)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* renderer = dynamic_cast<IRenderer*> (component);

    if (renderer == nullptr || findEntry (component) != nullptr)
        return;

    auto* entry = new RendererEntry();
    entry->component = component;
    entry->renderer = renderer;

    {
        const juce::ScopedLock sl (entriesLock);
        entries.add (entry);
    }

    entry->tracker = std::make_unique<Tracker> (*this, *component);
    refresh (*entry);
}

void RenderManager::unregisterNvgRenderer (juce::Component* component)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* entry = findEntry (component);

    if (entry == nullptr)
        return;

    {
        const juce::ScopedLock sl (visibilityLock);
        entry->visible = false;
    }

    entry->tracker.reset();

    // No lock is held here: the pass needs both.
    runPassAndWait();

    {
        const juce::ScopedLock sl (entriesLock);
        entry->component = nullptr;
        entries.removeObject (entry);
    }

    triggerAsyncUpdate();
}

void RenderManager::componentGone (const juce::Component& component)
{
    auto* entry = findEntry (&component);

    if (entry == nullptr)
        return;

    // The renderer part of the object is already destroyed, so it is dropped
    // without a release; waiting for a pass makes sure no frame still holds it.
    {
        const juce::ScopedLock el (entriesLock);
        const juce::ScopedLock vl (visibilityLock);
        entry->visible = false;
        entry->wasVisible = false;
        entry->component = nullptr;
    }

    runPassAndWait();

    {
        const juce::ScopedLock sl (entriesLock);
        entries.removeObject (entry);
    }

    triggerAsyncUpdate();
}

void RenderManager::runPassAndWait()
{
    // Once contextAlive reads false no pass can pick up an entry the caller has
    // just made invisible: a context made after this point sees it invisible.
    if (! contextAlive)
        return;

    openGLContext.executeOnGLThread ([this] (juce::OpenGLContext&) { renderComponents (false, false); }, true);
}

RenderManager::RendererEntry* RenderManager::findEntry (const juce::Component* component) const noexcept
{
    // Only the message thread changes the list, so reading it here needs no lock.
    if (component != nullptr)
        for (auto* e : entries)
            if (e->component.load() == component)
                return e;

    return nullptr;
}

void RenderManager::refresh (const juce::Component& component)
{
    if (auto* entry = findEntry (&component))
        refresh (*entry);
}

void RenderManager::refresh (RendererEntry& entry)
{
    auto* c = entry.component.load();

    if (c == nullptr)
        return;

    const auto drawable = isDrawableIn (*c, target);
    juce::AffineTransform toTarget;
    juce::Rectangle<float> area;

    if (drawable)
    {
        toTarget = transformBetween (*c, *target);
        area = c->getLocalBounds().toFloat().transformedBy (toTarget);
    }

    {
        const juce::ScopedLock sl (visibilityLock);
        entry.visible = drawable;
        entry.toTarget = toTarget;
        entry.area = area;
    }

    // A frame initialises or releases what has changed; whether the context is
    // still wanted is settled once the component callbacks are over.
    requestFrame();
    triggerAsyncUpdate();
}

//==============================================================================
void RenderManager::newOpenGLContextCreated()
{
    contextAlive = true;
    nvg = GLVectorContext::create();
    holder.nvg = nvg.get();

    if (nvg == nullptr)
        return;

    if (contextCreated != nullptr)
        contextCreated (holder);

    renderComponents (false, false);
}

void RenderManager::openGLContextClosing()
{
    renderComponents (true, false);
    holder.nvg = nullptr;
    nvg.reset();
    contextAlive = false;
}

void RenderManager::renderOpenGL()
{
    // Cleared before anything is read: a request made from here on asks for the
    // next frame.
    framePending.exchange (false);
    ++framesDrawn;

    if (nvg == nullptr)
        return;

    // JUCE sets the viewport to the whole attached component before calling us.
    GLint vp[4] = {};
    glGetIntegerv (GL_VIEWPORT, vp);
    viewport = { 0, 0, vp[2], vp[3] };

    if (viewport.isEmpty())
    {
        renderComponents (false, false);
        return;
    }

    const auto scale = (float) openGLContext.getRenderingScale();
    nvg->beginFrame ((float) vp[2], (float) vp[3], scale);

    glViewport (vp[0], vp[1], vp[2], vp[3]);
    glDisable (GL_SCISSOR_TEST);
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask (GL_TRUE);
    glStencilMask (0xff);
    glClearColor (clearColour.getFloatRed(), clearColour.getFloatGreen(), clearColour.getFloatBlue(),
                  clearColour.getFloatAlpha());
    glClearStencil (0);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    renderComponents (false, true);
    nvg->endFrame();
}

void RenderManager::renderComponents (bool releaseAll, bool draw)
{
    if (nvg == nullptr)
        return;

    toInitialise.clear();
    toDraw.clear();

    {
        const juce::ScopedLock el (entriesLock);
        const juce::ScopedLock vl (visibilityLock);

        for (auto* e : entries)
        {
            if (e->component.load() == nullptr)
                continue;

            const bool now = ! releaseAll && e->visible.load();
            const bool was = e->wasVisible.load();

            if (now && ! was)
                toInitialise.push_back (e->renderer);

            if (now)
                toDraw.push_back ({ e->renderer, e->toTarget, e->area });
            if (was && ! now)
                e->renderer->release (holder);

            e->wasVisible = now;
        }
    }

    for (auto* r : toInitialise)
        r->initialise (holder);

    if (draw)
    {
        const auto scale = (float) openGLContext.getRenderingScale();

        for (const auto& item : toDraw)
            drawItem (item, scale);
    }
}

void RenderManager::drawItem (const DrawItem& item, float scale)
{
    const auto& b = item.area;
    const auto s = (double) scale;
    const auto x0 = toPixel (std::floor (s * b.getX()));
    const auto y0 = toPixel (std::floor (s * b.getY()));
    const auto x1 = toPixel (std::ceil (s * b.getX() + s * b.getWidth()));
    const auto y1 = toPixel (std::ceil (s * b.getY() + s * b.getHeight()));
    const auto pixels = juce::Rectangle<int>::leftTopRightBottom (x0, y0, x1, y1);

    // An untransformed component starts on a whole pixel, as its edges should;
    // a transformed one keeps its exact mapping.
    const auto& t = item.toTarget;
    const auto translationOnly = t.mat00 == 1.0f && t.mat01 == 0.0f && t.mat10 == 0.0f && t.mat11 == 1.0f;
    const auto toPixels = translationOnly ? juce::AffineTransform::scale (scale).translated ((float) x0, (float) y0)
                                          : t.scaled (scale);

    const auto visible = pixels.getIntersection (viewport);
    const auto clip = visible.isEmpty()
                          ? juce::Rectangle<int>()
                          : visible.toFloat().transformedBy (toPixels.inverted()).getSmallestIntegerContainer();

    nvg->save();
    nvg->intersectScissor ((float) pixels.getX(), (float) pixels.getY(), (float) pixels.getWidth(),
                           (float) pixels.getHeight());
    nvg->transform (toPixels);
    item.renderer->render (holder, clip);
    nvg->restore();
}

} // namespace cmn
