#pragma once

#include "presets/PresetManager.h"

namespace cvb
{

/**
    Switching between the A and B states, undoably: the first perform loads the
    slot being switched to, recording that load in a private undo manager;
    redo and undo replay it and flip which slot is active.
*/
class PresetManager::SwitchABStatesAction final : public juce::UndoableAction
{
public:
    /** @param wasB  whether B was active when the switch was asked for */
    SwitchABStatesAction (PresetManager& manager, bool wasB);
    ~SwitchABStatesAction() override;

    /** The slot to switch to and the live state just stored in the active slot.
        Without them the action does nothing. */
    void setSlots (std::unique_ptr<Preset> target, std::unique_ptr<Preset> saved);

    bool perform() override;
    bool undo() override;

private:
    PresetManager& manager;
    bool wasB;
    std::unique_ptr<juce::UndoManager> history;
    std::unique_ptr<Preset> target;
    std::unique_ptr<Preset> saved;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SwitchABStatesAction)
};

} // namespace cvb
