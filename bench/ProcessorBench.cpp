// Cost of the whole processor: processBlock with the factory preset's chain, stereo, 48 kHz,
// blocks of 256, at every oversampling choice. The "x_realtime" counter is the real-time
// factor (input seconds per CPU second).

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

void runProcessor (benchmark::State& state, bool withFactoryChain)
{
    useScratchHome();
    // The adapter (and the settings it holds) must outlive JUCE's shutdown at exit,
    // so it is made before the initialiser, whose static is then destroyed first.
    static const auto adapter = cmn::getAppAdapter();
    static juce::ScopedJuceInitialiser_GUI juceInit;

    const auto factor = (int) state.range (0);
    const auto mode = (int) state.range (1);

    MudHowlProcessor processor;
    std::vector<cvb::Preset> presets;
    cmn::getAppAdapter()->addFactoryPresets (presets);
    const auto chain = withFactoryChain && ! presets.empty() && presets.front().state != nullptr
                         ? *presets.front().state
                         : straightChain();
    pdb::EffectsChain::applyState (processor.getEffectsChain()->getEditContext(), &processor.getUndoManager(),
                                   &chain, {}, false);

    auto setChoice = [&processor] (const juce::String& id, int index)
    {
        auto* p = processor.getParameterTree().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 ((float) index));
    };
    setChoice (cmn::ParamIDs::osFactor, factor);
    setChoice (cmn::ParamIDs::osMode, mode);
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
} // namespace

BENCHMARK (BM_ProcessorStageOnly)
    ->ArgNames ({ "factor", "linear" })
    ->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);

BENCHMARK (BM_ProcessorFactoryChain)
    ->ArgNames ({ "factor", "linear" })
    ->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
