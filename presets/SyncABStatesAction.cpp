/*
 * Overwrites one A/B slot with a copy of the new or the old content, both handed over through
 * setSlot, which has to run before perform.
 */
#include "presets/SyncABStatesAction.h"

namespace cvb
{

PresetManager::SyncABStatesAction::SyncABStatesAction (PresetManager& managerToUse)
    : manager (managerToUse)
{
}

PresetManager::SyncABStatesAction::~SyncABStatesAction() = default;

void PresetManager::SyncABStatesAction::setSlot (std::unique_ptr<Preset>* slotToWrite,
                                                 std::unique_ptr<Preset> newContent,
                                                 std::unique_ptr<Preset> oldContent)
{
    slot = slotToWrite;
    newValue = std::move (newContent);
    oldValue = std::move (oldContent);
}

// The slot receives a copy, so newValue and oldValue stay with the action and perform and undo can
// alternate repeatedly.
bool PresetManager::SyncABStatesAction::perform()
{
    if (slot == nullptr || newValue == nullptr || oldValue == nullptr)
        return false;

    *slot = makeSlotCopy (*newValue);
    return true;
}

bool PresetManager::SyncABStatesAction::undo()
{
    if (slot == nullptr || newValue == nullptr || oldValue == nullptr)
        return false;

    *slot = makeSlotCopy (*oldValue);
    return true;
}

} // namespace cvb
