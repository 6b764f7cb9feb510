/*
 * Puts a preset manager's store into a combo box menu and carries out the menu's commands: load,
 * reset, save, delete, copy, paste and choice of folder. The component listens to the manager; a
 * changed list or current preset rebuilds the menu, and a changed name or dirty mark goes to the
 * box through an asynchronous update. Pasted text and opened files meet in loadPresetSafe, and
 * both kinds of save in saveCurrentStateAs, before the manager loads the result. Dialogs answer
 * later, so their callbacks hold a SafePointer and do nothing once the component is gone.
 */
#include "presets/ui/PresetsComp.h"

#include "look/ExternalOpener.h"
#include "presets/pdb/PresetManager.h"
#include "processor/XmlText.h"

#include <map>
#include <vector>

namespace cvb
{

namespace
{
// Returns at once without waiting for the user; the null callback means that the answer is
// dropped.
void showNativeWarning (const juce::String& title, const juce::String& text)
{
    juce::NativeMessageBox::showAsync (juce::MessageBoxOptions()
                                           .withIconType (juce::MessageBoxIconType::WarningIcon)
                                           .withTitle (title)
                                           .withMessage (text)
                                           .withButton ("OK"),
                                       nullptr);
}
} // namespace

//==============================================================================
bool PresetsComp::CodePointLess::operator() (const juce::String& a, const juce::String& b) const
{
    // Compares the code points one by one, with no regard to locale or case: "Zebra" comes before
    // "apple" because 0x5A is less than 0x61. As a map key order it also keeps "Bass" and "bass"
    // as two separate menus.
    return std::u32string (reinterpret_cast<const char32_t*> (a.toUTF32().getAddress()))
           < std::u32string (reinterpret_cast<const char32_t*> (b.toUTF32().getAddress()));
}

PresetsComp::PresetComboBox::PresetComboBox (PresetManager& manager)
    : juce::ComboBox (juce::String()), presetManager (manager)
{
}

bool PresetsComp::PresetComboBox::keyPressed (const juce::KeyPress& key)
{
    // Keys with a modifier are left unhandled, so shortcuts built on the arrows or Return can
    // travel on to the parents.
    const auto mods = key.getModifiers();
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::leftKey)
    {
        // The arrows step through the manager's presets instead of the box's own items, so the
        // menu's command entries are never reached this way.
        presetManager.selectNextPreset (false);
        return true;
    }
    if (code == juce::KeyPress::downKey || code == juce::KeyPress::rightKey)
    {
        presetManager.selectNextPreset (true);
        return true;
    }
    if (code == juce::KeyPress::returnKey)
    {
        // Return is consumed even while the popup is open, but does not open a second one.
        if (! isPopupActive())
            showPopup();
        return true;
    }
    return false;
}

//==============================================================================
PresetsComp::PresetsComp (PresetManager& manager) : presetManager (manager)
{
    presetManager.listeners.add (this);

    comboBox = std::make_unique<PresetComboBox> (presetManager);
    comboBox->setName ("Preset Manager");
    comboBox->setDescription ("Preset Manager");
    comboBox->setTooltip ("Use this menu to save and load plugin presets");

    setColour (backgroundColourId, juce::Colour (0xff808080));
    setColour (textColourId, juce::Colours::white);
    setColour (highlightColourId, juce::Colour (0xff00ffff));

    addAndMakeVisible (*comboBox);
    comboBox->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x00ffffff));
    comboBox->setColour (juce::ComboBox::textColourId, juce::Colours::white);
    comboBox->setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00ffffff));
    comboBox->setJustificationType (juce::Justification::centred);
    comboBox->setTextWhenNothingSelected ("No Preset selected...");

    // This fills the root menu of the combo box, so the box must have been created before.
    presetListChanged();

    addChildComponent (nameEditor);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00ffffff));
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00ffffff));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00ffffff));
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    nameEditor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff00ffff));
    nameEditor.setColour (juce::CaretComponent::caretColourId, juce::Colour (0xff00ffff));
    nameEditor.setFont (juce::Font (16.0f, juce::Font::bold));
    nameEditor.setJustification (juce::Justification::centred);
    // Only Return saves. Escape and a click elsewhere that takes the focus both give the name up.
    nameEditor.onReturnKey = [this] { finishNaming (true); };
    nameEditor.onEscapeKey = [this] { finishNaming (false); };
    nameEditor.onFocusLost = [this] { finishNaming (false); };

    updateDisplayedName();
}

