// Cost of the pedal circuits: each circuit alone, and the factory preset's circuits walked by a
// real chain (so a line of Muff circuits runs as one pass, as it does in the product), mono and
// stereo at 48 kHz in blocks of 256, at oversampling factors 1 to 16. Denormals are flushed as the
// processor flushes them. The "x_realtime" counter is the real-time factor at the 48 kHz device
// rate (input seconds per CPU second); "per_device_sample" is the time per device sample for all
// channels.

#include "BenchHost.h"
#include "effects/AddOrRemoveConnection.h"
#include "effects/AddOrRemoveEffect.h"
#include "effects/EffectsChain.h"
#include "effects/circuits/BigMuffDrive.h"
#include "effects/circuits/BigMuffTone.h"
#include "effects/circuits/CleanGain.h"
#include "effects/circuits/Gate.h"
#include "effects/circuits/MuffClipper.h"
#include "effects/circuits/MuffLanes.h"
#include "effects/circuits/TubeScreamer.h"
#include "effects/registry/EffectRegistry.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double deviceRate = 48000.0;
constexpr int deviceBlock = 256;

void set (pdb::EffectBase& effect, const char* id, float plainValue)
{
    auto* p = effect.getParameters().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
}

/** A plucked-string-like test signal: a bright decaying tone, restarted every half second, a
    fifth higher on the second channel. */
void fillSignal (juce::AudioBuffer<float>& buffer, long& position, double rate)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
    {
        const auto t = (double) (position % (long) (rate / 2)) / rate;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            const auto phase = std::fmod (t * (ch == 0 ? 110.0 : 164.8), 1.0);
            buffer.setSample (ch, i, (float) (0.3 * std::exp (-4.0 * t) * (2.0 * phase - 1.0)));
        }
    }
}

