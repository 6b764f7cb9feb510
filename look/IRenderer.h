#pragma once

#include <juce_graphics/juce_graphics.h>

namespace juce
{
class OpenGLContext;
}

namespace cmn
{
class GLVectorContext;

/** What the render manager hands every renderer callback. */
struct RenderContextHolder
{
    GLVectorContext* nvg = nullptr;                ///< the vector context; null when there is none
    juce::OpenGLContext* openGLContext = nullptr;  ///< the manager's context
};

/**
    A component drawn by cmn::RenderManager on JUCE's OpenGL render thread instead
    of painting on the message thread. Derive from juce::Component and from this,
    then register the component with the manager.

    The callbacks run on the render thread with the GL context current:
    initialise when the component becomes drawable (make images here), render
    once per frame while it is, release when it stops being drawable, is
    unregistered or the context closes (free what initialise made).

    Unregister first thing in the destructor: by the time juce::Component's own
    destructor reports the deletion, this part of the object is already gone and
    the manager can no longer call release.
*/
class IRenderer
{
public:
    virtual ~IRenderer() = default;

    /** Called before the first render after the component becomes drawable. */
    virtual void initialise (RenderContextHolder& /*holder*/) {}

    /** Draws the component. On entry the vector state is saved, the scissor is the
        component's rectangle and the transform maps the component's own logical
        coordinates onto the frame; the state is restored afterwards. clip is the
        part of the component inside the viewport, in its own coordinates. */
    virtual void render (RenderContextHolder& /*holder*/, juce::Rectangle<int> /*clip*/) {}

    /** Frees what initialise made. */
    virtual void release (RenderContextHolder& /*holder*/) {}

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (IRenderer)
};

} // namespace cmn