PresetsComp::~PresetsComp()
{
    // Unregistering comes first, so the manager cannot call into a component whose box is already
    // gone.
    presetManager.listeners.remove (this);
    fileChooser.reset();
    nextButton.reset();
    prevButton.reset();
    comboBox.reset();
    // A display update may still be queued, and handleAsyncUpdate dereferences the combo box reset
    // above.
    cancelPendingUpdate();
}

void PresetsComp::setupNextPrevButton (juce::Button& button, bool next)
{
    if (auto* drawable = dynamic_cast<juce::DrawableButton*> (&button))
        drawable->setButtonStyle (juce::DrawableButton::ImageOnButtonBackground);

    addAndMakeVisible (button);
    // A click on an arrow leaves the keyboard focus where it was.
    button.setWantsKeyboardFocus (false);
    button.setTooltip (juce::String ("Go to ") + (next ? "next" : "previous") + " preset");
    // JUCE's standard look draws a button's outline in the combo box's outline colour, so this id
    // has to be made transparent as well.
    button.setColour (juce::ComboBox::outlineColourId, juce::Colour (0x00000000));
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    button.onClick = [this, next] { presetManager.selectNextPreset (next); };
}

//==============================================================================
void PresetsComp::paint (juce::Graphics& g)
{
    // The menu colours are copied at each paint, so a later change of this component's own colours
    // reaches the box without a separate hook.
    comboBox->setColour (juce::PopupMenu::backgroundColourId, findColour (backgroundColourId));
    comboBox->setColour (juce::PopupMenu::textColourId, findColour (textColourId));
    g.setColour (findColour (backgroundColourId));
    g.fillRoundedRectangle (getLocalBounds().reduced (fillInset, 0).toFloat(), fillCorner);
}

void PresetsComp::resized()
{
    // The arrow buttons are optional: one that does not exist takes no width, and the box grows
    // into its place. The name editor gets the same bounds as the box, because it covers it while
    // a name is typed.
    auto area = getLocalBounds();
    if (prevButton != nullptr)
        prevButton->setBounds (area.removeFromLeft (arrowWidth));
    if (nextButton != nullptr)
        nextButton->setBounds (area.removeFromRight (arrowWidth));

    const auto box = area.reduced (boxInset, 0);
    comboBox->setBounds (box);
    nameEditor.setBounds (box);
    repaint();
}

//==============================================================================
void PresetsComp::updateDisplayedName()
{
    displayedName.clear();
    if (auto current = presetManager.currentPreset; current != nullptr && current->hasState())
        displayedName = current->name;
    if (presetManager.isDirty())
        displayedName += "*";
    triggerAsyncUpdate();
}

void PresetsComp::handleAsyncUpdate()
{
    // No notification is sent, since this only mirrors the manager's state and must not count as a
    // choice by the user.
    if (comboBox->getText() != displayedName)
        comboBox->setText (displayedName, juce::dontSendNotification);
}

void PresetsComp::presetListChanged()
{
    // Each section takes the last menu id used so far and returns its own last one, which keeps
    // the ids unique. If the highest preset id is 41, its item has id 42, "Reset" gets 43 and
    // "Save Preset As" 44.
    comboBox->getRootMenu()->clear();
    auto id = createPresetsMenu (0);
    id = addSavePresetOptions (id);
    id = addSharePresetOptions (id);
    addPresetFolderOptions (id);
}

void PresetsComp::presetDirtyChanged()
{
    updateDisplayedName();
}

void PresetsComp::currentPresetChanged()
{
    updateDisplayedName();
    // Which save and delete entries exist depends on the current preset, so the menu is rebuilt
    // along with the name.
    presetListChanged();
}

//==============================================================================
juce::PopupMenu::Item PresetsComp::makePresetItem (int id, const PresetManager::PresetPtr& preset)
{
    juce::PopupMenu::Item item (preset->name);
    // Menu id 0 means that nothing was chosen, so preset 0 becomes item 1. The action holds a
    // shared pointer, which keeps the preset alive if a rescan drops it from the store while the
    // menu exists.
    item.setID (id + 1).setAction ([this, held = preset]
    {
        // The box takes over the text of a chosen item by itself. This queues the manager's name
        // again, so the box ends up right even if the load changes nothing.
        updateDisplayedName();
        presetManager.loadPreset (*held);
    });
    return item;
}

