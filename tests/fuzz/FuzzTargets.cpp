/*
 * Feeds raw bytes from a fuzzer to the parsers, loaders and writers of the plugin and aborts the
 * process when a stated property fails. Each target turns its bytes into text, a blob or a file,
 * runs the code under test, and compares what comes back with the input or with a second round. A
 * static environment with a private home folder is set up first, and the targets that need a
 * processor share one static rig, reset at the start of each input. The table in entryFor maps
 * target names to functions, and writeSeeds fills corpus folders of the same names with starting
 * inputs made by the real writers.
 */
#include "FuzzTargets.h"

#include "editor/PluginLatestVersionChecker.h"

#include "app/StndlProperties.h"
#include "effects/EffectsChain.h"
#include "effects/InputProcessor.h"
#include "effects/OutputProcessor.h"
#include "effects/product/AppAdapterImpl.h"
#include "effects/product/MudHowlProcessor.h"
#include "presets/Preset.h"
#include "presets/pdb/PresetManager.h"
#include "processor/SettingsFile.h"
#include "processor/Utf8Text.h"
#include "processor/XmlText.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace fuzz
{

namespace
{
// Aborting, rather than throwing or returning, is what lets a fuzzer record the input as a crash.
// Unlike assert, the check stays active in builds with NDEBUG defined. Use it for properties that
// hold for arbitrary input, not for input that was simply refused.
void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "fuzz property broken: %s\n", what);
        std::abort();
    }
}

/** Logging off (a refused input would print a line each time), a private home
    folder, in memory where the system has a place for it (the settings are written
    with fsync), and a message thread for the processor: set up once per process. */
struct Environment
{
    // The home variables must be set before other code asks for a settings path, so each target
    // reaches this constructor before it touches a file.
    Environment()
    {
        // A folder made for this process alone: the replays run side by side,
        // and a name merely free a moment ago could be taken by another one.
        const juce::File memory ("/dev/shm");
        auto pattern = (memory.isDirectory() ? memory : juce::File::getSpecialLocation (juce::File::tempDirectory))
                           .getChildFile ("mudhowl_fuzz_home.XXXXXX").getFullPathName().toStdString();
        // mkdtemp writes the chosen name over the six X characters in place, so pattern has to be
        // a writable buffer, and it holds a real folder name only after this call succeeds.
        if (::mkdtemp (pattern.data()) == nullptr)
            std::abort();
        home = juce::File (pattern);
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        // JUCE keeps just the pointer, so the logger is a member here and lives as long as the
        // static environment.
        juce::Logger::setCurrentLogger (&silent);
        // JUCE treats the thread that first creates the manager as the message thread, so the
        // first call should come from the thread that runs the inputs.
        juce::MessageManager::getInstance();
    }

    // Runs at normal process exit. std::abort runs no destructors, so after a broken property the
    // folder stays on disk.
    ~Environment() { home.deleteRecursively(); }

    struct Silent final : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    juce::File home;
    Silent silent;
};

Environment& environment()
{
    // Built on the first call and reused afterwards, so the folder and the variables stay the same
    // for all inputs of a process.
    static Environment e;
    return e;
}

/** One processor for the whole run (building one takes far longer than an input),
    brought back to its first state before each input so that every input runs alone. */
struct Rig
{
    Rig()
    {
        // The layout and the preparation come before the snapshot, so firstState describes a
        // processor that is ready to play and has had no input.
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
        processor.getStateInformation (firstState);
    }

    // Loads the snapshot, then empties the undo history. Without the second step an undo in
    // chainState could step back into changes made by an earlier input or by the reset itself.
    void resetState()
    {
        processor.setStateInformation (firstState.getData(), (int) firstState.getSize());
        processor.getUndoManager().clearUndoHistory();
    }

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 256;
    MudHowlProcessor processor;
    juce::MemoryBlock firstState;
};

Rig& rig()
{
    // Called before the static below is built, so the processor finds the private home, and, as
    // statics are destroyed in reverse order, the environment outlives the processor.
    environment();
    static Rig r;
    return r;
}

