/*
 * Keeps the store of presets and moves the processor's parameter tree between them. Presets live
 * in a map under integer ids, in runs that start at a base id per vendor; a folder scan empties
 * the user vendor's run, refills the store from files and then repoints the current preset. Loads
 * and the A/B operations are packed as actions that go through the tree's undo manager when there
 * is one. Parameter changes come back through parameterChanged and set the dirty flag. Listeners
 * hear of changes to the list, the current preset and the flag.
 */
#include "presets/PresetManager.h"

#include "presets/LoadPresetAction.h"
#include "presets/SwitchABStatesAction.h"
#include "presets/SyncABStatesAction.h"
#include "processor/AtomicFile.h"
#include "processor/RegularFile.h"
#include "processor/SettingsFolderGuard.h"

namespace cvb
{

namespace
{
    /** IDs of every ranged parameter of the processor. */
    juce::StringArray rangedParameterIDs (juce::AudioProcessor& processor)
    {
        // Parameters of other kinds are passed over, since the value tree state handles ranged
        // parameters and looks up its listeners by their IDs.
        juce::StringArray ids;

        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
                ids.add (ranged->getParameterID());

        return ids;
    }
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessor& processorToUse)
    : parameterTree (tree), processor (processorToUse)
{
    for (const auto& id : rangedParameterIDs (processor))
        parameterTree.addParameterListener (id, this);

    vendorBaseIds.max_load_factor (1.0f);
    // Gives the default user vendor its own run of ids; vendors without an entry here share the
    // run that starts at 0.
    vendorBaseIds[PresetXmlIDs::defaultUserVendor] = USER_VENDOR_BASE_ID;
}

PresetManager::~PresetManager()
{
    // The tree keeps a plain pointer to this listener, so it has to be removed under the same IDs
    // before the manager goes. The tree and processor must therefore outlive the manager.
    for (const auto& id : rangedParameterIDs (processor))
        parameterTree.removeParameterListener (id, this);
}

//==============================================================================
void PresetManager::parameterChanged (const juce::String&, float)
{
    markDirty();
}

juce::String PresetManager::getPresetFileExtension() const
{
    return ".cv_preset";
}

void PresetManager::loadPreset (const Preset& preset, juce::UndoManager* undoManager)
{
    if (preset.state == nullptr)
        return;

    if (undoManager == nullptr)
        undoManager = parameterTree.undoManager;

    // The action copies the state and keeps only uids, so the preset passed in need not outlive
    // this call.
    auto action = std::make_unique<LoadPresetAction> (*this, *preset.state,
                                                      currentPreset != nullptr ? currentPreset->uid : juce::String(),
                                                      preset.uid);

    // Without a current preset there is nothing for undo to go back to, so the load is then
    // performed directly and leaves no undo step.
    if (undoManager != nullptr && currentPreset != nullptr)
    {
        undoManager->beginNewTransaction();
        // The undo manager takes ownership of the action, hence the release.
        undoManager->perform (action.release());
    }
    else
    {
        action->perform();
    }
}

juce::File PresetManager::getFolderLinkFile() const
{
    // The name is ours, but it is joined to a folder: keep it a plain file name.
    if (! OpenFolder::isPlainName (folderLinkName))
        return {};

    return cmn::SettingsFolderGuard::getFolder().getChildFile (folderLinkName);
}

juce::File PresetManager::getUserPresetFolder() const
{
    const auto link = getFolderLinkFile();
    OpenFolder folder;

    // A link file is a few hundred bytes; anything far larger is not one of
    // ours, nor is a symbolic link at its name.
    juce::MemoryBlock bytes;
    // The order matters: the folder has to be open before the link can be read by name inside it.
    // Any failure gives an empty File, with which isInsideUserPresetFolder rejects any path.
    if (link == juce::File() || folder.open (link.getParentDirectory()) != 0
        || readRegularFileAt (folder, link.getFileName(), 64 * 1024, bytes).failed())
        return {};

    // The bytes have no terminating zero, so the length is passed along.
    const auto path = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());