// Sorts the presets into one menu per vendor, with a submenu for each category and the presets
// without a category below them. Hands back in result the highest item id used, or firstId if that
// is larger or there are no presets. Vendors and categories come out in code point order through
// the maps.
std::map<juce::String, juce::PopupMenu, PresetsComp::CodePointLess> PresetsComp::buildVendorMenus (int firstId,
                                                                                          bool sortLoose, int& result)
{
    struct VendorGroup
    {
        std::map<juce::String, juce::PopupMenu, CodePointLess> categories;
        std::vector<juce::PopupMenu::Item> loose;
    };
    std::map<juce::String, VendorGroup, CodePointLess> vendors;
    result = firstId;

    for (const auto& [id, preset] : presetManager.presets)
    {
        if (preset == nullptr)
            continue;

        // The same id + 1 that makePresetItem gives the item, so the caller can continue counting
        // from here.
        result = juce::jmax (result, id + 1);
        auto& group = vendors[preset->vendor];
        if (preset->category.isNotEmpty())
            group.categories[preset->category].addItem (makePresetItem (id, preset));
        else
            group.loose.push_back (makePresetItem (id, preset));
    }

    std::map<juce::String, juce::PopupMenu, CodePointLess> menus;
    for (auto& [vendor, group] : vendors)
    {
        // Only the presets without a category are sorted by name; those in a category keep the
        // order of the store. The stable sort does the same for equal names.
        if (sortLoose)
            std::stable_sort (group.loose.begin(), group.loose.end(),
                              [] (const auto& a, const auto& b) { return CodePointLess() (a.text, b.text); });
        auto& menu = menus[vendor];
        for (auto& [category, sub] : group.categories)
            menu.addSubMenu (category, sub);
        for (auto& item : group.loose)
            menu.addItem (item);
    }
    return menus;
}

int PresetsComp::createPresetsMenu (int firstId)
{
    // firstId is just the lower limit for the returned value; the items take their ids from the
    // presets. An empty store returns firstId unchanged.
    int result = firstId;
    for (auto& [vendor, menu] : buildVendorMenus (firstId, true, result))
        comboBox->getRootMenu()->addSubMenu (vendor, menu);
    return result;
}

int PresetsComp::addSavePresetOptions (int lastId)
{
    auto& menu = *comboBox->getRootMenu();
    menu.addSeparator();

    addPresetMenuItem (menu, lastId + 1, "Reset", [this]
    {
        // The current preset is read when the entry is chosen, not when the menu is built, and
        // without one nothing happens.
        if (auto current = presetManager.currentPreset)
            presetManager.loadPreset (*current);
    });
    addPresetMenuItem (menu, lastId + 2, "Save Preset As", [this] { saveUserPreset(); });

    auto current = presetManager.currentPreset;
    if (current == nullptr)
        return lastId + 2;

    auto id = lastId + 2;
    // Saving in place is offered only for a preset of the user's vendor whose file is on disk.
    // Anything else has to go through "Save Preset As".
    if (current->vendor == presetManager.userVendor && current->file.existsAsFile())
    {
        addPresetMenuItem (menu, ++id, "Save Preset", [this]
        {
            // The path relative to the user folder keeps the subfolders, so a preset in "Bass" is
            // written back to "Bass" and not to the top level.
            if (auto c = presetManager.currentPreset)
                saveCurrentStateAs (c->file.getRelativePathFrom (presetManager.getUserPresetFolder()));
        });
    }
    // A path is enough for the entry to appear; deleteCurrentPreset decides whether the file may
    // really be deleted.
    if (current->file.getFullPathName().isNotEmpty())
        addPresetMenuItem (menu, ++id, "Delete Preset", [this] { deleteCurrentPreset(); });
    return id;
}

int PresetsComp::addSharePresetOptions (int lastId)
{
    auto& menu = *comboBox->getRootMenu();
    menu.addSeparator();

    addPresetMenuItem (menu, lastId + 1, "Copy Current Preset", [this]
    {
        const auto text = getCurrentPresetText();
        // With no preset to copy, the clipboard keeps what it held.
        if (text.isNotEmpty())
            juce::SystemClipboard::copyTextToClipboard (text);
    });
    addPresetMenuItem (menu, lastId + 2, "Paste Preset",
                       [this] { pastePresetText (juce::SystemClipboard::getTextFromClipboard()); });
    addPresetMenuItem (menu, lastId + 3, "Load Preset From File", [this]
    {
        juce::Component::SafePointer<PresetsComp> safe (this);
        launchChooser ("Load Preset", false, presetManager.getUserPresetFolder(),
                       "*" + presetManager.getPresetFileExtension(), [safe] (const juce::File& file)
        {
            // An empty File stands for a cancelled dialog.
            if (safe != nullptr && file != juce::File())
                safe->loadPresetFromFile (file);
        });
    });
    return lastId + 3;
}

