#pragma once

#include "presets/PresetManager.h"

namespace cvb
{

/**
    Loading one preset, undoably. The first perform applies the preset's state
    and records the edits that makes in a private undo manager; redo and undo
    replay that history. Perform and undo also move the current preset and the
    dirty flag and tell the listeners and the host.
*/
class PresetManager::LoadPresetAction final : public juce::UndoableAction
{
public:
    /** @param newState     copied: the state element of the preset being loaded
        @param previousUid  uid of the current preset, empty without one
        @param newUid       uid of the preset being loaded */
    LoadPresetAction (PresetManager& manager, const juce::XmlElement& newState,
                      const juce::String& previousUid, const juce::String& newUid);
    ~LoadPresetAction() override;

    bool perform() override;
    bool undo() override;
    int getSizeInUnits() override { return 500; }

private:
    /** The stored preset with that uid, or the default preset. */
    PresetPtr findPreset (const juce::String& uid) const;

    PresetManager& manager;
    juce::XmlElement newState;
    std::unique_ptr<juce::UndoManager> history;
    bool previousDirty = false;
    juce::String previousUid;
    juce::String newUid;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadPresetAction)
};

} // namespace cvb
