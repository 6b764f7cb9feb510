/*
 * Checks the preset type from the outside: version texts, derived identifiers, the XML element it
 * writes, how far the reader gets on incomplete or foreign elements, and saving to disk and
 * reading back. Most tests build a preset around a minimal chain, turn it into an element with
 * toXml, alter one thing in that element and construct a second preset from it. The reader stores
 * fields as it goes, so a test can tell where it stopped by which fields are still empty. Saved
 * and reread presets are compared with isSameAs after both have gone through the reader, because
 * reading adds an attribute to the state. File tests work inside folders that are deleted with the
 * test.
 */
#include "presets/Preset.h"
#include "effects/InputProcessor.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using cvb::Preset;

namespace
{

// Builds a small state: one effect child under a chain that carries its own state version. It is
// returned by value, so a test can alter its copy without touching another's.
juce::XmlElement makeChain()
{
    juce::XmlElement chain ("effect_chain");
    chain.setAttribute ("state_version", "1.0.0");
    chain.createNewChildElement ("effect")->setAttribute ("uid", pdb::InputProcessor::typeUid);
    return chain;
}

// Goes through the real writer, so the tests start from a complete element and then remove or
// change single attributes. The result is owned by the caller.
std::unique_ptr<juce::XmlElement> makePresetElement()
{
    Preset p ("Fuzz One", "Corvane", makeChain(), "Leads", juce::File());
    return p.toXml();
}


// The temporary file object only picks an unused name, and the folder is created under that name.
// tmp must stay declared before dir, which is initialised from it. The destructor removes the
// folder with its contents, so files a test leaves there need no cleanup of their own.
struct TempFolder
{
    juce::TemporaryFile tmp;
    juce::File dir { tmp.getFile() };
    TempFolder() { dir.createDirectory(); }
    ~TempFolder() { dir.deleteRecursively(); }
};

} // namespace

TEST (Preset, VersionTexts)
{
    // Expected major, minor and patch for one text. The table covers missing parts, which become 0
    // ("2" gives 2.0.0), an empty middle part ("1..3" gives 1.0.3), leading letters, and a number
    // too large for int, which is held at INT_MAX instead of wrapping.
    struct Case { const char* text; int a, b, c; };
    const Case cases[] = {
        { "1.0.7", 1, 0, 7 }, { "ver 2.1", 2, 1, 0 }, { "", 0, 0, 0 }, { "1..3", 1, 0, 3 },
        { "2", 2, 0, 0 }, { "99999999999999.1.1", INT_MAX, 1, 1 },
    };

    for (const auto& c : cases)
    {
        const auto v = cvb::parseVersion (c.text);
        EXPECT_EQ (v, Preset::Version (c.a, c.b, c.c)) << c.text;
    }

    // The constructor is stricter than parseVersion about the number of parts. It wants three:
    // "1.0" gives 0.0.0 here, while parseVersion turns "ver 2.1" into 2.1.0. Within a part,
    // letters are dropped but a minus sign counts, so "v-3.x2.1" becomes -3, 2, 1.
    EXPECT_EQ (Preset::Version ("1.0.0"), Preset::Version (1, 0, 0));
    EXPECT_EQ (Preset::Version ("v-3.x2.1"), Preset::Version (-3, 2, 1));
    EXPECT_EQ (Preset::Version ("1.0"), Preset::Version (0, 0, 0));
    EXPECT_EQ (Preset::Version ("a.b.c"), Preset::Version (0, 0, 0));
    EXPECT_EQ (Preset::Version (-1, 2, 3).toString(), "-1.2.3");
}

TEST (Preset, IdentifierDerivation)
{
    juce::XmlElement element ("Preset");
    element.setAttribute ("name", "abc");
    element.setAttribute ("vendor", "v");
    element.setAttribute ("version", "1.0.0");

    Preset p (&element);
    // The vendor is emptied only after reading, because the reader gives up on an element whose
    // vendor is empty.
    p.vendor = {};
    // The exact text is pinned because presets stored without a uid get theirs from makeGuid. A
    // change in the derivation would give the same preset a different identifier.
    EXPECT_EQ (p.makeGuid(), "{735e1f0a-bbe2-cd3f-3784-46ea2d9f90f4}");

    Preset q ("Fuzz One", "Corvane", makeChain(), "Leads", juce::File ("/home/u/p.mudhowl_preset"));
    EXPECT_EQ (q.uid, "{f5323d07-eca3-0f89-aabe-cd5a698f238b}");
    // 32 hexadecimal digits, 4 hyphens and 2 braces make 38 characters.
    EXPECT_EQ (q.uid.length(), 38);
}