int PresetsComp::addPresetFolderOptions (int lastId)
{
    auto& menu = *comboBox->getRootMenu();
    menu.addSeparator();
    auto id = lastId;

    const auto folder = presetManager.getUserPresetFolder();
    // The entry appears only if the folder existed when the menu was built. openUserPresetFolder
    // checks again, as the folder may have gone since.
    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
        addPresetMenuItem (menu, ++id, "Go to Preset Folder...", [this] { openUserPresetFolder(); });
    addPresetMenuItem (menu, ++id, "Choose Preset Folder...", [this] { chooseUserPresetFolder ({}); });
    return id;
}

bool PresetsComp::openUserPresetFolder()
{
    const auto folder = presetManager.getUserPresetFolder();
    if (folder.getFullPathName().isEmpty() || ! folder.exists())
        return false;
    return cmn::ExternalOpener::openPath (folder);
}

//==============================================================================
juce::String PresetsComp::getCurrentPresetText() const
{
    auto current = presetManager.currentPreset;
    if (current == nullptr)
        return {};
    auto xml = current->toXml();
    return xml != nullptr ? xml->toString() : juce::String();
}

void PresetsComp::pastePresetText (const juce::String& text)
{
    if (text.isEmpty())
        return;

    auto xml = XmlText::parse (text);
    // Text that is empty or not XML is ignored silently, since the clipboard may hold anything.
    // XML that yields a preset without state does lead to the warning in loadPresetSafe.
    if (xml == nullptr)
        return;

    const auto folder = presetManager.getUserPresetFolder();
    // The preset gets a test that tells whether a file lies inside the user's preset folder,
    // because the text may come from elsewhere and can name a path of its own.
    loadPresetSafe (std::make_unique<Preset> (xml.get(), [folder] (const juce::File& f)
                                              { return Preset::isInsideFolder (f, folder); }));
}

void PresetsComp::loadPresetFromFile (const juce::File& file)
{
    loadPresetSafe (std::make_unique<Preset> (presetManager.loadPresetFile (file)));
}

// Takes ownership of a preset that came from outside the store. One that is missing or has no
// state leaves the manager untouched and shows a warning.
void PresetsComp::loadPresetSafe (std::unique_ptr<Preset> preset)
{
    if (preset == nullptr || ! preset->hasState())
    {
        // The warning is posted and captures nothing, so it does not depend on this component
        // still existing.
        juce::MessageManager::callAsync ([] { showNativeWarning ("Preset Load Failure", "Unable to load preset!"); });
        return;
    }

    presetManager.externalPreset = std::shared_ptr<Preset> (std::move (preset));
    // The manager shares ownership through externalPreset, and the local copy keeps the preset
    // alive during the load even if that member is replaced meanwhile.
    auto held = presetManager.externalPreset;
    presetManager.loadPreset (*held);
}

//==============================================================================
void PresetsComp::launchChooser (const juce::String& title, bool folder, const juce::File& start,
                                 const juce::String& pattern, std::function<void (const juce::File&)> done)
{
    // A chooser that has been set takes the place of the file dialog. It is not given the start
    // folder or the pattern, and must call done itself.
    if (chooser)
    {
        chooser (title, folder, std::move (done));
        return;
    }

    // The chooser is a member because launchAsync returns while the dialog is still open, and
    // destroying the object would end it.
    fileChooser = std::make_shared<juce::FileChooser> (title, start, pattern, true, false,
                                                       folder ? nullptr : getTopLevelComponent());
    const auto flags = juce::FileBrowserComponent::openMode
                       | (folder ? juce::FileBrowserComponent::canSelectDirectories
                                 : juce::FileBrowserComponent::canSelectFiles);
    fileChooser->launchAsync (flags, [done = std::move (done)] (const juce::FileChooser& fc)
    {
        // A cancelled dialog has no results and is reported to done as an empty File.
        done (fc.getResults().isEmpty() ? juce::File() : fc.getResults().getFirst());
    });
}

// Asks for the folder and runs the callback once the manager has been given the answer. The
// callback also runs after a cancelled dialog, so it must check the folder itself, as
// saveCurrentStateAs does. It may be empty.
void PresetsComp::chooseUserPresetFolder (std::function<void()> callback)
{
    juce::Component::SafePointer<PresetsComp> safe (this);
    launchChooser ("Choose User Preset Folder", true,
                   juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), {},
                   [safe, callback = std::move (callback)] (const juce::File& chosen)
    {
        if (safe == nullptr)
            return;
        safe->presetManager.setUserPresetFolder (chosen);
        if (callback)
            callback();
    });
}

