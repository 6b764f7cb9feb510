#include "look/ImageResampling.h"

#include <benchmark/benchmark.h>

// The compact-view plate (1580 x 815) drawn at 0.55: the largest picture the
// editor resamples, once per size change on the message thread.
static void BM_ResizePlate (benchmark::State& state)
{
    juce::Image plate (juce::Image::RGB, 1580, 815, false);
    juce::Random random (3);
    for (int y = 0; y < plate.getHeight(); y += 5)
        for (int x = 0; x < plate.getWidth(); x += 5)
            plate.setPixelAt (x, y, juce::Colour ((juce::uint32) random.nextInt()).withAlpha (1.0f));

    const auto scale = (double) state.range (0) / 100.0;

    for (auto _ : state)
    {
        auto result = cmn::resizeImageHighQuality (plate, juce::roundToInt (1580 * scale), juce::roundToInt (815 * scale));
        benchmark::DoNotOptimize (result);
    }
}
BENCHMARK (BM_ResizePlate)->Arg (55)->Arg (110)->Unit (benchmark::kMillisecond);
