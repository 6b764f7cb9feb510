#include "look/WindowPixels.h"

#include <juce_opengl/juce_opengl.h>

namespace cmn
{

juce::AffineTransform transformBetween (const juce::Component& c, const juce::Component& target)
{
    const auto origin = target.getLocalPoint (&c, juce::Point<float>());
    const auto x = target.getLocalPoint (&c, juce::Point<float> (1.0f, 0.0f)) - origin;
    const auto y = target.getLocalPoint (&c, juce::Point<float> (0.0f, 1.0f)) - origin;
    return { x.x, y.x, origin.x, x.y, y.y, origin.y };
}

juce::AffineTransform toPaintedPixels (const juce::Component& c)
{
    auto* top = c.getTopLevelComponent();
    auto* peer = c.getPeer();

    if (peer == nullptr)
        return transformBetween (c, *top).scaled (top->getDesktopScaleFactor());

    const auto platform = (float) peer->getPlatformScaleFactor();

    // An OpenGL context that paints components (the render manager's always
    // does) paints the one it is attached to into a frame buffer of its own
    // size, the component's times the context's scale rounded up, and shows
    // it in a window of the area the component covers, from the bottom up:
    // a row more in the buffer is a row cut off at the top.
    for (auto* p = &c; p != nullptr; p = p->getParentComponent())
    {
        auto& ancestor = const_cast<juce::Component&> (*p);
        if (auto* context = juce::OpenGLContext::getContextAttachedTo (ancestor); context != nullptr && context->isAttached())
        {
            const auto local = ancestor.getLocalBounds();
            const auto buffer = top->getLocalArea (&ancestor, local).withZeroOrigin() * context->getRenderingScale();
            const auto shown = peer->getAreaCoveredBy (ancestor).toFloat() * platform;
            return transformBetween (c, ancestor)
                .scaled ((float) buffer.getWidth() / (float) local.getWidth(), (float) buffer.getHeight() / (float) local.getHeight())
                .translated (shown.getX(), shown.getBottom() - (float) buffer.getHeight());
        }
    }

    // ComponentPeer::handlePaint's stretch, after the platform's scale.
    const auto window = peer->getBounds();
    return transformBetween (c, *top)
        .scaled (platform * (float) window.getWidth() / (float) top->getWidth(),
                 platform * (float) window.getHeight() / (float) top->getHeight());
}

juce::AffineTransform toPointerPixels (const juce::Component& c)
{
    auto* top = c.getTopLevelComponent();
    auto* peer = c.getPeer();
    const auto platform = peer != nullptr ? (float) peer->getPlatformScaleFactor() : 1.0f;
    return transformBetween (c, *top).scaled (top->getDesktopScaleFactor() * platform);
}

} // namespace cmn