template <typename Process>
void runBlocks (benchmark::State& state, Process&& process)
{
    juce::ScopedNoDenormals noDenormals;
    const auto factor = (int) state.range (0);
    const auto channels = (int) state.range (1);
    const auto rate = deviceRate * factor;
    juce::AudioBuffer<float> buffer (channels, deviceBlock * factor);
    long position = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        fillSignal (buffer, position, rate);
        state.ResumeTiming();

        process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    const auto blocks = (double) state.iterations();
    state.counters["x_realtime"] = benchmark::Counter (blocks * deviceBlock / deviceRate, benchmark::Counter::kIsRate);
    state.counters["per_device_sample"] = benchmark::Counter (blocks * deviceBlock,
                                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename EffectType>
void BM_Circuit (benchmark::State& state)
{
    const auto factor = (int) state.range (0);
    EffectType effect (nullptr);
    effect.prepare (deviceRate * factor, deviceBlock * factor);
    runBlocks (state, [&effect] (juce::AudioBuffer<float>& buffer) { effect.processNode (buffer); });
}

/** The factory preset's circuits in its order, with its stored values. */
std::vector<std::unique_ptr<pdb::EffectBase>> factoryCircuits (juce::UndoManager* um)
{
    auto gate = std::make_unique<pdb::Gate> (um);
    set (*gate, "attack", 1.813662052154541f);
    set (*gate, "hold", 599.4327392578125f);
    set (*gate, "makeup", 0.0f);
    set (*gate, "release", 371.2424011230469f);
    set (*gate, "thresh", -60.0f);

    auto overdrive = std::make_unique<pdb::TubeScreamer> (um);
    set (*overdrive, "diode", 2.0f);
    set (*overdrive, "gain", 0.4895999431610107f);
    set (*overdrive, "num_diodes", 3.0f);

    auto clipperA = std::make_unique<pdb::MuffClipper> (um);
    set (*clipperA, "clip1", -0.4264152050018311f);
    set (*clipperA, "clip2", 0.53962242603302f);
    set (*clipperA, "harmonics", 0.4679244458675385f);
    set (*clipperA, "high_q", 1.0f);
    set (*clipperA, "level", 0.920754611492157f);
    set (*clipperA, "smoothing", 0.690565824508667f);
    set (*clipperA, "sustain", 0.6314285397529602f);

    auto clipperB = std::make_unique<pdb::MuffClipper> (um);
    set (*clipperB, "clip1", -0.6679250001907349f);
    set (*clipperB, "clip2", -0.6679250001907349f);
    set (*clipperB, "harmonics", 0.8452830910682678f);
    set (*clipperB, "high_q", 1.0f);
    set (*clipperB, "level", 0.7698113918304443f);
    set (*clipperB, "smoothing", 0.5698109865188599f);
    set (*clipperB, "sustain", 0.6685712337493896f);

    auto drive = std::make_unique<pdb::BigMuffDrive> (um);
    set (*drive, "harmonics", 0.6354621052742004f);
    set (*drive, "high_q", 0.0f);
    set (*drive, "level", 0.596624493598938f);
    set (*drive, "n_stages", 1.0f);
    set (*drive, "smoothing", -1.0f);
    set (*drive, "sustain", 0.5f);

    auto tone = std::make_unique<pdb::BigMuffTone> (um);
    set (*tone, "mids", 0.7567998766899109f);
    set (*tone, "tone", 0.5f);
    set (*tone, "type", 10.0f);

    auto cleanA = std::make_unique<pdb::CleanGain> (um);
    set (*cleanA, "gain", -18.0f);
    auto cleanB = std::make_unique<pdb::CleanGain> (um);
    set (*cleanB, "gain", 0.0f);

    std::vector<std::unique_ptr<pdb::EffectBase>> effects;
    effects.push_back (std::move (gate));
    effects.push_back (std::move (overdrive));
    effects.push_back (std::move (clipperA));
    effects.push_back (std::move (clipperB));
    effects.push_back (std::move (drive));
    effects.push_back (std::move (tone));
    effects.push_back (std::move (cleanA));
    effects.push_back (std::move (cleanB));
    return effects;
}


/** The factory circuits in one line between the chain's fixed nodes, walked block by block,
    with the Muff lanes on the kernel the processor chooses or on the plain one. */
void BM_FactoryChain (benchmark::State& state)
{
    startJuceForBenchmarks();
    const auto factor = (int) state.range (0);

    struct KernelChoice
    {
        const pdb::MuffLanes::Kernel before = pdb::MuffLanes::getKernel();
        ~KernelChoice() { pdb::MuffLanes::useKernel (before); }
    } restore;
    if (state.range (2) == 0)
        pdb::MuffLanes::useKernel (pdb::MuffLanes::Kernel::plain);

    BenchHost host;
    pdb::EffectsChain chain (host, pdb::EffectRegistry::getEntries());
    auto& um = host.undoManager;
    pdb::EffectBase* previous = &chain.getInputNode();
    for (auto& effect : factoryCircuits (&um))
    {
        auto* raw = effect.get();
        um.perform (new pdb::AddOrRemoveEffect (chain, std::move (effect), true));
        um.perform (new pdb::AddOrRemoveConnection (chain, { previous, 0, raw, 0 }, false, true));
        previous = raw;
    }
    um.perform (new pdb::AddOrRemoveConnection (chain, { previous, 0, &chain.getOutputNode(), 0 }, false, true));
    chain.prepareChain (deviceRate, deviceBlock, factor);

    runBlocks (state, [&chain] (juce::AudioBuffer<float>& buffer) { chain.runGraph (buffer, nullptr, false); });
}

void factorsAndChannels (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "oversampling", "channels" });
    b->ArgsProduct ({ { 1, 2, 4, 8, 16 }, { 1, 2 } });
}
} // namespace

BENCHMARK (BM_Circuit<pdb::Gate>)->Apply (factorsAndChannels);
BENCHMARK (BM_Circuit<pdb::TubeScreamer>)->Apply (factorsAndChannels);
BENCHMARK (BM_Circuit<pdb::MuffClipper>)->Apply (factorsAndChannels);
BENCHMARK (BM_Circuit<pdb::BigMuffDrive>)->Apply (factorsAndChannels);
BENCHMARK (BM_Circuit<pdb::BigMuffTone>)->Apply (factorsAndChannels);
BENCHMARK (BM_Circuit<pdb::CleanGain>)->Apply (factorsAndChannels);
BENCHMARK (BM_FactoryChain)
    ->ArgNames ({ "oversampling", "channels", "chosen_kernel" })
    ->ArgsProduct ({ { 1, 2, 4, 8, 16 }, { 1, 2 }, { 1, 0 } });
