#pragma once

#include "effects/ChainHost.h"
#include "presets/PresetManager.h"

namespace cmn
{
class IAppAdapter;
}

namespace pdb
{

class EffectsChain;

/**
    The product's preset manager: its presets hold the effects chain's
    "effect_chain" element, and loading one rebuilds the chain through the
    chain's undoable edits.

    It supplies the factory presets (the application adapter's, or the embedded
    fallback), the ".mudhowl_preset" files of the user preset folder (one file
    per preset under vendor and category folders), the preset order and the
    start-up sequence. The chain, not the parameter tree, reports changes of the
    sound: it marks the current preset changed through PresetChangedMark.

    Message thread only.
*/
class PresetManager : public cvb::PresetManager, public PresetChangedMark
{
public:
    /** Where the chosen user preset folder is remembered: a file of this name
        in the settings folder (cmn::SettingsFolderGuard), apart from the preset
        folder itself. */
    static const juce::String defaultFolderLinkName;

    /** Vendor of every factory preset. */
    static const juce::String factoryVendor;

    /** Longest folder or file name part, in UTF-8 bytes, that getUserPresetFile
        makes from a name, leaving room for the extension and a temporary suffix
        below the file system's 255-byte limit. */
    static constexpr int maxNameBytes = 180;

    /** adapter gives the preset file extension and the factory presets; it
        must outlive the manager. */
    PresetManager (juce::AudioProcessorValueTreeState& parameterTree, juce::AudioProcessor& processor,
                   EffectsChain& chain, cmn::IAppAdapter& adapter);
    ~PresetManager() override;

    /** The start-up sequence: registers the factory presets, chooses and loads the
        default preset (leaving nothing to undo), remembers linkPath as the
        folder-link path and scans the user preset folder. */
    void initialise (const juce::String& linkName = defaultFolderLinkName);

    //==============================================================================
    /** Does nothing: the chain reports changes of the sound. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    juce::String getPresetFileExtension() const override;

    /** Logs "Loading preset: <uid> <name>" and loads it. */
    void loadPreset (const cvb::Preset& preset, juce::UndoManager* undoManager = nullptr) override;

    /** The linked folder when it exists, else the default folder
        (Documents/Corvane/Plugin_Presets/Corvane-MudHowl), created when missing. */
    juce::File getUserPresetFolder() const override;

    /** Keeps the factory presets and rebuilds the rest from the preset files under
        folder, in preset order. */
    void scanPresetFolder (const juce::File& folder) override;

    /** Moves the user's presets to the vendor folder of name ("User" when empty). */
    void setUserVendor (const juce::String& name) override;

    /** The chain's state for a preset, "state_version" "1.0.0". */
    std::unique_ptr<juce::XmlElement> createCurrentStateXml() override;

    /** Applies an "effect_chain" element to the chain within the caller's
        transaction; a null element changes nothing. */
    void applyPresetState (const juce::XmlElement* state, juce::UndoManager* undoManager) override;

    //==============================================================================
    /** Appends the factory presets to list, vendor "Corvane", checked and sorted. */
    void getFactoryPresets (std::vector<cvb::Preset>& list) const;

    /** The element's "state_version"; 1.0.0 when it has none (or is null). */
    static cvb::Preset::Version readStateVersion (const juce::XmlElement* state);

    /** The file of a user preset: user preset folder / vendor / category / name +
        extension, an empty vendor or category adding no level.

        Names, categories and vendors are typed by the user or read from files, so
        each is cleaned here, and only here, into one safe folder or file name:
        no control characters, separators turned into "_", no leading dot (so no
        "." or ".." level and no hidden file) or "~", at most maxNameBytes. Saving, the
        overwrite check, deleting and the vendor rename all use this path, and it
        always lies inside the user preset folder. */
    juce::File getUserPresetFile (const juce::String& vendor, const juce::String& category,
                                  const juce::String& name) const;

    /** One cleaned folder or file name part (see getUserPresetFile); empty when
        nothing usable is left. */
    static juce::String cleanNamePart (const juce::String& text);

    /** The preset order: vendor, then category, then name (ascending with a
        category, descending without), comparing exact code points. */
    static bool isBefore (const cvb::Preset& a, const cvb::Preset& b);

    //==============================================================================
    bool isPresetChanged() const override { return isDirty(); }
    void setPresetChanged (bool changed) override { setDirty (changed); }

    /** The adapter the manager was made with. */
    cmn::IAppAdapter& getAdapter() const noexcept { return adapter; }

    EffectsChain* chain;

private:
    /** Removes the old vendor's folder when the rename left nothing in it. */
    void removeEmptyVendorFolder (const juce::String& oldVendor) const;

    cmn::IAppAdapter& adapter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

} // namespace pdb