TEST (Preset, WritesThePresetElement)
{
    // The category is empty on purpose: its attribute must still be written, which is why seven
    // attributes are expected below.
    Preset p ("Fuzz One", "Corvane", makeChain(), "", juce::File ("/tmp/x.mudhowl_preset"));
    p.extraInfo.setAttribute ("note", "kept");
    const auto e = p.toXml();
    ASSERT_NE (e, nullptr);

    EXPECT_EQ (e->getTagName(), "Preset");
    // The order counts as well as the names, since the loop compares attribute i with entry i.
    const char* expected[] = { "uid", "name", "plugin", "vendor", "category", "version", "preset_file" };
    ASSERT_EQ (e->getNumAttributes(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (e->getAttributeName (i), expected[i]);

    EXPECT_EQ (e->getStringAttribute ("plugin"), "Corvane-MudHowl");
    EXPECT_EQ (e->getStringAttribute ("version"), "1.0.0");
    EXPECT_EQ (e->getStringAttribute ("preset_file"), "/tmp/x.mudhowl_preset");
    // The chain has to come before the extra info, because the reader takes the first child
    // element as the state. Swapped, a reread preset would treat its extra info as the chain.
    ASSERT_EQ (e->getNumChildElements(), 2);
    EXPECT_EQ (e->getChildElement (0)->getTagName(), "effect_chain");
    EXPECT_EQ (e->getChildElement (1)->getTagName(), "extra_info");
    EXPECT_EQ (e->getChildElement (1)->getStringAttribute ("note"), "kept");

    // The cast gives the null a pointer type, so the element constructor is the one chosen. A
    // preset built this way has no state, and toXml answers null for it rather than an element
    // without a chain.
    Preset empty (static_cast<const juce::XmlElement*> (nullptr));
    EXPECT_EQ (empty.toXml(), nullptr);
}

TEST (Preset, ReadingStopsAtMissingFields)
{
    auto full = makePresetElement();

    {
        // Each block alters its own deep copy, so the changes do not add up from one block to the
        // next.
        auto e = std::make_unique<juce::XmlElement> (*full);
        // Name, vendor and category are read before the version, so they survive when the version
        // is missing. The uid goes too: had reading continued, an identifier would have been
        // derived, as in the last block, so an empty uid shows that it stopped first.
        e->removeAttribute ("version");
        e->removeAttribute ("uid");
        Preset p (e.get());
        EXPECT_EQ (p.name, "Fuzz One");
        EXPECT_EQ (p.vendor, "Corvane");
        EXPECT_EQ (p.category, "Leads");
        EXPECT_TRUE (p.uid.isEmpty());
        EXPECT_FALSE (p.hasState());
    }
    {
        auto e = std::make_unique<juce::XmlElement> (*full);
        // The tag is compared with its letter case, so "preset" is not accepted for "Preset" and
        // not even the name is read.
        e->setTagName ("preset");
        EXPECT_FALSE (Preset (e.get()).hasState());
        EXPECT_TRUE (Preset (e.get()).name.isEmpty());
    }
    for (auto attr : { "name", "vendor" })
    {
        auto e = std::make_unique<juce::XmlElement> (*full);
        // An attribute that is present but empty counts as missing for these two fields.
        e->setAttribute (attr, "");
        EXPECT_FALSE (Preset (e.get()).hasState()) << attr;
    }
    {
        auto e = std::make_unique<juce::XmlElement> (*full);
        // A missing uid alone does not stop the reader. It derives one from the other fields and
        // goes on to the state.
        e->removeAttribute ("uid");
        Preset p (e.get());
        EXPECT_TRUE (p.hasState());
        EXPECT_EQ (p.uid, p.makeGuid());
    }
}

TEST (Preset, PluginCheckAndStateStamp)
{
    auto e = makePresetElement();
    e->setAttribute ("plugin", "Other-Product");
    // The state gets the foreign name as well, so that the last check can show it being
    // overwritten and not merely filled in.
    e->getChildElement (0)->setAttribute ("plugin", "Other-Product");

    Preset checked (e.get());
    // The plugin is compared before the vendor is stored, so a refused element leaves the vendor
    // empty and no state.
    EXPECT_TRUE (checked.vendor.isEmpty());
    EXPECT_FALSE (checked.hasState());

    juce::MemoryBlock blob;
    // The same element passed as a blob is accepted: this constructor does not refuse a foreign
    // plugin name, and the state ends up stamped with this product's name.
    Preset::encodeBlob (*e, blob);
    Preset embedded (blob.getData(), blob.getSize());
    ASSERT_TRUE (embedded.hasState());
    EXPECT_EQ (embedded.state->getStringAttribute ("plugin"), "Corvane-MudHowl");
}

TEST (Preset, StateIsTheFirstChildElementAndExtraInfoIsCopied)
{
    auto e = makePresetElement();
    // Clearing everything and setting four attributes shows that category, uid and preset_file are
    // not needed to reach the state.
    e->removeAllAttributes();
    e->setAttribute ("name", "n");
    e->setAttribute ("vendor", "v");
    e->setAttribute ("version", "1.0.0");
    e->setAttribute ("plugin", "Corvane-MudHowl");
    e->deleteAllChildElements();
    // The only child element plays both parts here. Being first, it becomes the state under its
    // own tag. Its tag also matches extra_info without regard to letter case, so its attributes
    // are copied into extraInfo, which keeps the lower-case tag.
    auto* extra = e->createNewChildElement ("EXTRA_INFO");
    extra->setAttribute ("a", 1);
    e->addTextElement ("stray text");

    Preset p (e.get());
    ASSERT_TRUE (p.hasState());
    EXPECT_EQ (p.state->getTagName(), "EXTRA_INFO");
    EXPECT_EQ (p.extraInfo.getTagName(), "extra_info");
    EXPECT_EQ (p.extraInfo.getIntAttribute ("a"), 1);
}

TEST (Preset, PresetFileKeptOnlyWhenTheCallerAccepts)
{
    TempFolder presets, elsewhere;
    const auto inside = presets.dir.getChildFile ("a.mudhowl_preset");
    // The two temporary folders are siblings, so this file exists and can be reached from the
    // preset folder by climbing one level.
    const auto outside = elsewhere.dir.getChildFile ("victim.txt");
    ASSERT_TRUE (inside.replaceWithText ("x"));
    ASSERT_TRUE (outside.replaceWithText ("x"));

    // The caller decides which paths are acceptable. The reader asks this function and leaves file
    // empty when the answer is false.
    const Preset::FileCheck inFolder = [&] (const juce::File& f) { return Preset::isInsideFolder (f, presets.dir); };

    auto withPath = [] (const juce::String& path)
    {
        auto e = makePresetElement();
        e->setAttribute ("preset_file", path);
        return e;
    };

    EXPECT_EQ (Preset (withPath (inside.getFullPathName()).get(), inFolder).file, inside);
    EXPECT_EQ (Preset (withPath (outside.getFullPathName()).get(), inFolder).file, juce::File());
    EXPECT_EQ (Preset (withPath (inside.getFullPathName()).get()).file, juce::File()); // no check: never kept
    EXPECT_EQ (Preset (withPath (presets.dir.getFullPathName()).get(), inFolder).file, juce::File()); // a folder
    EXPECT_EQ (Preset (withPath ("relative/path").get(), inFolder).file, juce::File());
    // This path begins with the preset folder's own path and then climbs out through "..". A plain
    // comparison of the leading text would accept it, so the check has to work on the resolved
    // path.
    EXPECT_EQ (Preset (withPath (presets.dir.getFullPathName() + "/../" + elsewhere.dir.getFileName() + "/victim.txt").get(), inFolder).file,
               juce::File());

    // A link inside the folder that leads out of it is refused.
    const auto link = presets.dir.getChildFile ("link.mudhowl_preset");
    // The call is made on the link's target and receives the link to create. The link itself lies
    // in the folder, so only following it reveals that the content is elsewhere.
    ASSERT_TRUE (outside.createSymbolicLink (link, true));
    EXPECT_FALSE (Preset::isInsideFolder (link, presets.dir));

    // The file constructor keeps the file it read when the element names another.
    const auto saved = presets.dir.getChildFile ("b.mudhowl_preset");
    // The element is stored as plain XML text here. The file constructor reads that as well as the
    // blob that saveToFile writes.
    ASSERT_TRUE (saved.replaceWithText (withPath (outside.getFullPathName())->toString()));
    Preset fromFile (saved, inFolder);
    EXPECT_TRUE (fromFile.hasState());
    EXPECT_EQ (fromFile.file, saved);
}

TEST (Preset, SaveWritesBesideAndRenames)
{
    TempFolder folder;
    // Neither "User" nor "Leads" exists yet, so the save has to create both folders.
    const auto target = folder.dir.getChildFile ("User/Leads/Fuzz One.mudhowl_preset");

    Preset p ("Fuzz One", "Corvane", makeChain(), "Leads", juce::File());
    ASSERT_TRUE (p.saveToFile (target));
    EXPECT_EQ (p.file, target);

    // An ordinary document, not a private temporary file; a second save keeps the mode.
    struct stat info {};
    // The mask 0777 drops the file type bits that stat returns in the same field, leaving only the
    // permissions.
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0644u);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    // Saved files start with these four bytes. ASSERT stops the test here, so the blob is not
    // decoded when the marker is already wrong.
    ASSERT_EQ (std::memcmp (bytes.getData(), "CVPB", 4), 0);
    // The path is left out of the stored document, although toXml writes it. A reread preset takes
    // its file from where it was read, as the check on back.file shows.
    EXPECT_FALSE (Preset::decodeBlob (bytes).contains ("preset_file"));

    Preset back (target);
    EXPECT_TRUE (back.isSameAs (Preset (p.toXml().get()))); // the reader stamps "plugin" on the state
    EXPECT_EQ (back.uid, p.uid);
    EXPECT_EQ (back.file, target);

    // Saving again replaces the content and leaves no temporary file behind.
    p.name = "Renamed";
    ASSERT_TRUE (p.saveToFile (target));
    EXPECT_EQ (Preset (target).name, "Renamed");
    // 0640 differs from the mode a first save gives, so the check after the next save can tell a
    // kept mode from a fresh one.
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0640), 0);
    ASSERT_TRUE (p.saveToFile (target));
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0640u);
    // Counted twice because a temporary file with a hidden name would be missed by the first
    // count. Both must find only the preset itself.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

