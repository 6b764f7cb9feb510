/*
 * Builds the preset menu with its row of action buttons, and carries out saving and deleting of
 * user presets. A save runs from the dialog's onSave through savePreset, which makes sure there is
 * a folder, and overwriteCheck, which may ask, to saveStep, which writes the file and updates the
 * manager. The folder chooser and the questions answer later through callbacks, so these steps
 * carry their data by value and check that the bar still exists. A changed preset list or current
 * preset rebuilds the whole root menu, and the button row is reused in each rebuild.
 */
#include "presets/ui/pdb/PresetsComp.h"

#include "constants/Icons.h"
#include "constants/ThemeColourTable.h"
#include "look/widgets/FullClientDialog.h"
#include "processor/IAppAdapter.h"

#include <map>
#include <vector>

namespace pdb
{

using namespace cmn::ThemeColours;

namespace
{
// Looks at the menu's own rows and does not descend into submenus; an enabled submenu row counts
// by itself. An empty menu gives false.
bool hasEnabledRow (const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().isEnabled && ! it.getItem().isSeparator)
            return true;
    return false;
}

// Each item is copied with its id, action and submenu, so source stays unchanged and may be
// destroyed afterwards.
void appendRows (juce::PopupMenu& target, const juce::PopupMenu& source)
{
    for (juce::PopupMenu::MenuItemIterator it (source); it.next();)
        target.addItem (it.getItem());
}

/** A yes/no question with "Okay" (1) and "Cancel" (0), titled with adapter's product string;
    answer runs on "Okay" only. */
void askUser (juce::Component* parent, const cmn::IAppAdapter& adapter, const juce::String& question,
              std::function<void()> onOkay)
{
    auto* callback = juce::ModalCallbackFunction::create ([onOkay = std::move (onOkay)] (int result)
    {
        // Okay arrives as 1 and Cancel as 0, so a cancelled question ends here without any action.
        if (result >= 1)
            onOkay();
    });
    auto box = std::make_unique<cmn::FullClientDialog::MessageBox> (
        question, std::vector<std::pair<juce::String, int>> { { "Okay", 1 }, { "Cancel", 0 } }, cmn::Icons::askUser);
    box->setCallback (callback);
    // release gives up ownership of the box to show, so nothing here may touch it afterwards.
    cmn::FullClientDialog::show (parent, box.release(), { true, false, 0.5f }, &adapter);
}
} // namespace

//==============================================================================
PresetsComp::PresetActionToolbar::PresetActionToolbar (PresetsComp& o)
    : owner (&o), presetManager (o.chainPresetManager)
{
    saveButton = createButton (cmn::Icons::savePreset, "Save preset", [this] { editCurrentPreset(); });
    saveAsButton = createButton (cmn::Icons::savePresetAs, "Save preset as", [this] { saveAsNewPreset(); });
    deleteButton = createButton (cmn::Icons::deletePreset, "Delete preset", [this] { owner->safeDeleteCurrentPreset(); });
    openFolderButton = createButton (cmn::Icons::openPresetFolder, "Open Preset Folder",
                                     [this] { owner->openUserPresetFolder(); });
    resetButton = createButton (cmn::Icons::resetToDefaults, "Reset do defaults", [this] { resetToCurrentPreset(); });
    searchButton = createButton (cmn::Icons::search, "Search", [this] { openSearch(); });
}

PresetsComp::PresetActionToolbar::~PresetActionToolbar()
{
    searchButton.reset();
    resetButton.reset();
    openFolderButton.reset();
    deleteButton.reset();
    saveAsButton.reset();
    saveButton.reset();
}

// Makes a button whose click posts the action to the message queue instead of running it inside
// the click. The action therefore starts after the button's own mouse handling has returned, when
// closing the menu that contains the button can no longer disturb it.
std::unique_ptr<cmn::MainToolbarButton> PresetsComp::PresetActionToolbar::createButton (
    const juce::String& glyph, const juce::String& tooltip, std::function<void()> action)
{
    auto button = std::make_unique<cmn::MainToolbarButton>();
    button->setButtonText (glyph);
    button->setTooltip (tooltip);
    button->glyphScale = 1.5f;
    juce::Component::SafePointer<PresetActionToolbar> safe (this);
    button->onClick = [safe, action = std::move (action)]
    {
        juce::MessageManager::callAsync ([safe, action]
        {
            // The actions hold a plain pointer to this row, so one posted just before the row was
            // destroyed must be dropped.
            if (safe == nullptr)
                return;
            // Open menus are told to close before the action opens a dialog or another window. The
            // row itself survives this, because the bar owns it and the menu only refers to it.
            juce::PopupMenu::dismissAllActiveMenus();
            action();
        });
    };
    addAndMakeVisible (*button);
    return button;
}

