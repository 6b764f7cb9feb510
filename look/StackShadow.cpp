/*
 * Keeps one shadow renderer per key in a singleton map, so that repeated paints under a key reuse
 * the same renderer.
 */
#include "look/StackShadow.h"

namespace cmn
{

JUCE_IMPLEMENT_SINGLETON (StackShadow)

StackShadow::~StackShadow()
{
    clearSingletonInstance();
}

void StackShadow::drawShadow (int key, juce::Graphics& g, const juce::Path& shape, juce::Colour colour, int radius,
                              juce::Point<int> offset)
{
    auto* cache = getInstance();
    // A new key gets a null entry here, which the block below fills.
    auto& renderer = cache->renderers[key];

    if (renderer == nullptr)
    {
        // Only the layer's count and kind matter here: the setters below replace the other values
        // before the first render.
        const DropShadowLayer layer { juce::Colours::black, 0, {}, 0, false };
        renderer.reset (new DropShadowRenderer (&layer, 1));
    }

    renderer->setColour (colour);
    renderer->setOffset (offset);
    renderer->setRadius (radius);
    renderer->setSpread (0);
    renderer->render (g, shape);
}

DropShadowRenderer* StackShadow::findRenderer (int key) const
{
    const auto found = renderers.find (key);
    return found != renderers.end() ? found->second.get() : nullptr;
}

} // namespace cmn