/** The user effects of a chain state as "type:instance", sorted. */
juce::StringArray effectsOf (const juce::XmlElement& state)
{
    // The input and output nodes are left out because they are fixed parts of the chain. Sorting
    // makes the comparison ignore the order of effects, while duplicates are kept and still count.
    juce::StringArray found;
    for (auto* e : state.getChildWithTagNameIterator ("effect"))
    {
        const auto uid = e->getStringAttribute ("uid");
        if (uid != pdb::InputProcessor::typeUid && uid != pdb::OutputProcessor::typeUid)
            found.add (uid + ":" + e->getStringAttribute ("inst"));
    }
    found.sort (false);
    return found;
}

juce::String textOf (const uint8_t* data, size_t size)
{
    return cvb::Utf8Text::decode (data, size);
}

/** An empty file for no bytes (JUCE's replaceWithData deletes the file then). */
void writeBytes (const juce::File& file, const uint8_t* data, size_t size)
{
    // create leaves an existing file as it is and appendData adds to its end, so callers clear the
    // folder first. Otherwise the new bytes would follow those of an earlier input.
    file.getParentDirectory().createDirectory();
    file.create();
    file.appendData (data, size);
}

bool sameBytes (const juce::File& file, const uint8_t* data, size_t size)
{
    juce::MemoryBlock bytes;
    // A missing or unreadable file gives false, so this also checks that the file exists. With
    // size 0 memcmp is skipped, as either pointer may then be null.
    return file.loadFileAsData (bytes) && bytes.getSize() == size && (size == 0 || std::memcmp (bytes.getData(), data, size) == 0);
}

/** Keys compared with letter case, as the properties files' keys are. */
bool sameValues (const juce::StringPairArray& a, const juce::StringPairArray& b)
{
    // Keys are unique within each array, so equal sizes plus a match for each key of b prove that
    // the sets are the same. Order does not matter.
    if (a.size() != b.size())
        return false;

    for (int i = 0; i < b.size(); ++i)
    {
        // The index is looked up by hand because the array's own lookup follows its letter case
        // setting and gives an empty text for a missing key, which would look like an empty value.
        const auto index = a.getAllKeys().indexOf (b.getAllKeys()[i]);
        if (index < 0 || a.getAllValues()[index] != b.getAllValues()[i])
            return false;
    }
    return true;
}

/** False for an element after text in the tree: JUCE's single-line writer may crash there. */
bool juceWritesOnOneLine (const juce::XmlElement& element)
{
    // Never goes back to false within one parent: an element may come before text but not after
    // it. So <a><b/>t</a> passes and <a>t<b/></a> does not, at whatever depth the pair occurs.
    bool afterText = false;
    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            afterText = true;
        else if (afterText || ! juceWritesOnOneLine (*child))
            return false;
    }
    return true;
}

/** A properties file's values by JUCE's rule, with JUCE's writer wherever it can write. */
juce::StringPairArray jucesValues (const juce::XmlElement& root)
{
    // Keys keep their letter case, and a later VALUE replaces an earlier one of the same name.
    // With x given as 1 and then as 2, the result is x = 2. A child element wins over the val
    // attribute, and entries without a name are dropped.
    juce::StringPairArray values (false);
    for (auto* e : root.getChildWithTagNameIterator ("VALUE"))
    {
        const auto* child = e->getFirstChildElement();
        if (e->getStringAttribute ("name").isNotEmpty())
            values.set (e->getStringAttribute ("name"),
                        child == nullptr                ? e->getStringAttribute ("val")
                        : juceWritesOnOneLine (*child) ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                        : cvb::XmlText::toSingleLine (*child));
    }
    return values;
}
} // namespace

//==============================================================================
void xmlReader (const uint8_t* data, size_t size)
{
    // A refused text ends the run without a complaint; the properties apply only to text that gave
    // a tree.
    environment();
    const auto root = cvb::XmlText::parse (textOf (data, size));
    if (root == nullptr)
        return;

    // JUCE's writer puts a carriage return in text as it is, and XML reads every
    // line end as a line feed; after one round the tree must read back exactly.
    const auto once = cvb::XmlText::parse (root->toString());
    require (once != nullptr, "a tree's own text is read");
    const auto twice = cvb::XmlText::parse (once->toString());
    // The false makes the order of attributes count too, so a writer or reader that shuffles them
    // is reported.
    require (twice != nullptr && twice->isEquivalentTo (once.get(), false), "a tree read back from its own text");
}