    if (! juce::File::isAbsolutePath (path))
        return {};

    return juce::File (path);
}

bool PresetManager::isInsideUserPresetFolder (const juce::File& file) const
{
    // The folder is read from its link file on each call, so the answer follows the folder last
    // remembered there.
    return Preset::isInsideFolder (file, getUserPresetFolder());
}

bool PresetManager::isDeletableUserPresetFile (const juce::File& file) const
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile()
        && file.hasFileExtension (getPresetFileExtension()) && isInsideUserPresetFolder (file);
}

bool PresetManager::deleteUserPresetFile (const juce::File& file)
{
    if (! isDeletableUserPresetFile (file) || ! file.deleteFile())
        return false;

    // Goes back to the default preset, when there is one, before the rescan drops the deleted
    // file's preset from the store. The local shared pointer keeps that preset alive during the
    // load.
    if (auto fallback = defaultPreset)
        loadPreset (*fallback);

    scanPresetFolder (getUserPresetFolder());
    return true;
}

Preset PresetManager::loadPresetFile (const juce::File& file)
{
    // The check captures this, which is fine because Preset uses it only while reading and does
    // not keep it.
    return Preset (file, [this] (const juce::File& named) { return isInsideUserPresetFolder (named); });
}

void PresetManager::scanPresetFolder (const juce::File& folder)
{
    // The files are read before the store is touched, so the old entries stay in place until the
    // new ones are ready.
    std::vector<Preset> found;

    // Subfolders are searched and any file name is tried; files that are not presets come back
    // without a state and are left out below. The noCycles option keeps links that form a loop
    // from being followed forever.
    if (folder.isDirectory())
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*",
                                                       juce::File::FollowSymlinks::noCycles))
            found.push_back (loadPresetFile (file));

    removeUserBlock();

    for (auto& preset : found)
        if (preset.hasState())
            addPreset (std::move (preset));

    // Done before the listeners are told, so that they already see the current preset as one of
    // the rebuilt entries.
    repointCurrentPreset();
    notifyPresetListChanged();
}

void PresetManager::setUserVendor (const juce::String& name)
{
    if (name == userVendor)
        return;

    const auto newVendor = name.isEmpty() ? PresetXmlIDs::defaultUserVendor : name;

    // The count is checked first because operator[] would add a missing vendor with base 0.
    if (! presets.empty() && vendorBaseIds.count (userVendor) != 0)
    {
        const auto base = vendorBaseIds[userVendor];

        // Ids within a run follow each other without gaps, so the first free id marks its end.
        for (auto id = base; presets.count (id) != 0; ++id)
        {
            auto& preset = *presets[id];
            preset.vendor = newVendor;

            // The files have to carry the new vendor too: the rescan at the end reads them again,
            // and an old name would put the presets outside the user's run.
            if (preset.file != juce::File())
                preset.saveToFile (preset.file);
        }
    }

    // Erased before the new entry is added, because both names can be equal: an empty name while
    // the vendor is already "User" would otherwise remove the entry just made.
    vendorBaseIds.erase (userVendor);
    userVendor = newVendor;
    vendorBaseIds[newVendor] = USER_VENDOR_BASE_ID;

    scanPresetFolder (getUserPresetFolder());
}

std::unique_ptr<juce::XmlElement> PresetManager::createCurrentStateXml()
{
    // copyState first brings the parameters' latest values into the tree, so recent edits are
    // included.
    auto xml = parameterTree.copyState().createXml();

    // Counts down, so that removing a child does not shift those still to be visited.
    if (xml != nullptr)
    {
        // The processor keeps its current preset inside the same tree; a preset
        // never carries another preset.
        for (int i = xml->getNumChildElements(); --i >= 0;)
            if (xml->getChildElement (i)->getTagName().equalsIgnoreCase (PresetXmlIDs::presetState.toString()))
                xml->removeChildElement (xml->getChildElement (i), true);
    }

    return xml;
}

