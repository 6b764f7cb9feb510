#pragma once

#include "processor/BaseProgramAdapter.h"

#include <memory>

namespace cvb
{
class PresetManager;
}

namespace cvb::ProgramAdapter
{

/**
    Presents the presets of a preset manager as the host's programs: program n is
    the n-th stored preset in ascending id order. It reads the owner's preset
    manager member at every call, so it follows whichever manager the owner holds
    (none at all gives one nameless program).

    Called on the host's message thread; a selection loads a preset.
*/
class PresetsProgramAdapter final : public BaseProgramAdapter
{
public:
    explicit PresetsProgramAdapter (const std::unique_ptr<PresetManager>& presetManagerMember)
        : presetManager (&presetManagerMember)
    {
    }

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

private:
    const std::unique_ptr<PresetManager>* presetManager;
};

} // namespace cvb::ProgramAdapter
