#pragma once

#include "presets/PresetManager.h"

namespace cvb
{

/**
    Copying the live state into the inactive A/B slot, undoably: perform puts
    the new value into the slot, undo the value it held before.
*/
class PresetManager::SyncABStatesAction final : public juce::UndoableAction
{
public:
    explicit SyncABStatesAction (PresetManager& manager);
    ~SyncABStatesAction() override;

    /** The manager's slot field to overwrite, and its new and old contents.
        Without them the action does nothing. */
    void setSlot (std::unique_ptr<Preset>* slot, std::unique_ptr<Preset> newValue, std::unique_ptr<Preset> oldValue);

    bool perform() override;
    bool undo() override;

private:
    PresetManager& manager;
    std::unique_ptr<Preset>* slot = nullptr;
    std::unique_ptr<Preset> newValue;
    std::unique_ptr<Preset> oldValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncABStatesAction)
};

} // namespace cvb
