/*
 * Makes one preset load a single undoable step. The perform method makes the preset with the new
 * uid current, applies the copied state the first time and clears the dirty flag; undo goes back
 * to the previous uid and flag. Both end by telling the listeners and the host.
 */
#include "presets/LoadPresetAction.h"

namespace cvb
{

PresetManager::LoadPresetAction::~LoadPresetAction() = default;

PresetManager::LoadPresetAction::LoadPresetAction (PresetManager& managerToUse, const juce::XmlElement& state,
                                                   const juce::String& previous, const juce::String& loaded)
    : manager (managerToUse), newState (state), previousUid (previous), newUid (loaded)
{
}

PresetManager::PresetPtr PresetManager::LoadPresetAction::findPreset (const juce::String& uid) const
{
    // Looked up by uid rather than through a held pointer, because a folder scan replaces the
    // stored Preset objects.
    if (auto stored = manager.findPresetByUid (uid))
        return stored;

    return manager.defaultPreset;
}

bool PresetManager::LoadPresetAction::perform()
{
    previousDirty = manager.dirty;
    manager.currentPreset = findPreset (newUid);

    if (history == nullptr)
    {
        history = std::make_unique<juce::UndoManager> (30000, 30);
        manager.applyPresetState (&newState, history.get());
    }
    else
    {
        history->redo();
    }

    // Cleared after the state is applied, since the parameter changes this causes reach markDirty.
    manager.dirty = false;
    manager.listeners.call ([] (Listener& l) { l.presetDirtyChanged(); });
    manager.listeners.call ([] (Listener& l) { l.currentPresetChanged(); });
    manager.notifyHostOfProgramChange();
    return true;
}

bool PresetManager::LoadPresetAction::undo()
{
    manager.currentPreset = findPreset (previousUid);
    manager.dirty = previousDirty;
    manager.listeners.call ([] (Listener& l) { l.presetDirtyChanged(); });

    if (history != nullptr)
        history->undo();

    manager.listeners.call ([] (Listener& l) { l.currentPresetChanged(); });
    manager.notifyHostOfProgramChange();
    return true;
}

} // namespace cvb
