#include "presets/PresetSearchDatabase.h"

#include <benchmark/benchmark.h>

// One keystroke in the preset search: a two-token query over a store of
// generated presets (names of two or three words, a vendor, a category).
static void BM_PresetSearchQuery (benchmark::State& state)
{
    static const char* const words[] { "fuzz", "muff", "crunch", "lead", "warm", "velvet", "grit", "doom",
                                       "stoner", "glass", "bright", "dark", "sustain", "octave", "gate", "tone" };
    juce::Random random (7);
    auto word = [&] { return juce::String (words[random.nextInt (16)]); };

    const juce::XmlElement chain ("effect_chain");
    cvb::PresetManager::PresetMap presets;
    for (int id = 0; id < (int) state.range (0); ++id)
        presets[id] = std::make_shared<cvb::Preset> (word() + " " + word() + " " + juce::String (id), "Vendor" + word(),
                                                     chain, word(), juce::File());

    juce::Logger::setCurrentLogger (nullptr);
    pdb::PresetSearchDatabase db;
    db.build (presets);

    for (auto _ : state)
        benchmark::DoNotOptimize (db.query ("muf lead"));
}
BENCHMARK (BM_PresetSearchQuery)->Arg (100)->Arg (2000);