void PresetsComp::PresetActionToolbar::paint (juce::Graphics& g)
{
    g.fillAll (findColour (toolbarBackground));
}

// Places the buttons from the left, each as wide as the row is high. In a row 32 high, the gap is
// 32 / 3 = 10, so buttons start at x = 4, 46, 88 and so on. Without a user preset, save and delete
// are hidden and take no room, so the buttons after save move left.
void PresetsComp::PresetActionToolbar::resized()
{
    // This copy of the shared pointer keeps the preset alive while its vendor is read.
    auto current = presetManager.currentPreset;
    const bool userPreset = current != nullptr && current->vendor == presetManager.userVendor;
    auto area = getLocalBounds().reduced (edgeInset, 0);
    const auto side = getHeight();
    const auto gap = side / sidesPerGap;

    const auto place = [&] (juce::Component& target)
    {
        target.setBounds (area.removeFromLeft (side));
        area.removeFromLeft (gap);
    };

    place (*resetButton);
    // Visibility is set both ways because the same row serves again after the current preset has
    // changed.
    saveButton->setVisible (userPreset);
    if (userPreset)
        place (*saveButton);

    for (auto* button : { saveAsButton.get(), openFolderButton.get(), searchButton.get() })
        place (*button);

    deleteButton->setVisible (userPreset);
    if (userPreset)
        deleteButton->setBounds (area.removeFromRight (side));
}

void PresetsComp::PresetActionToolbar::editCurrentPreset()
{
    auto current = presetManager.currentPreset;
    if (current == nullptr)
        return;

    auto file = current->file;
    // A preset without a file gets the path it would have as a user preset, so the dialog receives
    // a usable path either way.
    if (file.getFullPathName().isEmpty())
        file = presetManager.getUserPresetFile (current->vendor, current->category, current->name);

    owner->saveDialogWindow.getContent().prepareToShow (current.get(), file);
    owner->showSaveDialog();
}

void PresetsComp::PresetActionToolbar::saveAsNewPreset()
{
    // The null preset selects the new-preset form, and the empty file leaves replacedFile empty,
    // so saveStep has no old file to remove.
    owner->saveDialogWindow.getContent().prepareToShow (nullptr, {});
    owner->showSaveDialog();
}

void PresetsComp::PresetActionToolbar::resetToCurrentPreset()
{
    // The local pointer keeps the preset valid through the load, even if the manager's current
    // preset is replaced meanwhile.
    if (auto current = presetManager.currentPreset)
        presetManager.loadPreset (*current);
}

void PresetsComp::PresetActionToolbar::openSearch()
{
    buildPresetSearchIndex (owner->searchWindow);
}

//==============================================================================
PresetsComp::PresetsComp (PresetManager& manager)
    : cvb::PresetsComp (manager),
      chainPresetManager (manager),
      saveDialogWindow (*this),
      searchWindow (*this, manager)
{
    sharedLook = cmn::CvLook::getSharedInstance();
    comboBox->getProperties().set (cmn::CvLook::styleProperty, cmn::CvLook::presetSelectorStyle);
    comboBox->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setOpaque (false);

    // The row must exist before presetListChanged below, which leaves it out of the menu while the
    // pointer is null.
    actionToolbar = std::make_unique<PresetActionToolbar> (*this);

    auto makeStepButton = [this] (const juce::String& glyph, bool next)
    {
        auto button = std::make_unique<cmn::MainToolbarButton>();
        button->setButtonText (glyph);
        button->glyphScale = 1.5f;
        setupNextPrevButton (*button, next);
        return button;
    };
    prevButton = makeStepButton (cmn::Icons::previous, false);
    nextButton = makeStepButton (cmn::Icons::next, true);

    // Virtual calls made while the base constructor runs do not reach this class's overrides, so
    // the menu in this form has to be built here.
    presetListChanged();
    saveDialogWindow.getContent().onSave = [this] (const PresetSaveInfo& info) { savePreset (info); };
    saveDialogWindow.getContent().adapter = &manager.getAdapter();
    lookAndFeelChanged();
}

std::unique_ptr<PresetsComp> PresetsComp::createFor (cvb::PresetManager* manager)
{
    // The cast gives null both for a null manager and for one of another type, so either case ends
    // in the empty result.
    if (auto* chainManager = dynamic_cast<PresetManager*> (manager))
        return std::make_unique<PresetsComp> (*chainManager);
    return {};
}

PresetsComp::~PresetsComp()
{
    // By declaration order alone, sharedLook would be released before the row; this reset makes
    // the row go first.
    actionToolbar.reset();
    sharedLook.reset();
}

