#pragma once

#include "effects/ChainHost.h"

namespace testeffects
{

/** A stand-in for the processor: an undo manager, a preset changed mark that counts
    its notifications, and the flags the chain asks for. */
struct ChainTestHost : pdb::ChainHost, pdb::PresetChangedMark
{
    juce::UndoManager undoManager;
    bool hasPresetManager = true;
    bool presetChanged = false;
    int markNotifications = 0;
    bool nonRealtime = false;
    int hostNotifications = 0;
    pdb::ChainEditCallbacks callbacks;

    juce::UndoManager* getUndoManager() noexcept override { return &undoManager; }
    bool isNonRealtime() const noexcept override { return nonRealtime; }
    void notifyHostOfParameterInfoChange() override { ++hostNotifications; }
    pdb::PresetChangedMark* getPresetChangedMark() noexcept override { return hasPresetManager ? this : nullptr; }
    pdb::ChainEditCallbacks* getEditCallbacks() noexcept override { return &callbacks; }

    bool isPresetChanged() const override { return presetChanged; }
    void setPresetChanged (bool changed) override
    {
        presetChanged = changed;
        ++markNotifications;
    }
};

} // namespace testeffects
