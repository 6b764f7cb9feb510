#pragma once

#include "look/CvLook.h"
#include "look/widgets/ButtonFlashWatch.h"
#include "look/widgets/FloatingWindow.h"
#include "look/widgets/MainToolbarButton.h"
#include "presets/pdb/PresetManager.h"
#include "presets/ui/PresetSearchWindow.h"
#include "presets/ui/PresetsComp.h"
#include "presets/ui/PresetsSaveDialog.h"

#include <memory>

namespace pdb
{

/**
    The product's preset bar in the editor's toolbar: the current preset's name
    ("*" while changed) in a combo box between a previous and a next button, and
    a menu that starts with a row of actions (reset, save, save as, open folder,
    search, delete), then the other vendors' submenus, the factory presets and,
    after a separator, the user's presets. It owns the save dialog and the
    preset search window and runs saving and deleting through the manager's
    getUserPresetFile, so every written or removed file lies in the user folder.

    Put it in the toolbar's preset slot with
        pdb::PresetsComp::createFor (processor.getPresetManager())
    and give it bounds; nothing else is needed. Message thread only, except that
    the current preset may change on another thread.
*/
class PresetsComp : public cvb::PresetsComp
{
public:
    /** The row of action buttons at the top of the preset menu. */
    class PresetActionToolbar : public juce::Component
    {
    public:
        explicit PresetActionToolbar (PresetsComp& owner);
        ~PresetActionToolbar() override;

        void paint (juce::Graphics& g) override;
        void resized() override;

        /** Square buttons as high as the row, from the left; the delete button
            at the right end. Pixels at each end, and the gap between buttons as
            a fraction of their side. */
        static constexpr int edgeInset = 4;
        static constexpr int sidesPerGap = 3;  ///< a gap is a third of a button's side

        PresetsComp* owner;
        PresetManager& presetManager;
        std::unique_ptr<cmn::MainToolbarButton> saveButton, saveAsButton, deleteButton, openFolderButton, resetButton,
            searchButton;

        /** The actions behind the buttons, run at once (a click defers them). */
        void editCurrentPreset();
        void saveAsNewPreset();
        void resetToCurrentPreset();
        void openSearch();

    private:
        std::unique_ptr<cmn::MainToolbarButton> createButton (const juce::String& glyph, const juce::String& tooltip,
                                                              std::function<void()> action);

        cmn::ButtonFlashWatch flashWatch { *this };  // the row leaves with its menu, mostly by a click of its own

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetActionToolbar)
    };

    explicit PresetsComp (PresetManager& manager);
    ~PresetsComp() override;

    /** A bar over the processor's preset manager (getPresetManager), or null when
        that is not the chain preset manager. */
    static std::unique_ptr<PresetsComp> createFor (cvb::PresetManager* manager);

    /** The save dialog's save callback: checks for a file to overwrite, asks, and
        saves. */
    void savePreset (const PresetSaveInfo& info);

    /** Deletes the current user preset's file after asking. */
    void safeDeleteCurrentPreset();

    /** The editor (or, without one, the bar's parent) over which questions and
        messages are shown; null without a parent. */
    juce::Component* getDialogParent() const;

    PresetActionToolbar* getActionToolbar() const noexcept { return actionToolbar.get(); }
    cmn::FloatingWindow<PresetsSaveDialog, true>& getSaveDialogWindow() noexcept { return saveDialogWindow; }
    cmn::FloatingWindow<PresetSearchWindow, false>& getSearchWindow() noexcept { return searchWindow; }

    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void presetListChanged() override;

    /** The rounded box behind the list, between the square arrow buttons: its
        inset above and below the list, and its corners, pixels. */
    static constexpr int boxInsetY = 2;
    static constexpr float boxCorner = 8.0f;

    void currentPresetChanged() override;
    int createPresetsMenu (int firstId) override;

    PresetManager& chainPresetManager;

private:
    void overwriteCheck (const PresetSaveInfo& info);
    void saveStep (const PresetSaveInfo& info);
    void showSaveDialog();

    cmn::FloatingWindow<PresetsSaveDialog, true> saveDialogWindow;
    cmn::FloatingWindow<PresetSearchWindow, false> searchWindow;
    std::unique_ptr<PresetActionToolbar> actionToolbar;
    std::shared_ptr<cmn::CvLook> sharedLook;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetsComp)
};

} // namespace pdb