// XML refuses control characters even as references; the reader maps them to
// private-use stand-ins and back, so a name may hold the stand-ins themselves,
// the escape that marks them, or any mixture, and must still read back as saved.
TEST (Preset, EveryNameAndCategoryReadsBackAsSaved)
{
    const auto text = [] (std::initializer_list<juce::juce_wchar> chars)
    {
        juce::String s;
        for (auto c : chars)
            s += c;
        return s;
    };
    // Code points, so that a failure shows what the eye cannot.
    const auto codes = [] (const juce::String& s)
    {
        juce::String out;
        for (auto p = s.getCharPointer(); ! p.isEmpty();)
            out << juce::String::toHexString ((int) p.getAndAdvance()) << " ";
        return out;
    };
    constexpr juce::juce_wchar escape = 0xf0000; // the reader's escape; stand-ins follow it

    const struct
    {
        const char* what;
        juce::String name, category;
    } cases[] = {
        { "control characters", text ({ 'a', 1, 'b', 7, 31 }), text ({ 2, 'c' }) },
        { "tab, line feed and carriage return", text ({ 'a', '\t', '\n', '\r', 'b' }), text ({ '\r', '\n' }) },
        { "a stand-in beside a control character", text ({ 1, escape + 1 }), text ({ escape + 1 }) },
        { "stand-ins alone", text ({ escape + 1, escape + 31 }), text ({ escape + 7 }) },
        { "stand-ins with a control character elsewhere", text ({ escape + 1, 'x' }), text ({ 7 }) },
        { "the escape alone and doubled", text ({ escape }), text ({ escape, escape }) },
        { "the escape before a control character", text ({ escape, 1 }), text ({ escape, escape + 1, 1 }) },
        { "the escape last", text ({ 3, 'a', escape }), text ({ escape + 3, escape }) },
        { "private-use characters that stand in for nothing", text ({ escape + 9, escape + 32, 1 }), text ({ escape + 0xffff }) },
        { "non-characters and their stand-ins", text ({ 0xffff, 0xfffe, 'n' }), text ({ escape + 0xffff, 0xffff }) },
        { "characters beyond ASCII", text ({ 0xe9, 0x20ac, 0x1f3b8, 5 }), text ({ 0x10fffd, escape - 1 }) },
    };

    TempFolder folder;
    int index = 0;

    for (const auto& c : cases)
    {
        // Adds the row's description to a failure message, since the loop gives every row the same
        // line.
        SCOPED_TRACE (c.what);
        Preset saved (c.name, "Corvane", makeChain(), c.category, juce::File());
        const auto target = folder.dir.getChildFile ("case" + juce::String (index++) + ".mudhowl_preset");
        ASSERT_TRUE (saved.saveToFile (target));

        const Preset read (target);
        ASSERT_TRUE (read.hasState());
        // Compared as code points, because two names that differ only in an invisible character
        // would print alike.
        EXPECT_EQ (codes (read.name), codes (c.name));
        EXPECT_EQ (codes (read.category), codes (c.category));
        EXPECT_TRUE (read.isSameAs (Preset (saved.toXml().get())));
    }
}