juce::Component* PresetsComp::getDialogParent() const
{
    auto* parent = getParentComponent();
    if (parent == nullptr)
        return nullptr;
    // The search starts above parent. When the bar sits directly in the editor it finds nothing,
    // and the last return then yields that editor as the parent.
    if (auto* editor = parent->findParentComponentOfClass<juce::AudioProcessorEditor>())
        return editor;
    return parent;
}

void PresetsComp::showSaveDialog()
{
    saveDialogWindow.show();
    // A component can take the keyboard focus only while it is showing, so this has to follow
    // show.
    saveDialogWindow.getContent().getNameEditor().grabKeyboardFocus();
}

//==============================================================================
void PresetsComp::lookAndFeelChanged()
{
    // The list's own background and outline are transparent so that the rounded box drawn in paint
    // shows through.
    comboBox->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00000000));
    comboBox->setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    comboBox->setColour (juce::ComboBox::textColourId, findColour (panelText));

    nameEditor.setColour (juce::TextEditor::backgroundColourId, findColour (canvasBackground));
    nameEditor.setColour (juce::TextEditor::textColourId, findColour (panelText));
    nameEditor.setColour (juce::TextEditor::highlightColourId,
                          juce::TextEditor().findColour (juce::TextEditor::highlightColourId));
    nameEditor.setColour (juce::TextEditor::outlineColourId, findColour (popupMenuOutline));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, findColour (textEditorCaret));
    nameEditor.setColour (juce::CaretComponent::caretColourId, findColour (textEditorCaret));

    saveDialogWindow.getContent().lookAndFeelChanged();
    searchWindow.getContent().lookAndFeelChanged();
    if (actionToolbar != nullptr)
        actionToolbar->repaint();
}

void PresetsComp::paint (juce::Graphics& g)
{
    // The box follows the list's bounds: a list 32 high gives a box 28 high, with 2 pixels left
    // free above and below.
    const auto area = comboBox->getBounds().reduced (0, boxInsetY).toFloat();
    g.setColour (findColour (selectedTabBackground).withAlpha ((juce::uint8) 0x80));
    g.fillRoundedRectangle (area, boxCorner);
    g.setColour (findColour (cmn::ThemeColours::outline));
    g.drawRoundedRectangle (area, boxCorner, 1.0f);
}

void PresetsComp::resized()
{
    auto area = getLocalBounds();
    if (prevButton != nullptr)
        prevButton->setBounds (area.removeFromLeft (getHeight()));
    if (nextButton != nullptr)
        nextButton->setBounds (area.removeFromRight (getHeight()));
    comboBox->setBounds (area);
    // paint takes the box from the list's new bounds, so the bar has to be drawn again whenever
    // they are set.
    repaint();
}

void PresetsComp::currentPresetChanged()
{
    // Takes the message thread's lock because this may be called on another thread and the menu is
    // a UI object. The caller waits here until the lock is granted, so it must not hold anything
    // the message thread is waiting for.
    const juce::MessageManagerLock lock;
    presetListChanged();
}

void PresetsComp::presetListChanged()
{
    auto& menu = *comboBox->getRootMenu();
    menu.clear();

    if (actionToolbar != nullptr)
    {
        // Keeps a width the menu has already stretched the row to, and gives a new row at least
        // 60.
        actionToolbar->setSize (juce::jmax (actionToolbar->getWidth(), 60), 32);
        // setSize does nothing when the size is unchanged, but the current preset may now call for
        // other buttons, so the layout is run explicitly.
        actionToolbar->resized();
        // The final false keeps a click on the row from choosing it as a menu item; the buttons
        // close the menu themselves.
        menu.addCustomItem (-1, *actionToolbar, 60, 32, false);
    }
    menu.addSeparator();
    createPresetsMenu (0);
    menu.addSeparator();
    updateDisplayedName();
}

int PresetsComp::createPresetsMenu (int firstId)
{
    int result = firstId;
    auto& root = *comboBox->getRootMenu();
    // Both pointers refer to entries of menus below, which stays unchanged until this method
    // returns.
    const juce::PopupMenu* factory = nullptr;
    const juce::PopupMenu* user = nullptr;

    // The maker's presets stand at the top level and the user's after a
    // separator; every other vendor keeps a submenu.
    const auto menus = buildVendorMenus (firstId, false, result);
    // Other vendors' submenus are added during the loop, while the factory and user menus are only
    // remembered. With vendors Acme, User and Zed, the submenus Acme and Zed come first and the
    // User rows last, although the map has User in the middle.
    for (const auto& [vendor, menu] : menus)
    {
        if (vendor.equalsIgnoreCase (PresetManager::factoryVendor))
            factory = &menu;
        else if (vendor == "User")
            user = &menu;
        else
            root.addSubMenu (vendor, menu);
    }

    if (factory != nullptr && hasEnabledRow (*factory))
        appendRows (root, *factory);
    if (user != nullptr && hasEnabledRow (*user))
    {
        root.addSeparator();
        appendRows (root, *user);
    }
    return result;
}

