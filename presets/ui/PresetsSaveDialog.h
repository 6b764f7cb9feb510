#pragma once

#include "presets/Preset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace cmn
{
class IAppAdapter;
}

namespace pdb
{

/** What the save dialog hands to the preset bar: the name and category as typed,
    and, when an existing preset was edited, the file it came from. That file is
    removed by the save flow only once the edited preset is written elsewhere. */
struct PresetSaveInfo
{
    juce::String name;
    juce::String category;
    juce::File replacedFile;
};

/**
    The form in which the player names a preset before it is saved: a name, a
    category, "OK" and "Cancel". It saves the live state as a new preset ("Preset
    Saving") or edits the current user preset ("Preset Editing"), and lives in the
    preset bar's modal floating window for the bar's whole life.

    Message thread only.
*/
class PresetsSaveDialog : public juce::Component
{
public:
    PresetsSaveDialog();
    ~PresetsSaveDialog() override;

    /** Fills the form for a new preset (preset null) or for editing preset, whose
        file (or would-be user preset file) is file; sets the title and OK's action. */
    void prepareToShow (const cvb::Preset* preset, const juce::File& file);

    /** The save callback; the preset bar sets it. */
    std::function<void (const PresetSaveInfo&)> onSave;

    /** Whose product string titles the dialog's messages (the built-in one
        while null); the preset bar sets it. */
    const cmn::IAppAdapter* adapter = nullptr;

    bool isNewPreset = true;

    juce::TextEditor& getNameEditor() noexcept { return presetNameEditor; }
    juce::TextEditor& getCategoryEditor() noexcept { return categoryEditor; }
    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The layout, in pixels: labels and editors in rows from the top, the
        buttons side by side in a row near the bottom. A row gets less when the
        dialog is too short for it. */
    static constexpr int defaultWidth = 400;
    static constexpr int defaultHeight = 200;
    static constexpr int rowHeight = 32;
    static constexpr int buttonRowHeight = 28;
    static constexpr int bottomMargin = 8;     ///< below the buttons
    static constexpr int buttonHalfGap = 5;    ///< each button's share of the gap between them

private:
    void okClicked (const juce::File& editedFile);
    void hideWindow();

    juce::Label nameLabel;
    juce::Label categoryLabel;
    juce::TextEditor presetNameEditor;
    juce::TextEditor categoryEditor;
    juce::TextButton okButton { "OK" };
    juce::TextButton cancelButton { "Cancel" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsSaveDialog)
};

} // namespace pdb
