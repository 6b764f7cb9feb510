/*
 * Builds the preset table from factory presets and preset files, and turns presets into effects
 * chain states and back. Start-up registers the factory list and loads a default before the user
 * folder is scanned; a later scan or vendor change rebuilds the user's part from disk, so the
 * files and not the table are the lasting record. Both sources pass through validateState and are
 * sorted with isBefore before they are added. File paths for user presets are built from cleaned
 * name parts under the user preset folder.
 */
#include "presets/pdb/PresetManager.h"

#include "effects/EffectsChain.h"
#include "effects/EffectsChainIDs.h"
#include "processor/IAppAdapter.h"
#include "resources/PresetResources.h"

#include <algorithm>

namespace pdb
{

const juce::String PresetManager::defaultFolderLinkName { "Corvane-MudHowl_preset_folder.link" };
const juce::String PresetManager::factoryVendor { "Corvane" };

namespace
{
    /** Cuts text to at most maxBytes of UTF-8, never inside a character. */
    juce::String limitUtf8Bytes (juce::String text, int maxBytes)
    {
        // Whole characters are dropped from the end until the text fits: 61 characters of three
        // bytes each make 183 bytes, so a limit of 180 leaves 60.
        while (static_cast<int> (text.getNumBytesAsUTF8()) > maxBytes)
            text = text.dropLastCharacters (1);

        return text;
    }
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& tree, juce::AudioProcessor& processorToUse,
                              EffectsChain& chainToUse, cmn::IAppAdapter& adapterToUse)
    : cvb::PresetManager (tree, processorToUse), chain (&chainToUse), adapter (adapterToUse)
{
}

PresetManager::~PresetManager() = default;

void PresetManager::initialise (const juce::String& linkName)
{
    std::vector<cvb::Preset> factory;
    getFactoryPresets (factory);
    juce::Logger::writeToLog ("Register factory presets: " + juce::String (static_cast<int> (factory.size())));

    for (auto& preset : factory)
        if (preset.hasState())
            addPreset (std::move (preset));

    notifyPresetListChanged();

    // The table's first entry becomes the default. User files are scanned further down, so they
    // play no part in this choice.
    if (! presets.empty())
    {
        const auto& lowest = *presets.begin()->second;
        const cvb::Preset copy (lowest);

        for (const auto& [id, stored] : presets)
        {
            if (stored->isSameAs (copy))
            {
                defaultPreset = stored;
                break;
            }
        }

        if (defaultPreset == nullptr)
            defaultPreset = addPreset (copy).second;

        juce::Logger::writeToLog ("Default preset: UID = '" + copy.uid + "', Name = '" + copy.name + "', Category = '"
                 + copy.category + "', Vendor = '" + copy.vendor + "'");
    }

    if (defaultPreset != nullptr)
        loadPreset (*defaultPreset);
    else
        juce::Logger::writeToLog ("Unknown default preset!!!");

    // Runs after the default is loaded, so that the user's first undo cannot step back into the
    // start-up sequence.
    if (auto* undoManager = parameterTree.undoManager)
        undoManager->clearUndoHistory();

    folderLinkName = linkName;

    const auto folder = getUserPresetFolder();

    // getUserPresetFolder has already tried to create its fallback, so the else branch is reached
    // only when there is still no directory.
    if (folder.isDirectory())
        scanPresetFolder (folder);
    else
        setUserPresetFolder (getUserPresetFolder());
}

//==============================================================================
void PresetManager::parameterChanged (const juce::String&, float)
{
}

juce::String PresetManager::getPresetFileExtension() const
{
    return adapter.getPresetFileExtension();
}

void PresetManager::loadPreset (const cvb::Preset& preset, juce::UndoManager* undoManager)
{
    juce::Logger::writeToLog ("Loading preset: " + preset.uid + " " + preset.name);
    cvb::PresetManager::loadPreset (preset, undoManager);
}

juce::File PresetManager::getUserPresetFolder() const
{
    const auto linked = cvb::PresetManager::getUserPresetFolder();

    if (linked.isDirectory())
        return linked;

    const auto fallback = cmn::IAppAdapter::getPresetFolderName();

    // Creation can fail and its result is not passed on, so callers that need the folder test
    // isDirectory themselves.
    if (! fallback.isDirectory())
        fallback.createDirectory();

    return fallback;
}

void PresetManager::scanPresetFolder (const juce::File& folder)
{
    std::vector<cvb::Preset> found;

    if (folder.isDirectory())
    {
        // Subfolders are searched too, since presets lie in vendor and category folders; linked
        // folders are followed, but not round in a loop.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*" + getPresetFileExtension(),
                                                       juce::File::FollowSymlinks::noCycles))
        {
            auto preset = loadPresetFile (file);

            if (preset.hasState())
                found.push_back (std::move (preset));
        }
    }

    // The factory list is built afresh to tell which table entries to keep: an entry that matches
    // none of it is erased and has to come back from a file.
    std::vector<cvb::Preset> factory;
    getFactoryPresets (factory);

    for (auto it = presets.begin(); it != presets.end();)
    {
        const auto isFactory = std::any_of (factory.begin(), factory.end(),
                                            [&it] (const cvb::Preset& f) { return it->second->isSameAs (f); });
        it = isFactory ? std::next (it) : presets.erase (it);
    }

    removeUserBlock();

    // Checking comes before sorting and adding, so a file whose state has another root tag than
    // the effects chain's never enters the table.
    EffectsChain::validateState (found);
    std::stable_sort (found.begin(), found.end(), isBefore);

    for (auto& preset : found)
        if (preset.hasState())
            addPreset (std::move (preset));

    // Entries were erased and added again above, so the current preset is matched to the new table
    // before listeners hear of the change.
    repointCurrentPreset();
    notifyPresetListChanged();
}