void cvpbDecoder (const uint8_t* data, size_t size)
{
    environment();
    const juce::MemoryBlock bytes (data, size);
    // The result is dropped on purpose: this call only has to survive arbitrary bytes, including
    // those that give no preset below.
    cvb::Preset::decodeBlob (bytes);

    const cvb::Preset preset (data, size);
    if (! preset.hasState())
        return;

    juce::MemoryBlock written;
    // The tree from toXml is a temporary that lives until the end of this statement, which is long
    // enough for the encoding.
    cvb::Preset::encodeBlob (*preset.toXml(), written);
    const cvb::Preset reread (written.getData(), written.getSize());
    // hasState is tested first, so state is not followed when the second reading gave none.
    require (reread.hasState() && reread.state->isEquivalentTo (preset.state.get(), false), "a preset read back from its own blob");
}

void processorState (const uint8_t* data, size_t size)
{
    auto& r = rig();
    r.resetState();
    // The length parameter is an int, so the size is capped before the cast; a larger value could
    // turn negative.
    r.processor.setStateInformation (data, (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max()));

    juce::AudioBuffer<float> buffer (2, Rig::blockSize);
    juce::MidiBuffer midi;
    // A fixed seed gives the same noise on each run, so a failing input fails again when replayed.
    juce::Random random (1);

    // Four blocks of 256 samples are about 21 ms at 48 kHz, which gives state carried from block
    // to block a chance to go wrong. The buffer is refilled each time because processBlock writes
    // its output over the input.
    for (int block = 0; block < 4; ++block)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

        r.processor.processBlock (buffer, midi);

        // isfinite turns down NaN as well as both infinities. Loud but finite output passes.
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                require (std::isfinite (buffer.getSample (ch, i)), "finite output after a restored state");
    }
}

void chainState (const uint8_t* data, size_t size)
{
    auto& r = rig();
    // Done before parsing, so an input that is no XML also leaves the rig in its first state.
    r.resetState();

    const auto root = cvb::XmlText::parse (textOf (data, size));
    if (root == nullptr)
        return;

    auto& undo = r.processor.getUndoManager();
    auto* chain = r.processor.getEffectsChain();
    const auto before = pdb::EffectsChain::writeState (*chain, false);

    // Opens a fresh transaction so that the whole apply is one step, which a single undo takes
    // back and a single redo restores.
    undo.beginNewTransaction();
    pdb::EffectsChain::applyState (chain->getEditContext(), &undo, root.get(), {}, false);
    const auto applied = pdb::EffectsChain::writeState (*chain, false);

    // undo gives false when the apply recorded nothing, for example if it changed no tree; there
    // is then nothing to compare.
    if (! undo.undo())
        return;

    // The fixed nodes' values are loaded outside the undo history and their trees
    // may gain entries, so the chain before the apply is compared by its effects
    // and their instance numbers; undo and redo after that must agree exactly.
    const auto undone = pdb::EffectsChain::writeState (*chain, false);
    require (effectsOf (*undone) == effectsOf (*before), "undo gives back the effects and instance numbers before the apply");

    require (undo.redo(), "redo after undo");
    const auto redone = pdb::EffectsChain::writeState (*chain, false);
    // Compared with the full state taken straight after the apply, not just with the list of
    // effects, so changed values inside an effect are found as well.
    require (redone->isEquivalentTo (applied.get(), false), "redo gives back the applied chain");

    require (undo.undo(), "undo after redo");
    const auto undoneAgain = pdb::EffectsChain::writeState (*chain, false);
    require (undoneAgain->isEquivalentTo (undone.get(), false), "a second undo gives back the same chain");
}