void PresetsComp::saveUserPreset()
{
    // The editor must be visible before it can take the focus. Nothing is saved here; finishNaming
    // does that once the user has answered.
    nameEditor.setVisible (true);
    nameEditor.toFront (false);
    nameEditor.setText ("MyPreset", false);
    nameEditor.grabKeyboardFocus();
    // The range is longer than the suggested name on purpose: it is cut to the text, so all of it
    // is selected and the first key typed replaces it.
    nameEditor.setHighlightedRegion ({ 0, 100 });
}

void PresetsComp::finishNaming (bool save)
{
    // Hiding the editor below also takes its focus away, which calls this method again through
    // onFocusLost with save false. The check ends that second call, so a name is handled once.
    if (! nameEditor.isVisible())
        return;

    nameEditor.setVisible (false);
    if (! save)
    {
        updateDisplayedName();
        return;
    }

    const auto typed = nameEditor.getText();
    const auto folder = presetManager.getUserPresetFolder();
    if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
    {
        saveCurrentStateAs (typed + presetManager.getPresetFileExtension());
        return;
    }

    juce::Component::SafePointer<PresetsComp> safe (this);
    // Without a usable folder the user picks one first and the save follows. The typed name is
    // captured by value, since the editor may hold other text by then.
    chooseUserPresetFolder ([safe, typed]
    {
        if (safe != nullptr)
            safe->saveCurrentStateAs (typed + safe->presetManager.getPresetFileExtension());
    });
}

// Returns the file for a name below the folder, or an empty File if nothing of the name is left
// after cleaning. Backslashes count as separators on every platform, so "Bass\Deep" and
// "Bass/Deep" both lead to "Deep" in the subfolder "Bass".
juce::File PresetsComp::getTargetInFolder (const juce::File& folder, const juce::String& relativeName)
{
    // The name is typed by the user: each level of it becomes one cleaned folder
    // or file name, so no "..", absolute path or hidden level leaves the folder.
    auto target = folder;
    for (const auto& level : juce::StringArray::fromTokens (relativeName.replaceCharacter ('\\', '/'), "/", {}))
    {
        const auto part = pdb::PresetManager::cleanNamePart (level);
        // Levels that are empty, as in "Bass//Deep", are dropped.
        if (part.isNotEmpty())
            target = target.getChildFile (part);
    }
    return target == folder ? juce::File() : target;
}

// Writes the current state to a file below the user folder and makes it the current preset. A
// missing folder, an empty name or a missing state ends the call without a message; only a failed
// write shows a warning.
void PresetsComp::saveCurrentStateAs (const juce::String& fileName)
{
    const auto folder = presetManager.getUserPresetFolder();
    if (folder.getFullPathName().isEmpty() || ! folder.isDirectory())
        return;

    const auto target = getTargetInFolder (folder, fileName);
    auto state = presetManager.createCurrentStateXml();
    if (target == juce::File() || state == nullptr)
        return;

    // The preset's name is the cleaned file name without its extension, so it can differ from what
    // was typed.
    auto preset = std::make_shared<Preset> (target.getFileNameWithoutExtension(), presetManager.userVendor, *state,
                                            juce::String(), juce::File());
    // Subfolders in the name are created as needed. If that or the write fails, the manager has
    // not been changed yet and the current preset stays.
    if (! target.getParentDirectory().createDirectory().wasOk() || ! preset->saveToFile (target))
    {
        juce::MessageManager::callAsync ([] { showNativeWarning ("Preset Saving", "Unable to save preset!"); });
        return;
    }

    // The rescan first: a load finds its preset in the store by uid, so the new
    // file must be listed before it can become the current preset.
    presetManager.externalPreset = preset;
    presetManager.scanPresetFolder (presetManager.getUserPresetFolder());
    presetManager.loadPreset (*preset);
}

void PresetsComp::deleteCurrentPreset()
{
    auto current = presetManager.currentPreset;
    if (current == nullptr)
        return;

    // The path is copied now, so the answer applies to the file the user was asked about, even if
    // another preset becomes current while the box is open.
    const auto file = current->file;
    // Checked before the question, so nobody confirms a deletion that would then be refused.
    if (! presetManager.isDeletableUserPresetFile (file))
    {
        showNativeWarning ("Preset Deletion", noDeletableFileMessage);
        return;
    }

    // The OK/Cancel box answers 1 for OK on every platform; Cancel, Escape and
    // closing the box answer 0. (A box with buttons of our own would answer the
    // button's index on some platforms and its return value on others.)
    juce::Component::SafePointer<PresetsComp> safe (this);
    juce::NativeMessageBox::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Preset Deletion", deleteQuestion,
                                             nullptr, juce::ModalCallbackFunction::create ([safe, file] (int result)
    {
        if (safe != nullptr && result == 1)
            safe->presetManager.deleteUserPresetFile (file);
    }));
}

} // namespace cvb
