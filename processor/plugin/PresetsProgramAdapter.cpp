#include "processor/plugin/PresetsProgramAdapter.h"

#include "presets/PresetManager.h"

namespace cvb::ProgramAdapter
{

namespace
{
/** The stored preset at position index in id order, or null. */
const Preset* presetAt (const PresetManager& pm, int index)
{
    if (! juce::isPositiveAndBelow (index, (int) pm.presets.size()))
        return nullptr;

    auto it = pm.presets.begin();
    std::advance (it, index);
    return it->second.get();
}

/** Position of the first stored preset with the current preset's uid; 0 when none. */
int currentPosition (const PresetManager& pm)
{
    if (pm.currentPreset == nullptr)
        return 0;

    int position = 0;
    for (const auto& [id, preset] : pm.presets)
    {
        if (preset != nullptr && preset->uid == pm.currentPreset->uid)
            return position;
        ++position;
    }
    return 0;
}
} // namespace

int PresetsProgramAdapter::getNumPrograms()
{
    const auto* pm = presetManager->get();
    return pm == nullptr ? 1 : (int) pm->presets.size();
}

int PresetsProgramAdapter::getCurrentProgram()
{
    const auto* pm = presetManager->get();
    return pm == nullptr ? 0 : currentPosition (*pm);
}

void PresetsProgramAdapter::setCurrentProgram (int index)
{
    auto* pm = presetManager->get();
    if (pm == nullptr)
        return;

    if (pm->currentPreset != nullptr && currentPosition (*pm) == index)
        return;

    if (const auto* preset = presetAt (*pm, index))
    {
        // The map may change while the preset loads; load from a copy.
        const Preset copy (*preset);
        pm->loadPreset (copy, nullptr);
    }
}

juce::String PresetsProgramAdapter::getProgramName (int index)
{
    const auto* pm = presetManager->get();
    if (pm == nullptr)
        return {};

    const auto* preset = presetAt (*pm, index);
    return preset != nullptr ? preset->name : juce::String();
}

} // namespace cvb::ProgramAdapter
