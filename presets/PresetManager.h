#pragma once

#include "presets/Preset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

namespace cvb
{

/**
    The framework's preset store and the place where presets are loaded.

    It keeps every known preset under an integer id, grouped by vendor: the
    user's own presets from USER_VENDOR_BASE_ID up, factory presets and presets
    of other vendors from 0 up; the id order is the order of every preset list.
    It knows the current and the default preset, whether the sound changed since
    the last load (the dirty flag), holds the two A/B slots and the user preset
    folder, and tells listeners about changes. Every load is an undoable action
    on the processor's undo manager.

    Presets are held by shared pointers: an object that a caller, a listener, the
    current preset or the default preset still refers to stays valid when a scan
    rebuilds the store.

    Message thread only, except parameterChanged (any thread).
*/
class PresetManager : private juce::AudioProcessorValueTreeState::Listener
{
public:
    using PresetPtr = std::shared_ptr<Preset>;
    using PresetMap = std::map<int, PresetPtr>;

    /** First id of the user's own presets. */
    static constexpr int USER_VENDOR_BASE_ID = 1000000;

    /** Told about changes of the store, the dirty flag and the current preset. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The store changed (a scan, the factory presets registered). */
        virtual void presetListChanged() {}

        /** The dirty flag changed. May come from a parameter change on any thread
            (the base manager's parameterChanged); this product's manager calls it
            on the message thread only. */
        virtual void presetDirtyChanged() {}

        /** The current preset changed (a load, its undo or redo). */
        virtual void currentPresetChanged() {}
    };

    class LoadPresetAction;
    class SwitchABStatesAction;
    class SyncABStatesAction;

    /** Listens to every ranged parameter of the processor through the tree. */
    PresetManager (juce::AudioProcessorValueTreeState& parameterTree, juce::AudioProcessor& processor);
    ~PresetManager() override;

    //==============================================================================
    /** Marks the sound changed (once per load) when a parameter of the tree moves.
        Any thread. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Extension of preset files, with its dot. */
    virtual juce::String getPresetFileExtension() const;

    /** Loads a preset that has a state, as an undoable action on undoManager (the
        parameter tree's when null). Without a current preset (the first load)
        the action is performed once and not kept. */
    virtual void loadPreset (const Preset& preset, juce::UndoManager* undoManager = nullptr);

    /** The folder named by the link file, or an empty file when there is none. */
    virtual juce::File getUserPresetFolder() const;

    /** Rebuilds the user presets from the files found under folder. */
    virtual void scanPresetFolder (const juce::File& folder);

    /** Renames the vendor of the user's own presets ("User" when name is empty). */
    virtual void setUserVendor (const juce::String& name);

    /** The live state that a preset would hold. */
    virtual std::unique_ptr<juce::XmlElement> createCurrentStateXml();

    /** Applies a preset's state element to the processor, recording the edits in
        undoManager where the edits are undoable. */
    virtual void applyPresetState (const juce::XmlElement* state, juce::UndoManager* undoManager);

    /** Reads a preset file; the result has no state when the file is not a
        preset of this product. A "preset_file" path inside it is kept only when it
        lies in the user preset folder. */
    virtual Preset loadPresetFile (const juce::File& file);

    //==============================================================================
    /** Stores a preset under the first free id of its vendor's block and returns
        the entry. */
    PresetMap::value_type& addPreset (Preset preset);

    /** Remembers folder in the link file and scans it. An empty path does nothing. */
    void setUserPresetFolder (const juce::File& folder);

    /** True for a file the user may delete as a preset: an existing file with the
        preset extension inside the user preset folder. A preset opened from a file
        elsewhere names a file that is not ours to delete. */
    bool isDeletableUserPresetFile (const juce::File& file) const;

    /** Deletes a file that isDeletableUserPresetFile accepts, then loads the
        default preset and rescans the user preset folder. Any other file, or one
        that cannot be deleted, is left alone and nothing changes; false then. */
    bool deleteUserPresetFile (const juce::File& file);