void presetNames (const uint8_t* data, size_t size)
{
    auto& r = rig();
    auto* manager = dynamic_cast<pdb::PresetManager*> (r.processor.getPresetManager());
    require (manager != nullptr, "the processor has a chain preset manager");

    // Splits the input at zero bytes into at most three texts. The bytes A 0 B give "A", "B" and
    // an empty third text; whatever follows a third zero byte is ignored.
    juce::String parts[3];
    int part = 0;
    size_t start = 0;
    for (size_t i = 0; i <= size && part < 3; ++i)
    {
        // The end of the input closes the last piece just as a zero byte does. The test for the
        // end comes first, so data[size] is never read.
        if (i == size || data[i] == 0)
        {
            parts[part++] = textOf (data + start, i - start);
            start = i + 1;
        }
    }

    const auto folder = manager->getUserPresetFolder();
    const auto file = manager->getUserPresetFile (parts[0], parts[1], parts[2]);
    // Holds for arbitrary texts, so separators or parent folder names inside a part must not lead
    // out of the folder. The loop below relies on it to climb from the file up to the folder.
    require (file.isAChildOf (folder), "a preset file inside the user preset folder");

    // No level between the folder and the file may be a hidden or relative one.
    for (auto level = file; level != folder && level.isAChildOf (folder); level = level.getParentDirectory())
        require (! level.getFileName().startsWithChar ('.') && ! level.getFileName().startsWithChar ('~'),
                 "no hidden, relative or home level in a preset path");

    // The texts come back from the preset's XML as they went in, whatever
    // characters (controls, the reader's private-use stand-ins) they hold.
    if (parts[0].isNotEmpty() && parts[2].isNotEmpty())
    {
        // Only the first and third texts must be non-empty; the second may be empty. The
        // comparison below uses the fields of this preset rather than the raw parts, so a change
        // made by its constructor does not count as a loss.
        const cvb::Preset preset (parts[2], parts[0], juce::XmlElement ("effect_chain"), parts[1], {});
        const auto xml = cvb::XmlText::parse (preset.toXml()->toString());
        const cvb::Preset read (xml.get());
        require (read.vendor == preset.vendor && read.category == preset.category && read.name == preset.name,
                 "a preset's vendor, category and name read back from its XML");
    }
}

namespace
{
int depthOf (const juce::var& v)
{
    // Counts nested containers, with plain values as 0: {} gives 1, and {"a": [1]} gives 2, one
    // for the object and one for the array.
    int deepest = 0;
    if (auto* array = v.getArray())
        for (const auto& item : *array)
            deepest = juce::jmax (deepest, depthOf (item));
    else if (auto* object = v.getDynamicObject())
        for (const auto& member : object->getProperties())
            deepest = juce::jmax (deepest, depthOf (member.value));
    else
        return 0;
    return deepest + 1;
}

juce::String updateDocumentUrl()
{
    return juce::String (AppAdapterImpl::updateBaseUrl) + "Corvane-MudHowl.json";
}
} // namespace

