#pragma once

#include "look/DropShadowRenderer.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <unordered_map>

namespace cmn
{

/**
    The program's cache of drop shadows: one renderer per key, so that any
    paint routine draws the cached shadow of a shape in one call. Each drawing
    site uses its own key, one per kind of shape, with a fixed colour, radius
    and offset.

    Created on first use and deleted by JUCE's shutdown clean-up; a use after
    that builds a fresh, empty cache. Message thread only, apart from the
    creation, which JUCE's singleton holder serialises.
*/
class StackShadow final : public juce::DeletedAtShutdown
{
public:
    ~StackShadow() override;

    /** Draws the shadow of the shape with the renderer of the key, made on
        first use with one outer layer; colour, radius and offset are set on it
        each time (and only a change makes it work again). */
    static void drawShadow (int key, juce::Graphics& g, const juce::Path& shape, juce::Colour colour, int radius,
                            juce::Point<int> offset);

    /** The renderer cached under a key, or null. */
    DropShadowRenderer* findRenderer (int key) const;

    JUCE_DECLARE_SINGLETON (StackShadow, false)

private:
    StackShadow() = default;

    std::unordered_map<int, std::unique_ptr<DropShadowRenderer, DropShadowRendererDeleter>> renderers;

    JUCE_DECLARE_NON_COPYABLE (StackShadow)
};

} // namespace cmn
