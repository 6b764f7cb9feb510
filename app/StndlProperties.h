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
    instructions, so a file is checked by the bounded reader before JUCE reads
    it. A refused user file is moved aside (kept for the user) and the program
    starts from an empty one; a refused common file is left alone and not read.
    Values of the user's file that JUCE's reader must not see are dropped.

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

    /** Removes every value that JUCE's XML reader must not be given, and returns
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