void PresetManager::setUserVendor (const juce::String& name)
{
    const auto newVendor = name.isEmpty() ? cvb::PresetXmlIDs::defaultUserVendor : name;

    if (newVendor == userVendor)
        return;

    // A copy, because userVendor is overwritten below while the old name is still needed for the
    // cleanup.
    const auto oldVendor = userVendor;

    if (const auto base = vendorBaseIds.find (oldVendor); base != vendorBaseIds.end())
    {
        const auto userFolder = getUserPresetFolder();

        // The vendor's presets have consecutive ids from its base, and the first unused id ends
        // the walk.
        for (auto id = base->second; presets.count (id) != 0; ++id)
        {
            auto& preset = *presets[id];
            const auto oldFile = preset.file;
            const auto target = getUserPresetFile (newVendor, preset.category, preset.name);

            // Two presets of one name and category (files the user named apart) meet
            // at one target: the first moves, the other stays where it is rather than
            // overwrite it.
            if (target != oldFile && target.exists())
            {
                juce::Logger::writeToLog ("Preset not moved to the new vendor, a file of its name exists: "
                                          + target.getFullPathName());
                continue;
            }

            preset.vendor = newVendor;

            // The new file first; the old one goes only once the new one is written.
            if (! preset.saveToFile (target))
            {
                // The old file is still on disk, so the preset points to it again and the scan at
                // the end can read it from there.
                preset.file = oldFile;
                continue;
            }

            // Two vendor names can clean to one folder, as "A/B" and "A_B" both give "A_B". Then
            // oldFile equals target, and deleting it would remove the file just written. Files
            // outside the user folder are left alone as well.
            if (oldFile != juce::File() && oldFile != target && oldFile.existsAsFile()
                && cvb::Preset::isInsideFolder (oldFile, userFolder))
                oldFile.deleteFile();
        }
    }

    for (auto it = presets.begin(); it != presets.end();)
        it = it->second->vendor == newVendor ? presets.erase (it) : std::next (it);

    // The early return above ensures that the two names differ, so erasing the old key cannot
    // remove the new one.
    vendorBaseIds[newVendor] = USER_VENDOR_BASE_ID;
    vendorBaseIds.erase (oldVendor);

    removeEmptyVendorFolder (oldVendor);

    userVendor = newVendor;
    scanPresetFolder (getUserPresetFolder());
}

void PresetManager::removeEmptyVendorFolder (const juce::String& oldVendor) const
{
    const auto userFolder = getUserPresetFolder();
    const auto part = cleanNamePart (oldVendor);

    // An empty part names no vendor level: such presets lie directly in the user folder, which
    // must not be deleted.
    if (part.isEmpty())
        return;

    const auto vendorFolder = userFolder.getChildFile (part);

    if (! vendorFolder.isDirectory() || ! vendorFolder.isAChildOf (userFolder))
        return;

    // Anything still in it (a file that could not be moved, a file of the user's
    // own) keeps the folder.
    const auto remaining = vendorFolder.findChildFiles (juce::File::findFiles, true, "*",
                                                        juce::File::FollowSymlinks::no);

    // Only files count, so a vendor folder that holds nothing but empty category folders is
    // removed with them.
    if (remaining.isEmpty())
        vendorFolder.deleteRecursively (false);
}

