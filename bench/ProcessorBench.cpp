// Cost of the whole processor: processBlock with the factory preset's chain, stereo, 48 kHz,
// blocks of 256, at every oversampling choice. The "x_realtime" counter is the real-time
// factor (input seconds per CPU second). Beside it, what starting audio and switching the
// oversampling cost: prepareToPlay, and the block that switches.

#include "constants/ParamIDs.h"
#include "effects/EffectsChain.h"
#include "effects/InputProcessor.h"
#include "effects/OutputProcessor.h"
#include "effects/product/MudHowlProcessor.h"
#include "processor/IAppAdapter.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>

namespace
{
constexpr double deviceRate = 48000.0;
constexpr int deviceBlock = 256;

/** Keeps logs and settings of the benchmark out of the user's folders. */
void useScratchHome()
{
    static const auto folder = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("mudhowl_bench", {});
        f.createDirectory();
        setenv ("HOME", f.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", f.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        return f;
    }();
    juce::ignoreUnused (folder);
}

/** The processor around a chain that only connects its input to its output: the
    cost of the audio stage itself (modes, gains, oversampling, dry path, meters). */
juce::XmlElement straightChain()
{
    juce::XmlElement root ("effect_chain");
    auto* in = root.createNewChildElement ("effect");
    in->setAttribute ("uid", pdb::InputProcessor::typeUid);
    in->setAttribute ("inst", -1);
    auto* port = in->createNewChildElement ("port_0");
    port->setAttribute ("connection_0", -1);
    port->setAttribute ("connection_end_0", 0);
    auto* out = root.createNewChildElement ("effect");
    out->setAttribute ("uid", pdb::OutputProcessor::typeUid);
    out->setAttribute ("inst", -1);
    return root;
}

/** A processor with the factory preset's chain (or only the stage), not yet prepared. */
std::unique_ptr<MudHowlProcessor> makeProcessor (bool withFactoryChain)
{
    useScratchHome();
    // The adapter (and the settings it holds) must outlive JUCE's shutdown at exit,
    // so it is made before the initialiser, whose static is then destroyed first.
    static const auto adapter = cmn::getAppAdapter();
    static juce::ScopedJuceInitialiser_GUI juceInit;

    auto processor = std::make_unique<MudHowlProcessor>();
    std::vector<cvb::Preset> presets;
    cmn::getAppAdapter()->addFactoryPresets (presets);
    const auto chain = withFactoryChain && ! presets.empty() && presets.front().state != nullptr
                         ? *presets.front().state
                         : straightChain();
    pdb::EffectsChain::applyState (processor->getEffectsChain()->getEditContext(), &processor->getUndoManager(),
                                   &chain, {}, false);
    return processor;
}

/** Chooses the oversampling factor (0..4) and filter mode (0 minimum phase, 1 linear phase). */
void chooseOversampling (MudHowlProcessor& processor, int factor, int mode)
{
    for (auto [id, index] : { std::pair { cmn::ParamIDs::osFactor, factor }, std::pair { cmn::ParamIDs::osMode, mode } })
    {
        auto* p = processor.getParameterTree().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 ((float) index));
    }
}

void runProcessor (benchmark::State& state, bool withFactoryChain)
{
    auto owner = makeProcessor (withFactoryChain);
    auto& processor = *owner;
    chooseOversampling (processor, (int) state.range (0), (int) state.range (1));
    processor.prepareToPlay (deviceRate, deviceBlock);

    juce::AudioBuffer<float> buffer (2, deviceBlock);
    juce::MidiBuffer midi;
    long position = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < deviceBlock; ++i, ++position)
        {
            const auto t = (double) (position % 24000) / deviceRate;
            const auto s = (float) (0.3 * std::exp (-4.0 * t) * (2.0 * std::fmod (t * 110.0, 1.0) - 1.0));
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
        }
        state.ResumeTiming();

        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    processor.releaseResources();

    const auto blocks = (double) state.iterations();
    state.counters["x_realtime"] = benchmark::Counter (blocks * deviceBlock / deviceRate, benchmark::Counter::kIsRate);
}
void BM_ProcessorFactoryChain (benchmark::State& state) { runProcessor (state, true); }
void BM_ProcessorStageOnly (benchmark::State& state) { runProcessor (state, false); }

/** Starting audio: prepareToPlay with the factory chain at one oversampling choice. */
void BM_ProcessorPrepare (benchmark::State& state)
{
    auto processor = makeProcessor (true);
    chooseOversampling (*processor, (int) state.range (0), (int) state.range (1));

    for (auto _ : state)
        processor->prepareToPlay (deviceRate, deviceBlock);

    processor->releaseResources();
}

/** The block in which the oversampling choice changes, from "Off" (from "16x" when the
    choice is "Off" itself): the audio thread prepares every node for the new rate inside it.
    Only that block is timed; the way back is not. */
void BM_OversamplingSwitch (benchmark::State& state)
{
    const auto factor = (int) state.range (0), mode = (int) state.range (1);
    const auto fromFactor = factor == 0 ? 4 : 0;

    auto processor = makeProcessor (true);
    chooseOversampling (*processor, fromFactor, mode);
    processor->prepareToPlay (deviceRate, deviceBlock);

    juce::AudioBuffer<float> buffer (2, deviceBlock);
    juce::MidiBuffer midi;
    auto block = [&] (int f)
    {
        chooseOversampling (*processor, f, mode);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < deviceBlock; ++i)
                buffer.setSample (ch, i, 0.3f * std::sin (0.0144f * (float) i));
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    };

    for (auto _ : state)
    {
        block (factor);
        state.PauseTiming();
        block (fromFactor);
        state.ResumeTiming();
    }

    processor->releaseResources();
}

/** Every oversampling factor (0..4) in both filter modes. */
void everyChoice (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "factor", "linear" });
    b->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 0, 1 } });
}
} // namespace

BENCHMARK (BM_ProcessorStageOnly)->Apply (everyChoice)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorFactoryChain)->Apply (everyChoice)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorPrepare)->Apply (everyChoice)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OversamplingSwitch)->Apply (everyChoice)->Unit (benchmark::kMillisecond);