void updateReply (const uint8_t* data, size_t size)
{
    environment();
    using Checker = cmn::PluginLatestVersionChecker;

    // A refused reply gives a value that is no object. It is still passed to the checker further
    // down, to test that path too.
    const auto document = Checker::readReply (data, size);
    if (document.getDynamicObject() != nullptr)
    {
        require (size <= (size_t) Checker::maxReplyBytes, "a document within the size limit");
        // Decoding and comparing the bytes again shows that no character was replaced or dropped,
        // since either would change the length or the content.
        const auto text = cvb::Utf8Text::decode (data, size);
        require (text.getNumBytesAsUTF8() == size && std::memcmp (text.toRawUTF8(), data, size) == 0,
                 "a document of valid UTF-8, read as it came");
        require (depthOf (document) <= Checker::maxJsonDepth, "a document within the depth limit");
    }

    // Results of an earlier check, which a refused reply must keep.
    const auto ownVersion = cmn::getAppAdapter()->getVersionString();
    // One checker reads two documents in turn, the known good one and then the fuzzed one, so that
    // there are results which the second could wrongly change.
    Checker checker (updateDocumentUrl(), ownVersion);
    // The object is reference counted: the property set on earlierDocument below takes hold of it,
    // so nothing here deletes it.
    auto earlier = new juce::DynamicObject();
    earlier->setProperty ("version", "1.0.1");
    earlier->setProperty ("url", "https://www.corvane.com/d");
    earlier->setProperty ("notes", "n");
    earlier->setProperty ("size", 7);
    auto earlierDocument = new juce::DynamicObject();
    earlierDocument->setProperty (juce::Identifier (Checker::operatingSystemKey()), earlier);
    checker.readDocument (earlierDocument);
    // Version 1.0.1 must stay above the plugin's own version. Once the product reaches it, this
    // line stops each run until the entry above is raised.
    require (checker.isNewVersionAvailable(), "the earlier check found a newer version");

    struct Results
    {
        cmn::VersionNumber latest;
        juce::String url, notes;
        juce::int64 size;
        // Compares member by member in the order of declaration, so a field added to the struct is
        // covered at once.
        bool operator== (const Results&) const = default;
    };
    const auto results = [&checker]
    {
        return Results { checker.getLatestVersion(), checker.getDownloadUrl(), checker.getReleaseNotes(), checker.getDownloadSize() };
    };
    const auto before = results();
    // Must come after the snapshot in before, since it may overwrite the same results.
    checker.readDocument (document);
    const auto after = results();

    if (checker.failed())
    {
        require (after == before && ! checker.isNewVersionAvailable(), "a refused reply changes no result");
        return;
    }

    // A missing entry or a document that is no object gives a void value here, so link is then
    // empty instead of the lookup failing.
    const auto link = document[juce::Identifier (Checker::operatingSystemKey())]["url"].toString();
    if (after.latest != before.latest)
        require (Checker::isAllowedDownloadUrl (link, updateDocumentUrl()), "a version taken only beside an address that passes");

    // The latest version is left out of this comparison because an accepted document may change it
    // without offering an update.
    if (! checker.isNewVersionAvailable())
    {
        require (after.url == before.url && after.notes == before.notes && after.size == before.size,
                 "no newer version keeps the address, notes and size");
        return;
    }

    require (after.url == link && Checker::isAllowedDownloadUrl (link, updateDocumentUrl()), "the entry's address, passing the rule");
    const auto host = link.substring (8).initialSectionNotContaining ("/?#").upToFirstOccurrenceOf (":", false, false);
    // The dot at the start of the suffix keeps out a host whose name merely ends in the same
    // letters.
    require (link.startsWithIgnoreCase ("https://") && (host.equalsIgnoreCase ("corvane.com") || host.endsWithIgnoreCase (".corvane.com")),
             "an https address on the maker's domain");
    require (after.latest > cmn::VersionNumber::fromText (ownVersion), "a newer version offered");
}

void propertiesFile (const uint8_t* data, size_t size)
{
    environment();
    const auto options = cmn::StndlProperties::makeOptions ("Corvane-MudHowl");
    const auto commonRoot = environment().home.getChildFile ("common");
    const auto user = cmn::StndlProperties::userFileFor (options);
    const auto common = cmn::StndlProperties::commonFileFor (options, commonRoot);
    // Also removes files set aside by the previous input. The checks below judge by which files
    // exist, so leftovers would give wrong answers.
    user.getParentDirectory().deleteRecursively();
    commonRoot.deleteRecursively();
    writeBytes (user, data, size);
    writeBytes (common, data, size);

    juce::StringPairArray saved (false);
    {
        // The scope closes this object before the file is opened again below, so the second
        // reading comes from disk.
        cmn::StndlProperties properties;
        properties.open (options, commonRoot);
        // A reference to the live set, not a copy: it follows the setValue calls further down,
        // which is why saved is copied from it only after them.
        auto& values = properties.getUserSettings()->getAllProperties();
        require (sameBytes (common, data, size), "the common file left as it was");

        // The missing file is the sign of a refusal, as a refused file is moved to the same name
        // with _damaged at its end.
        if (! user.exists())
        {
            require (sameBytes (juce::File (user.getFullPathName() + "_damaged"), data, size), "a refused file set aside byte for byte");
            require (values.size() == 0 && properties.getCommonSettings()->getAllProperties().size() == 0,
                     "a refused file gives no values");
        }
        else
        {
            require (sameBytes (user, data, size), "an accepted file left as it was");
            // An empty file counts as accepted with no values, so it is not parsed; any other
            // accepted file must give a tree.
            const auto root = size == 0 ? nullptr : cvb::XmlText::parse (textOf (data, size));
            const auto expected = root == nullptr ? juce::StringPairArray (false) : jucesValues (*root);
            require (size == 0 || root != nullptr, "an accepted file is XML");
            require (sameValues (values, expected), "an accepted file reads as JUCE would read it");
            require (sameValues (properties.getCommonSettings()->getAllProperties(), expected), "the common file reads the same");
        }

        // The text as a value, and its tree in the single-line form JUCE gives XML values.
        const auto text = textOf (data, size);
        // An empty text is stored as "x", so fuzzText has content whatever the input was.
        properties.getUserSettings()->setValue ("fuzzText", text.isEmpty() ? juce::String ("x") : text);
        if (const auto tree = cvb::XmlText::parse (text, false))
            properties.getUserSettings()->setValue ("audioSetup", cvb::XmlText::toSingleLine (*tree));
        require (properties.saveIfNeeded(), "the user's file saved");
        saved = values;
    }

    cmn::StndlProperties reopened;
    reopened.open (options, commonRoot);
    require (sameValues (reopened.getUserSettings()->getAllProperties(), saved), "the next start reads back what was saved");

    auto jucesOptions = options;
    // JUCE's own object is here only to read, so it must not write the file when it goes out of
    // scope.
    jucesOptions.doNotSave = true;
    juce::PropertiesFile juces (user, jucesOptions);
    require (sameValues (juces.getAllProperties(), saved), "JUCE's properties file reads back what was saved");
}