void PresetManager::applyPresetState (const juce::XmlElement* state, juce::UndoManager*)
{
    if (state == nullptr)
        return;

    // Builds a new tree from the XML, so later parameter edits do not reach the preset's stored
    // state.
    const auto tree = juce::ValueTree::fromXml (*state);

    // Another tree's state would leave the parameters detached from the tree.
    // Assigned rather than given to replaceState, which would clear the undo
    // history while the load action is being performed on it.
    if (tree.isValid() && tree.hasType (parameterTree.state.getType()))
        parameterTree.state = tree;
}

//==============================================================================
PresetManager::PresetMap::value_type& PresetManager::addPreset (Preset preset)
{
    auto id = getVendorBaseId (preset.vendor);

    // Takes the first free id of the run: with 0 and 1 in use and a base of 0, the preset gets 2.
    while (presets.count (id) != 0)
        ++id;

    return *presets.emplace (id, std::make_shared<Preset> (std::move (preset))).first;
}

int PresetManager::getVendorBaseId (const juce::String& vendor) const
{
    const auto found = vendorBaseIds.find (vendor);
    return found != vendorBaseIds.end() ? found->second : 0;
}

void PresetManager::removeUserBlock()
{
    // Yields the vendor's existing base, or adds the vendor with base 0 when it has none.
    const auto base = vendorBaseIds.emplace (userVendor, 0).first->second;

    // The erase call itself is the test: it returns 0 at the first unused id, which ends the run.
    // A preset that is still held elsewhere, such as the current one, survives its removal from
    // the map.
    for (auto id = base; presets.erase (id) != 0; ++id)
    {
    }
}

void PresetManager::setUserPresetFolder (const juce::File& folder)
{
    if (folder.getFullPathName().isEmpty())
        return;

    // In the settings folder as this copy may write there, through the folder
    // the guard hands out. The old link stays intact until the new one is complete.
    if (const auto link = getFolderLinkFile(); link != juce::File())
    {
        auto access = cmn::SettingsFolderGuard::open();
        // The one result carries both steps: if the folder could not be opened, the write is
        // skipped and that error is logged.
        if (access.result.wasOk())
            access.result = writeFileAtomicallyAt (access.folder, link.getFileName(), folder.getFullPathName());
        if (access.result.failed())
            juce::Logger::writeToLog ("Unable to remember the preset folder in " + link.getFullPathName() + ": "
                                      + access.result.getErrorMessage());
    }

    // Runs even when the link could not be written, so the chosen folder is still listed.
    scanPresetFolder (folder);
}

void PresetManager::selectNextPreset (bool next)
{
    const auto n = static_cast<int> (presets.size());

    if (n == 0)
        return;

    // -1 also stands for a current preset that is not in the store; the step is then counted from
    // position 0.
    const auto currentPosition = currentPreset != nullptr ? getPresetPosition (currentPreset->uid) : -1;
    const auto p = juce::jmax (0, currentPosition);
    // Wraps at both ends: with 5 presets, next from 4 gives 0, and previous from 0 gives (0 + 5 -
    // 1) % 5 = 4. Adding n keeps the left side from going negative.
    const auto q = next ? (p + 1) % n : (p + n - 1) % n;

    // Happens when the store holds just the current preset; loading it again would discard unsaved
    // edits.
    if (currentPreset != nullptr && currentPosition == q)
        return;

    // Hold the preset: loading it may rebuild the store.
    const auto target = std::next (presets.begin(), q)->second;
    loadPreset (*target);
}

//==============================================================================
std::unique_ptr<Preset> PresetManager::makeSlotCopy (const Preset& source)
{
    if (source.state == nullptr)
        return nullptr;

    auto copy = std::make_unique<Preset> (source.name, source.vendor, *source.state, source.category, source.file);
    // The constructor derives a fresh uid; the source's is put back so that the copy can still be
    // matched to the stored preset.
    copy->uid = source.uid;
    return copy;
}

