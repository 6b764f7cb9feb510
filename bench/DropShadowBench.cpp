#include "look/DropShadowRenderer.h"

#include <benchmark/benchmark.h>

// A menu's shadow (300 x 400, radius 11) rendered from scratch: what a new
// menu shape or a scale change costs on the message thread; later frames of
// the same shape only draw the cached image.
static void BM_MenuShadowRecalculated (benchmark::State& state)
{
    const DropShadowLayer layer { juce::Colour (0x99000000), 11, { 0, 1 }, 0, false };
    DropShadowRenderer renderer (&layer, 1);

    juce::Image target (juce::Image::ARGB, 340, 440, true);
    juce::Graphics g (target);
    juce::Path shape;
    shape.addRoundedRectangle (10.0f, 10.0f, 300.0f, 400.0f, 5.0f);

    int radius = 11;
    for (auto _ : state)
    {
        renderer.setRadius (radius = radius == 11 ? 12 : 11);
        renderer.render (g, shape);
    }
}
BENCHMARK (BM_MenuShadowRecalculated)->Unit (benchmark::kMillisecond);

static void BM_MenuShadowCached (benchmark::State& state)
{
    const DropShadowLayer layer { juce::Colour (0x99000000), 11, { 0, 1 }, 0, false };
    DropShadowRenderer renderer (&layer, 1);

    juce::Image target (juce::Image::ARGB, 340, 440, true);
    juce::Graphics g (target);
    juce::Path shape;
    shape.addRoundedRectangle (10.0f, 10.0f, 300.0f, 400.0f, 5.0f);

    for (auto _ : state)
        renderer.render (g, shape);
}
BENCHMARK (BM_MenuShadowCached)->Unit (benchmark::kMillisecond);