std::unique_ptr<juce::XmlElement> PresetManager::createCurrentStateXml()
{
    auto state = EffectsChain::writeState (*chain, true);

    // readStateVersion reads this attribute back when the state is applied.
    if (state != nullptr)
        state->setAttribute (EffectsChainIDs::state_version, "1.0.0");

    return state;
}

void PresetManager::applyPresetState (const juce::XmlElement* state, juce::UndoManager* undoManager)
{
    if (state == nullptr)
        return;

    EffectsChain::applyState (chain->getEditContext(), undoManager, state, readStateVersion (state).toStateVersion(), true);
}

//==============================================================================
void PresetManager::getFactoryPresets (std::vector<cvb::Preset>& list) const
{
    if (! adapter.addFactoryPresets (list))
        list.emplace_back (mudhowl::resources::fallbackPresetBlob, mudhowl::resources::fallbackPresetBlobSize);

    // The vendor is set before sorting because isBefore compares it first. This loop, the check
    // and the sort cover the whole list, including entries it held on entry; both callers here
    // pass an empty one.
    for (auto& preset : list)
        preset.vendor = factoryVendor;

    EffectsChain::validateState (list);
    std::stable_sort (list.begin(), list.end(), isBefore);
}

cvb::Preset::Version PresetManager::readStateVersion (const juce::XmlElement* state)
{
    const auto text = state != nullptr ? state->getStringAttribute (EffectsChainIDs::state_version, "1.0.0")
                                       : juce::String ("1.0.0");
    return cvb::parseVersion (text);
}

//==============================================================================
void EffectsChain::validateState (std::vector<cvb::Preset>& presets)
{
    const auto expected = EffectsChainIDs::effect_chain.toString();

    // erase returns the next element, so the iterator advances only when a preset is kept.
    for (auto it = presets.begin(); it != presets.end();)
    {
        if (it->state == nullptr)
        {
            juce::Logger::writeToLog ("Invalid effects chain state!");
            it = presets.erase (it);
        }
        else if (it->state->getTagName() != expected)
        {
            juce::Logger::writeToLog ("State contains invalid state tag: " + it->state->getTagName() + ", expected: " + expected);
            it = presets.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

//==============================================================================
juce::String PresetManager::cleanNamePart (const juce::String& text)
{
    // Each step relies on the one before. For "../a" the separator becomes "_", giving ".._a", and
    // the two leading dots then become "__", giving "___a".
    juce::String cleaned;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c < 32 || c == 127)
            continue;

        cleaned += (c == '/' || c == '\\') ? juce::juce_wchar ('_') : c;
    }

    // Trimming comes before the dot and "~" tests, since a leading space would hide either from
    // them: " .x" becomes ".x" and then "_x".
    cleaned = cleaned.trim();

    // A leading dot would make "." and ".." levels or hidden files; a leading
    // "~" would make JUCE read the part as a path from the home folder.
    int dots = 0;
    while (dots < cleaned.length() && cleaned[dots] == '.')
        ++dots;

    if (dots > 0)
        cleaned = juce::String::repeatedString ("_", dots) + cleaned.substring (dots);

    if (cleaned.startsWithChar ('~'))
        cleaned = "_" + cleaned.substring (1);

    // The cut can leave a space at the new end, hence the second trim. The replacements above swap
    // one character for one, so they add no bytes.
    return limitUtf8Bytes (cleaned, maxNameBytes).trimEnd();
}

juce::File PresetManager::getUserPresetFile (const juce::String& vendor, const juce::String& category,
                                             const juce::String& name) const
{
    auto file = getUserPresetFolder();

    for (const auto& level : { vendor, category })
        if (const auto part = cleanNamePart (level); part.isNotEmpty())
            file = file.getChildFile (part);

    auto fileName = cleanNamePart (name);

    if (fileName.isEmpty())
        fileName = "_";

    return file.getChildFile (fileName + getPresetFileExtension());
}

// Presets equal in all three fields compare false both ways, as std::stable_sort requires, and
// keep their relative order.
bool PresetManager::isBefore (const cvb::Preset& a, const cvb::Preset& b)
{
    if (const auto v = a.vendor.compare (b.vendor); v != 0)
        return v < 0;

    if (const auto c = a.category.compare (b.category); c != 0)
        return c < 0;

    const auto n = a.name.compare (b.name);
    // The categories are equal here, so testing a's covers both. Within "Bass", "A" comes before
    // "B"; without a category, "B" comes before "A".
    return a.category.isEmpty() ? n > 0 : n < 0;
}

} // namespace pdb