std::unique_ptr<Preset> PresetManager::createCurrentStatePreset()
{
    if (currentPreset == nullptr)
        return nullptr;

    // Takes the live parameter state, unsaved edits included, under the identity of the current
    // preset.
    auto state = createCurrentStateXml();

    if (state == nullptr)
        return nullptr;

    auto copy = std::make_unique<Preset> (currentPreset->name, currentPreset->vendor, *state,
                                          currentPreset->category, currentPreset->file);
    copy->uid = currentPreset->uid;
    return copy;
}

void PresetManager::switchABStates()
{
    auto action = std::make_unique<SwitchABStatesAction> (*this, isStateB);
    auto& active = isStateB ? stateB : stateA;
    auto& other = isStateB ? stateA : stateB;

    // Saves the live edits into the slot being left, so that switching back can bring them back.
    // Without a current preset this empties the slot.
    active = createCurrentStatePreset();

    if (active != nullptr)
    {
        // On first use the other slot starts as a copy of the active one.
        if (other == nullptr)
            other = makeSlotCopy (*active);

        // The action gets its own copies, so later changes to the slots do not alter what it
        // replays.
        action->setSlots (makeSlotCopy (*other), makeSlotCopy (*active));
    }

    auto* undoManager = parameterTree.undoManager;

    if (undoManager != nullptr && currentPreset != nullptr)
    {
        undoManager->beginNewTransaction();
        undoManager->perform (action.release());
    }
    else
    {
        action->perform();
    }
}

void PresetManager::syncABStates()
{
    auto action = std::make_unique<SyncABStatesAction> (*this);
    auto& active = isStateB ? stateB : stateA;
    auto& other = isStateB ? stateA : stateB;

    active = createCurrentStatePreset();

    if (active != nullptr)
    {
        if (other == nullptr)
            other = makeSlotCopy (*active);

        // Passes the address of the member slot to act on, with copies of the active state and of
        // what that slot holds now.
        action->setSlot (&other, makeSlotCopy (*active), makeSlotCopy (*other));
    }

    if (auto* undoManager = parameterTree.undoManager)
    {
        undoManager->beginNewTransaction();
        undoManager->perform (action.release());
    }
    else
    {
        action->perform();
    }
}

//==============================================================================
void PresetManager::setDirty (bool newValue)
{
    dirty = newValue;
    // Called even when the value stays the same, unlike in markDirty.
    listeners.call ([] (Listener& l) { l.presetDirtyChanged(); });
}

void PresetManager::markDirty()
{
    // The exchange returns the old value, so a run of parameter changes notifies the listeners
    // once, at the step from false to true.
    if (! dirty.exchange (true))
        listeners.call ([] (Listener& l) { l.presetDirtyChanged(); });
}

PresetManager::PresetPtr PresetManager::findPresetByUid (const juce::String& uid) const
{
    for (const auto& [id, preset] : presets)
        if (preset->uid == uid)
            return preset;

    return nullptr;
}

int PresetManager::getPresetPosition (const juce::String& uid) const
{
    // Counts entries along the map instead of using their ids, which can jump between vendors.
    // This is the index that selectNextPreset steps by.
    int position = 0;

    for (const auto& [id, preset] : presets)
    {
        if (preset->uid == uid)
            return position;

        ++position;
    }

    return -1;
}

void PresetManager::notifyPresetListChanged()
{
    listeners.call ([] (Listener& l) { l.presetListChanged(); });
}

void PresetManager::repointCurrentPreset()
{
    // The external preset is kept apart from the store, so it is not swapped for a stored one that
    // has the same uid.
    if (currentPreset == nullptr || currentPreset == externalPreset)
        return;

    // A scan creates new Preset objects, and the old pointer would miss later changes to the
    // stored one. If the uid is gone, the old object stays current.
    if (auto stored = findPresetByUid (currentPreset->uid))
        currentPreset = stored;
}

void PresetManager::notifyHostOfProgramChange()
{
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_VST3 && juce::PluginHostType().isAbletonLive())
        return;

    // Flags only the program as changed, so the host is not told that latency or parameter
    // information changed.
    processor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withProgramChanged (true));
}

} // namespace cvb