void settingsFile (const uint8_t* data, size_t size)
{
    environment();
    const auto file = cmn::SettingsFile::getOptions ("_plugin", ".config").getDefaultFile();
    const auto folder = file.getParentDirectory();
    // Clears the _damaged and _bak files of earlier inputs along with the settings file, as both
    // names are checked below.
    folder.deleteRecursively();
    writeBytes (file, data, size);

    juce::String saved;
    // Watches the shared store without keeping it alive, to show later that it was really
    // released.
    std::weak_ptr<cmn::SettingsFile> first;
    {
        auto settings = cmn::SettingsFile::getInstance();
        first = settings;
        auto& tree = settings->getSettingsTree();

        // Taken after the load and before the save, so it tells how the fuzzed file itself was
        // judged.
        const auto accepted = ! juce::File (file.getFullPathName() + "_damaged").exists();

        if (! accepted)
        {
            require (sameBytes (juce::File (file.getFullPathName() + "_damaged"), data, size), "a refused file set aside byte for byte");
        }
        else
        {
            const auto root = cvb::XmlText::parse (textOf (data, size));
            require (root != nullptr, "an accepted file is XML");

            // The schema fills and corrects only its own keys.
            const juce::StringArray schemaKeys { "view_mode", "view_scale", "theme_name", "default_font", "show_all_audio_device_rates" };
            for (int i = 0; i < root->getNumAttributes(); ++i)
                if (! schemaKeys.contains (root->getAttributeName (i)) && ! root->getAttributeName (i).startsWith ("base64:"))
                    require (tree[juce::Identifier (root->getAttributeName (i))].toString() == root->getAttributeValue (i),
                             "an accepted file's values read as written");
        }

        // Changes the tree even when the file was accepted, so the save has something new to write
        // and the backup can be checked.
        tree.setProperty ("fuzz_value", textOf (data, size), nullptr);
        settings->saveSettings();
        saved = tree.createXml()->toString();

        if (accepted)
            require (sameBytes (juce::File (file.getFullPathName() + "_bak"), data, size), "an accepted file backed up as it was, once written over");
    }

    // If something still held the store, getInstance could hand back the same object, and the
    // comparison below would test memory instead of the file.
    require (first.expired(), "a new store for the next load");
    // The pointer from getInstance is a temporary that lasts until the whole comparison is done,
    // so the tree stays valid while it is written out.
    require (cmn::SettingsFile::getInstance()->getSettingsTree().createXml()->toString() == saved,
             "the next load reads back what was saved");
}

