#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace cmn
{

/**
    The standalone application's two properties files: the user's, which the
    program reads and writes, and a common one for every user, which it only
    reads, as the fallback of keys the user's file lacks.

    Both are opened on explicit paths. JUCE's own choice on Linux ignores
    XDG_CONFIG_HOME (~/<folder>), puts the common file in /var/<folder>, and with
    an absolute folder name would make the common file the user's file. Here the
    user's file lies in the maker's configuration folder (~/.config/Corvane) and
    the common one in /etc/xdg/Corvane.

    JUCE's XML reader crashes on deep nesting and hangs on some processing
    instructions, so it is never given outside text: a file is read by our own
    reader first. A refused user file is moved aside (kept for the user) and the
    program starts from an empty one; an accepted one is rewritten, when needed,
    in the form JUCE's writer gives it before JUCE opens it. The common file is
    read by our reader alone (a refused one is left alone and not read). Values
    that hold XML are kept in the writer's form, and dropped when refused.

    Message thread.
*/
class StndlProperties
{
public:
    /** The folder of the common file when none is given. */
    static constexpr const char* systemConfigFolder = "/etc/xdg";

    /** Files larger than this are not the program's own and are refused. */
    static constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;

    StndlProperties() = default;

    /** The storage options of the standalone files for an application name:
        suffix ".settings", folder "Corvane", XML, saved 3 s after a change,
        case-sensitive keys, no process lock. */
    static juce::PropertiesFile::Options makeOptions (const juce::String& applicationName);

    /** Opens both files, the common one from commonFolder (a child named after
        the options' folder). An empty application name opens nothing. */
    void open (const juce::PropertiesFile::Options& options,
               const juce::File& commonFolder = juce::File (systemConfigFolder));

    /** The user's file, or null when nothing was opened. */
    juce::PropertiesFile* getUserSettings() const noexcept { return userFile.get(); }

    /** The common file (never written), or null when nothing was opened. */
    juce::PropertiesFile* getCommonSettings() const noexcept { return commonFile.get(); }

    /** Saves the user's file if it changed; false when that failed. The common
        file is never written. */
    bool saveIfNeeded();

    /** Where the user's file of these options lies. */
    static juce::File userFileFor (const juce::PropertiesFile::Options& options);

    /** Where the common file of these options lies, under the given folder. */
    static juce::File commonFileFor (const juce::PropertiesFile::Options& options, const juce::File& commonFolder);

    /** True when JUCE's properties reader may be given the file: it does not
        exist, or it is well-formed UTF-8 XML of bounded size and depth, without zero bytes,
        with the root "PROPERTIES", that the bounded reader accepts. */
    static bool isSafeToRead (const juce::File& file);

    /** The root of a properties file as our reader takes it; null when it is missing,
        too large, refused or not "PROPERTIES". */
    static std::unique_ptr<juce::XmlElement> readRoot (const juce::File& file);

    /** Fills properties with the values of a "PROPERTIES" root, as JUCE's reader would. */
    static void loadValues (const juce::XmlElement& root, juce::PropertySet& properties);

    /** Rewrites a file our reader accepts in the form JUCE's writer gives it (aside,
        then renamed), unless it is in that form already; false when refused or
        not written. */
    static bool bringToWriterForm (const juce::File& file);

    /** Puts every value that holds XML into the form JUCE's writer gives it, removes
        every value our reader refuses (JUCE's reader must not be given it), and returns
        how many went. When saving, JUCE hands each value to that reader to see
        whether it is XML, so one deep or looping value read from the file would
        crash or hang every later save. */
    static int dropUnsafeValues (juce::PropertySet& properties);

    /** Moves a file aside beside itself as "<name>_damaged" (or "_damaged_1",
        "_damaged_2", ... when taken) and returns the new place. */
    static juce::File setAside (const juce::File& file);

private:
    // The user's file falls back on the common one, so it goes first.
    std::unique_ptr<juce::PropertiesFile> commonFile, userFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StndlProperties)
};

} // namespace cmn
