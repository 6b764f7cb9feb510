#include "BenchHost.h"
#include "effects/AddOrRemoveConnection.h"
#include "effects/AddOrRemoveEffect.h"
#include "effects/EffectsChain.h"
#include "effects/circuits/CleanGain.h"
#include "effects/registry/EffectRegistry.h"

#include <benchmark/benchmark.h>

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;


// Walks a chain of numGains clean gains in a line between the fixed nodes (a direct
// input-to-output connection for none), one block of 256 samples per iteration.
void walkChain (benchmark::State& state)
{
    startJuceForBenchmarks();
    const int numGains = (int) state.range (0);

    BenchHost host;
    pdb::EffectsChain chain (host, pdb::EffectRegistry::getEntries());
    chain.prepareChain (sampleRate, blockSize);

    auto& um = host.undoManager;
    pdb::EffectBase* previous = &chain.getInputNode();
    for (int i = 0; i < numGains; ++i)
    {
        auto node = std::make_unique<pdb::CleanGain> (&um);
        auto* raw = node.get();
        um.perform (new pdb::AddOrRemoveEffect (chain, std::move (node), true));
        um.perform (new pdb::AddOrRemoveConnection (chain, { previous, 0, raw, 0 }, false, true));
        previous = raw;
    }
    um.perform (new pdb::AddOrRemoveConnection (chain, { previous, 0, &chain.getOutputNode(), 0 }, false, true));

    auto& work = chain.getWorkBuffer();
    work.setSize (2, blockSize, false, false, true);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (work.getWritePointer (ch), 0.1f, blockSize);

    for (auto _ : state)
    {
        auto result = chain.runGraph (nullptr, false);
        benchmark::DoNotOptimize (result.output);
    }

    // Real time available per block, for comparison with the time per iteration.
    state.counters["block_us"] = 1.0e6 * blockSize / sampleRate;
}

} // namespace

BENCHMARK (walkChain)->Arg (0)->Arg (10)->Unit (benchmark::kMicrosecond);
