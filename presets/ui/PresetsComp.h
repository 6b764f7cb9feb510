#pragma once

#include "presets/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

namespace cvb
{

/**
    The framework's preset selector: a combo box showing the current preset's
    name ("*" appended while the sound changed) whose menu lists every preset by
    vendor and category, followed by sections to reset, save, delete, copy, paste
    and load presets and to open or choose the user preset folder. A subclass may
    add previous and next buttons.

    Menu actions hold shared preset pointers, so a rescan while the menu is open
    leaves them valid. Message thread only.
*/
class PresetsComp : public juce::Component,
                    protected PresetManager::Listener,
                    private juce::AsyncUpdater
{
public:
    enum ColourIds
    {
        backgroundColourId = 0,
        textColourId = 1,
        highlightColourId = 2
    };

    /** The combo box: arrow keys step through the presets, Return opens the menu. */
    class PresetComboBox : public juce::ComboBox
    {
    public:
        explicit PresetComboBox (PresetManager& manager);
        bool keyPressed (const juce::KeyPress& key) override;

    private:
        PresetManager& presetManager;
    };

    /** Asks for a file (or a folder) and hands the choice, an empty file when
        there is none, to done. Tests set one so that no real chooser opens. */
    using Chooser = std::function<void (const juce::String& title, bool folder, std::function<void (const juce::File&)> done)>;

    explicit PresetsComp (PresetManager& manager);
    ~PresetsComp() override;

    //==============================================================================
    /** Steps to the next (true) or previous preset on the button's click. */
    void setupNextPrevButton (juce::Button& button, bool next);

    /** Saves the live state as a user preset under fileName, a path relative to
        the user preset folder whose levels are each cleaned into one safe folder
        or file name. Nothing happens without an existing user preset folder. */
    void saveCurrentStateAs (const juce::String& fileName);

    /** Loads a preset copied as XML text; text that is no preset shows the load
        failure. A "preset_file" outside the user preset folder is not kept. */
    void pastePresetText (const juce::String& text);

    /** The current preset's XML text, as "Copy Current Preset" puts it on the
        clipboard; empty without a current preset. */
    juce::String getCurrentPresetText() const;

    /** Reads a preset file through the manager and loads it. */
    void loadPresetFromFile (const juce::File& file);

    juce::ComboBox& getComboBox() noexcept { return *comboBox; }
    juce::TextEditor& getNameEditor() noexcept { return nameEditor; }
    juce::Button* getPrevButton() const noexcept { return prevButton.get(); }
    juce::Button* getNextButton() const noexcept { return nextButton.get(); }

    /** Opens the user preset folder in the desktop's file browser when it exists. */
    bool openUserPresetFolder();

    /** Replaces the operating system's chooser (tests). */
    Chooser chooser;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The layout, in pixels: the arrow buttons at the ends, the list (or the
        name editor) between them, and the rounded fill behind it. */
    static constexpr int arrowWidth = 20;
    static constexpr int boxInset = 2;                      ///< between an arrow's column and the list
    static constexpr int fillInset = arrowWidth + boxInset;  ///< the fill's distance from each end, arrows or not
    static constexpr float fillCorner = 5.0f;

    //==============================================================================
    void handleAsyncUpdate() override;
    void presetListChanged() override;
    void presetDirtyChanged() override;
    void currentPresetChanged() override;

    /** Opens the folder chooser; the choice goes to the manager, then callback
        runs (also when nothing was chosen). */
    virtual void chooseUserPresetFolder (std::function<void()> callback);

    virtual int createPresetsMenu (int firstId);
    virtual int addSavePresetOptions (int lastId);
    virtual int addSharePresetOptions (int lastId);
    virtual int addPresetFolderOptions (int lastId);

    /** Shows the name editor with "MyPreset" selected. */
    virtual void saveUserPreset();

    virtual void updateDisplayedName();

    /** Loads a preset from outside the store when it has a state; shows the load
        failure otherwise. */
    virtual void loadPresetSafe (std::unique_ptr<Preset> preset);

protected:
    /** Code-point order, case-sensitive (upper case before lower case): the
        order of vendors, categories and names in the menus. */
    struct CodePointLess
    {
        bool operator() (const juce::String& a, const juce::String& b) const;
    };

    /** Adds an item whose action first restores the displayed name. */
    template <typename Action>
    void addPresetMenuItem (juce::PopupMenu& menu, int itemId, const juce::String& text, Action&& action)
    {
        menu.addItem (juce::PopupMenu::Item (text).setID (itemId).setAction (
            [this, a = std::forward<Action> (action)]
            {
                updateDisplayedName();
                a();
            }));
    }

    /** Each vendor's menu: its category submenus in code-point order (presets in
        id order inside), then its presets without a category, in id order or
        sorted by name. result gets the largest of firstId and every row id. */
    std::map<juce::String, juce::PopupMenu, CodePointLess> buildVendorMenus (int firstId, bool sortLoose, int& result);

    /** One menu row that loads the preset (held, so a rescan leaves it valid). */
    juce::PopupMenu::Item makePresetItem (int id, const PresetManager::PresetPtr& preset);


    /** The file that a relative name typed by the user names inside folder: each
        level cleaned into one safe name, empty levels dropped; an empty file when
        nothing is left. */
    static juce::File getTargetInFolder (const juce::File& folder, const juce::String& relativeName);

    /** Runs the test chooser when set, else the operating system's. */
    void launchChooser (const juce::String& title, bool folder, const juce::File& start, const juce::String& pattern,
                        std::function<void (const juce::File&)> done);

    /** Deletes the current preset's file after asking, when it is a user preset
        (the "Delete Preset" item). */
    void deleteCurrentPreset();

    /** The question before a preset file is deleted, and the message when the
        current preset has no file that may be deleted. */
    static constexpr const char* deleteQuestion
        = "Are you sure you want to delete this preset? This operation cannot be undone.";
    static constexpr const char* noDeletableFileMessage = "Unable to find preset file!";

    PresetManager& presetManager;
    std::unique_ptr<PresetComboBox> comboBox;
    juce::TextEditor nameEditor;
    std::unique_ptr<juce::Button> prevButton;
    std::unique_ptr<juce::Button> nextButton;
    std::shared_ptr<juce::FileChooser> fileChooser;
    juce::String displayedName;

private:
    void finishNaming (bool save);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComp)
};

} // namespace cvb
