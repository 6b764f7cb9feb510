#pragma once

#include "effects/ChainHost.h"

#include <juce_data_structures/juce_data_structures.h>

/** The least a chain needs from its processor, for benchmarks that walk a chain on its own. */
struct BenchHost : pdb::ChainHost
{
    juce::UndoManager undoManager;
    juce::UndoManager* getUndoManager() noexcept override { return &undoManager; }
    bool isNonRealtime() const noexcept override { return false; }
    void notifyHostOfParameterInfoChange() override {}
    pdb::PresetChangedMark* getPresetChangedMark() noexcept override { return nullptr; }
};
