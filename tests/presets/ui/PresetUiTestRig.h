/*
 * Puts the plugin's processor and editor on screen for the preset tests and offers helpers to save
 * through the dialog, answer message boxes and read menus as text. Construction empties the user
 * preset folder, then opens the editor and finds the preset bar in its toolbar. The helpers act on
 * that bar and on the processor's own preset manager, so their effects can be read from the
 * manager or from disk. Destruction closes things in the reverse direction and deletes the folder.
 */
#pragma once

#include "../../editor/EditorTestHelpers.h"

#include "editor/PluginToolbar.h"
#include "look/widgets/FullClientDialog.h"
#include "presets/ui/pdb/PresetsComp.h"

#include <gtest/gtest.h>

namespace presetuitest
{

/** The product processor and editor on screen, with the preset bar in the
    toolbar's slot, over an empty user preset folder. */
struct BarRig
{
    BarRig()
        : manager (*dynamic_cast<pdb::PresetManager*> (processor.getPresetManager()))
    {
        // Done before the editor exists, so that it opens on an empty folder.
        clearUserFolder();
        editor = processor.createEditorIfNeeded();
        window = std::make_unique<editortest::TestWindow> (*editor);
        auto* toolbar = dynamic_cast<cmn::PluginEditor&> (*editor).getToolbar();
        bar = toolbar != nullptr ? dynamic_cast<pdb::PresetsComp*> (toolbar->getPresetBar()) : nullptr;
        // A googletest ASSERT cannot be used in a constructor, so a missing bar is only reported
        // here and the test goes on.
        EXPECT_NE (bar, nullptr);
    }

    ~BarRig()
    {
        // Dialogs close while their editor is still alive, and the window lets go of the editor
        // before the processor's editor is closed.
        cmn::closeAllDialogs (*editor);
        window.reset();
        editortest::closeEditor (processor);
        userFolder().deleteRecursively();
    }

    // Asks the manager each time, so after a change of folder this names the new one, and the
    // destructor deletes that one.
    juce::File userFolder() const { return manager.getUserPresetFolder(); }
    juce::File userVendorFolder() const { return userFolder().getChildFile (manager.userVendor); }

    void clearUserFolder()
    {
        userFolder().deleteRecursively();
        // The rescan makes the manager notice that the files are gone.
        manager.scanPresetFolder (manager.getUserPresetFolder());
        if (auto fallback = manager.defaultPreset)
            manager.loadPreset (*fallback);
    }

    juce::Array<juce::File> presetFiles() const
    {
        return userFolder().findChildFiles (juce::File::findFiles, true, "*" + manager.getPresetFileExtension());
    }

    pdb::PresetsSaveDialog& dialog() { return bar->getSaveDialogWindow().getContent(); }

    /** Opens the save dialog as "Save preset as" (or for the current preset),
        types name and category and presses OK. */
    void saveThroughDialog (const juce::String& name, const juce::String& category, bool editCurrent = false)
    {
        auto* toolbar = bar->getActionToolbar();
        if (editCurrent)
            toolbar->editCurrentPreset();
        else
            toolbar->saveAsNewPreset();
        // On failure this leaves only the helper; the calling test carries on.
        ASSERT_TRUE (bar->getSaveDialogWindow().isVisible());
        dialog().getNameEditor().setText (name, false);
        dialog().getCategoryEditor().setText (category, false);
        dialog().getOkButton().onClick();
    }

    // The last of the open dialogs, or null when there are none.
    cmn::FullClientDialog::MessageBox* shownMessage()
    {
        auto dialogs = editortest::dialogsOf (*editor);
        return dialogs.isEmpty() ? nullptr : editortest::messageBoxOf (dialogs.getLast());
    }

    /** Presses the button of the shown message box and waits for it to close. */
    bool answer (const juce::String& label)
    {
        auto* box = shownMessage();
        if (box == nullptr)
            return false;
        auto* button = editortest::buttonLabelled (*box, label);
        if (button == nullptr)
            return false;
        // The click is delivered later through the message loop, hence the wait.
        button->triggerClick();
        return testhelpers::runMessageLoopUntil ([this] { return editortest::dialogsOf (*editor).isEmpty(); });
    }

    /** Every item text of the bar's menu, submenus as "Sub/Item", separators as "--". */
    juce::StringArray menuRows() { return rowsOf (*bar->getComboBox().getRootMenu(), {}); }

    // Recurses with the submenu's name as prefix: item "A" inside "User" becomes "User/A". A row
    // with a custom component becomes "[actions]" whatever its text, and an empty submenu leaves
    // no row at all.
    static juce::StringArray rowsOf (const juce::PopupMenu& menu, const juce::String& prefix)
    {
        juce::StringArray rows;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                rows.add ("--");
            else if (item.customComponent != nullptr)
                rows.add ("[actions]");
            else if (item.subMenu != nullptr)
                rows.addArray (rowsOf (*item.subMenu, prefix + item.text + "/"));
            else
                rows.add (prefix + item.text);
        }
        return rows;
    }

    // Members are built in this order and destroyed in reverse: the manager reference needs the
    // processor, and the scope spans the life of both.
    editortest::WrapperScope scope { true };
    MudHowlProcessor processor;
    pdb::PresetManager& manager;
    juce::AudioProcessorEditor* editor = nullptr;
    std::unique_ptr<editortest::TestWindow> window;
    pdb::PresetsComp* bar = nullptr;   ///< the toolbar's
};

} // namespace presetuitest
