/*
 * Switches between the A and B states by loading the target slot once into a private undo history
 * that later undo and redo calls replay, so setSlots has to come before the first perform.
 */
#include "presets/SwitchABStatesAction.h"

namespace cvb
{

PresetManager::SwitchABStatesAction::SwitchABStatesAction (PresetManager& managerToUse, bool wasStateB)
    : manager (managerToUse), wasB (wasStateB)
{
}

PresetManager::SwitchABStatesAction::~SwitchABStatesAction() = default;

void PresetManager::SwitchABStatesAction::setSlots (std::unique_ptr<Preset> targetSlot, std::unique_ptr<Preset> savedSlot)
{
    target = std::move (targetSlot);
    saved = std::move (savedSlot);
}

bool PresetManager::SwitchABStatesAction::perform()
{
    if (target == nullptr || saved == nullptr)
        return false;

    // A null history marks the first run; loading again on a redo would record the load anew
    // instead of replaying it.
    if (history == nullptr)
    {
        history = std::make_unique<juce::UndoManager> (30000, 30);
        manager.loadPreset (*target, history.get());
    }
    else
    {
        history->redo();
    }

    manager.isStateB = ! wasB;
    return true;
}

bool PresetManager::SwitchABStatesAction::undo()
{
    if (history == nullptr || target == nullptr || saved == nullptr)
        return false;

    history->undo();
    manager.isStateB = wasB;
    return true;
}

} // namespace cvb