TEST (Preset, SaveNeverTouchesAFolderOrWritesWithoutState)
{
    testhelpers::LogCapture quiet;
    TempFolder folder;
    const auto sub = folder.dir.getChildFile ("keep");
    ASSERT_TRUE (sub.createDirectory());
    ASSERT_TRUE (sub.getChildFile ("inner.txt").replaceWithText ("x"));

    Preset p ("Fuzz One", "Corvane", makeChain(), "", juce::File());
    EXPECT_FALSE (p.saveToFile (sub));
    EXPECT_TRUE (sub.getChildFile ("inner.txt").existsAsFile());

    // An empty folder is tried separately because it can be deleted without recursion, so a save
    // that first removes whatever is at the target would destroy this one even if it failed on the
    // filled one.
    const auto emptyFolder = folder.dir.getChildFile ("empty");
    ASSERT_TRUE (emptyFolder.createDirectory());
    EXPECT_FALSE (p.saveToFile (emptyFolder));
    EXPECT_TRUE (emptyFolder.isDirectory());

    Preset stateless (static_cast<const juce::XmlElement*> (nullptr));
    const auto target = folder.dir.getChildFile ("none.mudhowl_preset");
    EXPECT_FALSE (stateless.saveToFile (target));
    // The target is remembered even though the save was refused, so a non-empty file does not
    // prove that anything was written.
    EXPECT_EQ (stateless.file, target);
    EXPECT_FALSE (target.exists());
}