    /** Loads the next (or previous) stored preset, wrapping around. */
    void selectNextPreset (bool next);

    /** Stores the live sound in the active A/B slot and loads the other one. Undoable. */
    void switchABStates();

    /** Copies the live sound into the inactive A/B slot. Undoable. */
    void syncABStates();

    /** A slot copy of the current preset holding the live state; null without a
        current preset. */
    std::unique_ptr<Preset> createCurrentStatePreset();

    /** Copy of source as an A/B slot holds it: name, vendor, state, category and
        file, with source's uid; null when source has no state. */
    static std::unique_ptr<Preset> makeSlotCopy (const Preset& source);

    //==============================================================================
    /** True when the sound changed since the last load. */
    bool isDirty() const noexcept { return dirty.load(); }

    /** Sets the dirty flag and tells the listeners, whatever it was before. */
    void setDirty (bool newValue);

    /** Sets the dirty flag and tells the listeners once, when it was clear. */
    void markDirty();

    /** The stored preset with that uid (exact comparison), or null. */
    PresetPtr findPresetByUid (const juce::String& uid) const;

    /** Position in id order of the stored preset with that uid, or -1. */
    int getPresetPosition (const juce::String& uid) const;

    /** The preset whose id starts the block of vendor: 0 for vendors without one. */
    int getVendorBaseId (const juce::String& vendor) const;

    /** Removes the user block: the consecutive ids from the base of userVendor on. */
    void removeUserBlock();

    /** The processor's parameter tree and the processor. */
    juce::AudioProcessorValueTreeState& getParameterTree() const noexcept { return parameterTree; }
    juce::AudioProcessor& getProcessor() const noexcept { return processor; }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    //==============================================================================
    bool isStateB = false;          ///< which A/B slot is active: false = A
    std::unique_ptr<Preset> stateA; ///< A/B slot A
    std::unique_ptr<Preset> stateB; ///< A/B slot B

protected:
    juce::AudioProcessorValueTreeState& parameterTree;
    juce::AudioProcessor& processor;

public:
    PresetMap presets;                                 ///< id to preset, iterated in id order
    std::unordered_map<juce::String, int> vendorBaseIds; ///< first id of each vendor's block
    juce::String userVendor { PresetXmlIDs::defaultUserVendor };

    /** A preset from outside the store (restored, opened or just saved) kept
        alive while it is loaded. */
    PresetPtr externalPreset;

    /** The current preset: a stored preset, or externalPreset while a save completes. */
    PresetPtr currentPreset;

    juce::ListenerList<Listener> listeners;

    /** The sound changed since the last load. */
    std::atomic<bool> dirty { false };

    /** A stored factory preset, chosen at start-up. */
    PresetPtr defaultPreset;

    /** Name, in the settings folder (cmn::SettingsFolderGuard), of the file that
        remembers the chosen user preset folder. Set by the owner. */
    juce::String folderLinkName;

protected:
    /** Sends presetListChanged to every listener. */
    void notifyPresetListChanged();

    /** Points currentPreset at the stored preset with its uid, when there is one,
        so the current preset follows a rescan; otherwise it keeps its object. */
    void repointCurrentPreset();

    /** The link file (folderLinkName in the settings folder), or an empty file
        when folderLinkName is empty or not a plain file name. For what the user
        is told: the file is read and written through the folder. */
    juce::File getFolderLinkFile() const;

    /** True when file lies inside the user preset folder (canonical paths). */
    bool isInsideUserPresetFolder (const juce::File& file) const;

private:
    /** Tells the host that the program changed (not to Ableton Live hosting a VST3). */
    void notifyHostOfProgramChange();

    friend class LoadPresetAction;
    friend class SwitchABStatesAction;
    friend class SyncABStatesAction;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

} // namespace cvb
