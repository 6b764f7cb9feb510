#pragma once

#include "effects/ChainHost.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

/** Starts JUCE's message-thread side once for the benchmarks that need it (the chain's job
    timer). It is never shut down: a shutdown run from a static destructor at exit would find
    JUCE's list of objects to delete already destroyed, and crash whenever only such
    benchmarks ran. */
inline void startJuceForBenchmarks()
{
    [[maybe_unused]] static const auto* juceInit = new juce::ScopedJuceInitialiser_GUI();
}

/** The least a chain needs from its processor, for benchmarks that walk a chain on its own. */
struct BenchHost : pdb::ChainHost
{
    juce::UndoManager undoManager;
    juce::UndoManager* getUndoManager() noexcept override { return &undoManager; }
    pdb::PresetChangedMark* getPresetChangedMark() noexcept override { return nullptr; }
};