//==============================================================================
void PresetsComp::savePreset (const PresetSaveInfo& info)
{
    const auto folder = chainPresetManager.getUserPresetFolder();
    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
    {
        overwriteCheck (info);
        return;
    }

    // The chooser answers later, when the dialog's info object is gone and the bar may be too;
    // hence the copy of info and the guarded pointer.
    juce::Component::SafePointer<PresetsComp> safe (this);
    chooseUserPresetFolder ([safe, info]
    {
        if (safe != nullptr)
            safe->overwriteCheck (info);
    });
}

void PresetsComp::overwriteCheck (const PresetSaveInfo& info)
{
    const auto target = chainPresetManager.getUserPresetFile (chainPresetManager.userVendor, info.category, info.name);

    // Rewriting the preset being edited over its own file is no overwrite.
    auto* parent = getDialogParent();
    // Editing Bass and keeping its name and category makes target equal to replacedFile, so it is
    // saved without a question. Renaming it to Lead asks first if a Lead file is already there in
    // that category.
    if (! target.existsAsFile() || target == info.replacedFile || parent == nullptr)
    {
        saveStep (info);
        return;
    }

    juce::Component::SafePointer<PresetsComp> safe (this);
    const juce::String question ("You are about to overwrite an existing preset! Are you sure you want to continue?");
    askUser (parent, chainPresetManager.getAdapter(), question, [safe, info]
    {
        if (safe != nullptr)
            safe->saveStep (info);
    });
}

void PresetsComp::saveStep (const PresetSaveInfo& info)
{
    juce::Logger::writeToLog ("Saving user preset, name: \"" + info.name + "\", category: \"" + info.category + "\"");

    auto& manager = chainPresetManager;
    auto state = manager.createCurrentStateXml();
    const auto target = manager.getUserPresetFile (manager.userVendor, info.category, info.name);
    auto preset = state != nullptr
                      ? std::make_shared<cvb::Preset> (info.name, manager.userVendor, *state, info.category, juce::File())
                      : nullptr;

    // A failed write changes nothing: the list, the current preset and any old
    // file stay as they were, and the player is told.
    if (preset == nullptr || ! target.getParentDirectory().createDirectory().wasOk() || ! preset->saveToFile (target))
    {
        if (auto* parent = getDialogParent())
            cmn::FullClientDialog::showMessageBox (parent, "Unable to save preset!", nullptr, "Okay", &manager.getAdapter());
        return;
    }

    const auto folder = manager.getUserPresetFolder();
    const auto& old = info.replacedFile;
    // The old file goes only if it differs from the one just written, still exists, has the preset
    // extension and lies inside the user folder. Without the comparison with target, saving under
    // an unchanged name would delete the new preset.
    if (old.getFullPathName().isNotEmpty() && old != target && old.existsAsFile()
        && old.hasFileExtension (manager.getPresetFileExtension()) && cvb::Preset::isInsideFolder (old, folder))
        old.deleteFile();

    manager.externalPreset = preset;
    manager.currentPreset = preset;
    // The scan follows the removal above, so a renamed preset is found under its new file and not
    // under the old one as well.
    manager.scanPresetFolder (folder);
    manager.loadPreset (*preset);
}

void PresetsComp::safeDeleteCurrentPreset()
{
    auto current = chainPresetManager.currentPreset;
    auto* parent = getDialogParent();
    if (current == nullptr || parent == nullptr)
        return;

    const auto file = current->file;
    // Checked before asking, so the user is never asked to confirm a deletion that would then be
    // refused here.
    if (! chainPresetManager.isDeletableUserPresetFile (file))
    {
        cmn::FullClientDialog::showMessageBox (parent, noDeletableFileMessage, nullptr, "Okay",
                                               &chainPresetManager.getAdapter());
        return;
    }

    juce::Component::SafePointer<PresetsComp> safe (this);
    // The file is captured by value, so Okay deletes the preset the question was about, even if
    // another one has become current in the meantime.
    askUser (parent, chainPresetManager.getAdapter(), deleteQuestion, [safe, file]
    {
        if (safe != nullptr)
            safe->chainPresetManager.deleteUserPresetFile (file);
    });
}

} // namespace pdb