Entry entryFor (const char* name)
{
    // These names are also the folder names that writeSeeds uses. A target renamed here but not
    // there would start without its seeds.
    const struct
    {
        const char* name;
        Entry entry;
    } table[] = {
        { "xml_reader", xmlReader },
        { "cvpb_decoder", cvpbDecoder },
        { "processor_state", processorState },
        { "chain_state", chainState },
        { "preset_names", presetNames },
        { "update_reply", updateReply },

        { "properties_file", propertiesFile },
        { "settings_file", settingsFile },
    };

    for (const auto& t : table)
        if (std::strcmp (t.name, name) == 0)
            return t.entry;

    // An unknown name gives null, so the caller has to test the result. Names must match exactly,
    // letter case included.
    return nullptr;
}

void writeSeeds (const char* corpusRoot)
{
    // Comes first because it sets up the private home; the settings and properties written below
    // would otherwise go to the user's real folders.
    auto& r = rig();
    const juce::File root (corpusRoot);
    auto write = [&root] (const char* target, const char* name, const void* data, size_t size)
    {
        const auto file = root.getChildFile (target).getChildFile (name);
        file.getParentDirectory().createDirectory();
        // Replaces the whole file, so a second run over the same corpus does not make seeds grow.
        file.replaceWithData (data, size);
    };
    auto writeText = [&write] (const char* target, const char* name, const juce::String& text)
    {
        write (target, name, text.toRawUTF8(), text.getNumBytesAsUTF8());
    };

    std::vector<cvb::Preset> factory;
    AppAdapterImpl::getInstance()->addFactoryPresets (factory);
    // A reference into the vector: the list must not be empty, and nothing may be added to it
    // while preset is in use.
    const auto& preset = factory.back();
    const auto presetXml = preset.toXml();
    juce::MemoryBlock presetBlob;
    cvb::Preset::encodeBlob (*presetXml, presetBlob);

    r.resetState();
    // No undo manager is passed, as the seeds need only the resulting state. The snapshots of the
    // processor and the chain below are both taken after this.
    pdb::EffectsChain::applyState (r.processor.getEffectsChain()->getEditContext(), nullptr, preset.state.get(), {}, false);
    juce::MemoryBlock state;
    r.processor.getStateInformation (state);
    const auto stateText = cvb::Preset::decodeBlob (state);
    const auto chain = pdb::EffectsChain::writeState (*r.processor.getEffectsChain(), false);

    auto settings = cmn::SettingsFile::getInstance();
    // Saved now so that the file exists when its text is read for the seeds.
    settings->saveSettings();

    // This local hides the target function of the same name for the rest of writeSeeds.
    const auto propertiesFile = environment().home.getChildFile ("seed.settings");
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        juce::PropertiesFile properties (propertiesFile, options);
        properties.setValue ("windowX", 10);
        // JUCE stores a value that is XML as a child element instead of a val attribute, so this
        // seed leads to that branch of jucesValues.
        properties.setValue ("filterState", presetXml.get());
        properties.save();
    }

    writeText ("xml_reader", "default_preset.xml", presetXml->toString());
    writeText ("xml_reader", "saved_state.xml", stateText);
    writeText ("xml_reader", "chain_state.xml", chain->toString());
    writeText ("xml_reader", "settings.xml", settings->getFile().loadFileAsString());
    writeText ("xml_reader", "properties.xml", propertiesFile.loadFileAsString());

    write ("cvpb_decoder", "default_preset.cvpb", presetBlob.getData(), presetBlob.getSize());
    write ("cvpb_decoder", "saved_state.cvpb", state.getData(), state.getSize());
    writeText ("cvpb_decoder", "default_preset.xml", presetXml->toString());

    write ("processor_state", "saved_state.cvpb", state.getData(), state.getSize());
    writeText ("processor_state", "saved_state.xml", stateText);
    write ("processor_state", "first_state.cvpb", r.firstState.getData(), r.firstState.getSize());

    writeText ("chain_state", "default_preset_chain.xml", preset.state->toString());
    writeText ("chain_state", "saved_chain.xml", chain->toString());

    // Update documents as the maker's server would write them.
    auto updateDocument = [] (const juce::StringArray& systems, const char* version, const juce::var& size)
    {
        auto* document = new juce::DynamicObject();
        for (const auto& system : systems)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("version", version);
            entry->setProperty ("url", juce::String ("https://www.corvane.com/download/mudhowl-") + version + ".deb");
            // The line feed, quotes, backslash and tab each need an escape in JSON, and the
            // accented letter takes two bytes in UTF-8, so the seed covers both kinds of decoding.
            entry->setProperty ("notes", juce::String::fromUTF8 ("Tighter sustain.\nCaf\xc3\xa9 \"quotes\" \\ tab\t."));
            entry->setProperty ("size", size);
            document->setProperty (juce::Identifier (system), entry);
        }
        return juce::var (document);
    };
    // The size is given as text here and as a number in the next seed, so that both forms are in
    // the corpus.
    writeText ("update_reply", "newer.json", juce::JSON::toString (updateDocument ({ "Linux" }, "1.0.1", "1234")));
    writeText ("update_reply", "same_all_systems.json",
               juce::JSON::toString (updateDocument ({ "OSX", "Windows", "Linux" }, "1.0.0", 1234), true));
    // The version is newer but the host fails the domain rule, which gives the fuzzer a start on
    // the refusal path. The notes add a character of four UTF-8 bytes.
    writeText ("update_reply", "refused_address.json",
               juce::String::fromUTF8 ("{\"Linux\": {\"version\": \"2.0.0\", \"url\": \"https://evil.example/d\", "
                                       "\"notes\": \"Caf\xc3\xa9 \xf0\x9f\x8e\xb8\"}}"));

    // The properties file as the program writes it, and as JUCE's writer wrote it before.
    const auto odd = "a < b " + juce::String::charToString (0xfffe) + juce::String::charToString (7) + "<a>t<b><c/></b></a>";
    juce::XmlElement deviceSetup ("DEVICESETUP");
    deviceSetup.setAttribute ("deviceType", "JACK");
    deviceSetup.setAttribute ("audioOutputDeviceName", "system");
    deviceSetup.setAttribute ("audioDeviceRate", 48000.0);
    {
        cmn::StndlProperties properties;
        properties.open (cmn::StndlProperties::makeOptions ("Corvane-MudHowl"), environment().home.getChildFile ("common"));
        auto* user = properties.getUserSettings();
        user->setValue ("audioSetup", deviceSetup.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
        user->setValue ("filterState", juce::Base64::toBase64 (state.getData(), state.getSize()));
        // Besides markup, the text holds U+FFFE and the control character 7. XML 1.0 allows
        // neither as a character, so the writer needs another form to bring them back.
        user->setValue ("odd", odd);
        properties.saveIfNeeded();
    }
    writeText ("properties_file", "user.settings",
               cmn::StndlProperties::userFileFor (cmn::StndlProperties::makeOptions ("Corvane-MudHowl")).loadFileAsString());
    writeText ("properties_file", "juce_written.settings", propertiesFile.loadFileAsString());

    // Read before the changes below, so this seed holds the settings without the custom theme.
    writeText ("settings_file", "settings.config", settings->getFile().loadFileAsString());
    juce::ValueTree custom ("Theme");
    custom.setProperty ("theme_name", "Mine", nullptr);
    custom.setProperty ("cr01", odd, nullptr);
    settings->getColoursTree().appendChild (custom, nullptr);
    settings->getSettingsTree().setProperty ("odd", odd, nullptr);
    // Without this second save the next line would read the earlier file again, and both seeds
    // would be the same.
    settings->saveSettings();
    writeText ("settings_file", "custom_theme.config", settings->getFile().loadFileAsString());

    const char names[][48] = { "Corvane\0Leads\0Default", "Corvane\0\0My Preset", "\0\0Crunch \xc3\xa9" };
    // The lengths are given by hand because the names contain zero bytes, where strlen would stop.
    // The first is 7 + 1 + 5 + 1 + 7 = 21, the second 7 + 1 + 1 + 9 = 18, and the third 2 + 7 + 2
    // = 11, its last letter taking two bytes. Change them together with the names.
    const size_t sizes[] = { 21, 18, 11 };
    for (int i = 0; i < 3; ++i)
        write ("preset_names", (juce::String ("name_") + juce::String (i)).toRawUTF8(), names[i], sizes[i]);
}

} // namespace fuzz
