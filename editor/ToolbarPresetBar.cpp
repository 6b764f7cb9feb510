#include "editor/PluginToolbar.h"

#include "editor/PluginEditor.h"
#include "presets/ui/pdb/PresetsComp.h"
#include "processor/PluginProcessor.h"

namespace cmn
{

// The preset bar over the processor's chain preset manager; the slot stays empty
// for a processor without one.
std::unique_ptr<juce::Component> PluginToolbar::createPresetBar (PluginEditor& editor)
{
    return pdb::PresetsComp::createFor (editor.getPluginProcessor().getPresetManager());
}

} // namespace cmn
