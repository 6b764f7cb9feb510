#pragma once

#include <juce_core/juce_core.h>

namespace cvb
{

/**
    Names of the preset element and its attributes, of the element that carries
    the current preset inside the processor's saved state, and the default name
    of the user's own preset vendor. Defined once, beside cvb::Preset.
*/
struct PresetXmlIDs
{
    static const juce::Identifier preset;       ///< "Preset": tag of a preset's element
    static const juce::Identifier uid;          ///< "uid": the preset's identifier
    static const juce::Identifier name;         ///< "name": the preset's display name
    static const juce::Identifier plugin;       ///< "plugin": product string of the owning product
    static const juce::Identifier vendor;       ///< "vendor"
    static const juce::Identifier category;     ///< "category"
    static const juce::Identifier version;      ///< "version": three integers joined by "."
    static const juce::Identifier presetFile;   ///< "preset_file": full path of the preset's file
    static const juce::Identifier extraInfo;    ///< "extra_info": tag of the free-form extra element
    static const juce::String defaultUserVendor; ///< "User"
    static const juce::Identifier presetState;  ///< "Preset_State": child of the saved "state" element
    static const juce::Identifier presetDirty;  ///< "preset_dirty": 1 when the current preset has unsaved changes
};

} // namespace cvb