TEST (Preset, ComparisonAndCopies)
{
    Preset a ("n", "v", makeChain(), "c", juce::File ("/a"));
    Preset b (a);
    // The identifier and the file play no part in the comparison: only the content does. The state
    // is copied deeply, so the two presets own separate elements.
    b.uid = "other";
    b.file = juce::File ("/b");
    EXPECT_TRUE (a.isSameAs (b));
    EXPECT_NE (a.state.get(), b.state.get());

    // Attribute order does not matter.
    juce::XmlElement reordered ("effect_chain");
    reordered.createNewChildElement ("effect")->setAttribute ("uid", pdb::InputProcessor::typeUid);
    reordered.setAttribute ("state_version", "1.0.0");
    Preset c ("n", "v", reordered, "c", juce::File());
    EXPECT_TRUE (a.isSameAs (c));

    Preset d = a;
    // Version and extra info do count. Assigning a again in between brings the version back, so
    // the second difference comes from the extra info alone.
    d.version.patch = 1;
    EXPECT_FALSE (a.isSameAs (d));
    d = a;
    EXPECT_TRUE (a.isSameAs (d));
    d.extraInfo.setAttribute ("x", 1);
    EXPECT_FALSE (a.isSameAs (d));

    Preset none (static_cast<const juce::XmlElement*> (nullptr));
    // Asked in both directions, since either side may be the one without a state.
    EXPECT_FALSE (none.isSameAs (a));
    EXPECT_FALSE (a.isSameAs (none));
}

TEST (Preset, IdentifierTexts)
{
    using cvb::PresetXmlIDs;
    // These texts are the tag and attribute names of written documents, such as "preset_file" and
    // "extra_info". A changed spelling would keep existing documents from being read.
    EXPECT_EQ (PresetXmlIDs::preset.toString(), "Preset");
    EXPECT_EQ (PresetXmlIDs::presetFile.toString(), "preset_file");
    EXPECT_EQ (PresetXmlIDs::extraInfo.toString(), "extra_info");
    EXPECT_EQ (PresetXmlIDs::presetState.toString(), "Preset_State");
    EXPECT_EQ (PresetXmlIDs::presetDirty.toString(), "preset_dirty");
    EXPECT_EQ (PresetXmlIDs::defaultUserVendor, "User");
    EXPECT_EQ (PresetXmlIDs::name, juce::Identifier ("name")); // pooled
}
