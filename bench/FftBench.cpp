#include "processor/FftAnalyser.h"
#include "processor/FftImpl.h"

#include <benchmark/benchmark.h>

#include <vector>

// One analysed frame's transform: what the analyser thread spends per frame.
static void BM_FftMagnitudes (benchmark::State& state)
{
    const int n = (int) state.range (0);
    cmn::FftImpl fft;
    fft.init (n);

    juce::Random random (1);
    std::vector<float> input ((size_t) n), output ((size_t) n / 2 + 1);
    for (auto& v : input)
        v = random.nextFloat() - 0.5f;

    for (auto _ : state)
    {
        fft.forwardMagnitudes (input.data(), output.data());
        benchmark::DoNotOptimize (output.data());
    }
}
BENCHMARK (BM_FftMagnitudes)->Arg (4096)->Arg (16384);

// The audio thread's share: a stereo block summed into the FIFO. The analyser
// thread drains the FIFO meanwhile, so some iterations take the drop path.
static void BM_AnalyserPushBlock (benchmark::State& state)
{
    cmn::FftAnalyser<float>::Ptr analyser (new cmn::FftAnalyser<float>());
    analyser->prepare (48000.0, 512);

    juce::AudioBuffer<float> block (2, 512);
    block.clear();

    for (auto _ : state)
        analyser->pushBlock (block, 0, 2);

    analyser->stopThread (1000);
}
BENCHMARK (BM_AnalyserPushBlock);
