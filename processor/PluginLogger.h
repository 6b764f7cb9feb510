#pragma once

#include "processor/OpenFolder.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace cmn
{

/**
    The log file of one processor. Building it prunes old logs of this product,
    marks logs of earlier runs that ended in a crash, opens a new date-stamped
    log, makes it JUCE's current logger and installs the fatal-signal handler.
    Destroying it ends the log with "Exiting gracefully...".

    The default log folder ("logs" in the settings folder) is reached through
    the folder that SettingsFolderGuard hands out, and made there (mode 0700):
    while the guard refuses, no log is made, and nothing is pruned or marked.
    Any other folder (a test's) is reached by its path. The log is made once, at
    the start, and held open: its lines go to the file made, whatever becomes
    of its folder meanwhile, and no log is made anew by its name. Nothing in the
    folder is read or written through a symbolic link.

    On a fatal signal the handler writes the crash report straight to the
    current log file through a descriptor kept open for that purpose, since a
    signal handler may not lock, allocate or build strings. On the thread that
    made the first logger (the message thread) it runs on a stack of its own,
    so that a stack overflow there is reported too.
*/
class PluginLogger
{
public:
    /** Called with each earlier log that ended in a crash and was not yet marked. */
    using CrashLogCallback = std::function<void (const juce::File&)>;

    /** Prunes, marks, opens and installs, in this order.
        @param logFolder        absolute path of the folder of the logs
        @param fileNamePrefix   start of every log file name, before the time stamp
        @param fileExtension    extension of the log files, with its dot
        @param maxLogFiles      number of earlier logs of this product that are kept
        @param onCrashLogFound  told of every newly found crash log */
    PluginLogger (const juce::String& logFolder,
                  const juce::String& fileNamePrefix,
                  const juce::String& fileExtension,
                  size_t maxLogFiles,
                  CrashLogCallback onCrashLogFound);

    ~PluginLogger();

    /** Writes "Plugin crashing!!!" or "Exiting gracefully..." into the open
        log, and closes it: later lines go to standard error. */
    static void close (bool crashing);

    /** True while a log of a run is open. Any thread. */
    static bool isLogOpen();

    /** The logger for the whole process, which JUCE's logging should use from
        main's first acts on: a line goes to the run's log while one is open,
        else to standard error (StandardError, which never blocks, unlike
        JUCE's own fallback). Opening a log makes it JUCE's current logger;
        nothing replaces it afterwards, so any thread may log at any moment. */
    static juce::Logger& logger();

    /** While one lives on a thread, that thread never waits on the run's log:
        its lines are handed to the one thread that writes the lines of every
        such scope (LogLineWriter), in the order they were said, and each is
        waited for at most lineWaitMs; once one was not written by then
        (another thread held in a write of the log on a disk that hangs,
        holding its lock), the later ones are not waited for at all. Lines
        past what may wait for the log are left out, and a line in their place
        says how many. For the thread that ends the process after its last
        save, whose end nothing the held threads hold may keep: what the log
        has not taken when the process ends is given up, so the user-facing
        lines of that end go to standard error first. Scopes nest. */
    class WithoutWaiting final
    {
    public:
        WithoutWaiting() noexcept;
        ~WithoutWaiting();

    private:
        bool wasWithout;

        JUCE_DECLARE_NON_COPYABLE (WithoutWaiting)
    };

    /** How long a thread inside WithoutWaiting waits for a line of the log, ms. */
    static constexpr int lineWaitMs = 100;

    /** JUCE crash handler: writes "Interrupt signal received!", "Stack Trace:",
        the stack and "Plugin crashing!!!" to the current log file, or to
        standard error when no log is open. Async-signal-safe. */
    static void writeCrashReport (void*);

    /** Text of the log header block: the "Version: ", "Build: ", "System: " and
        "Plugin Info: " lines, each ending in "\n".
        @param processorName    the processor's name (the product string)
        @param versionString    the product version
        @param wrapperTypeName  name of the wrapper the processor runs in, e.g. "Standalone"
        @param sampleRate       current sample rate in Hz (0 before preparing)
        @param blockSize        current block size in samples */
    static juce::String createHeader (const juce::String& processorName,
                                      const juce::String& versionString,
                                      const juce::String& wrapperTypeName,
                                      double sampleRate,
                                      int blockSize);

    /** Writes the header block to the log as one message. */
    static void writeHeader (const juce::String& processorName,
                             const juce::String& versionString,
                             const juce::String& wrapperTypeName,
                             double sampleRate,
                             int blockSize);

    /** The product's log folder: "logs" in the maker's folder. */
    static juce::File getDefaultLogFolder();

    /** Name start of the product's logs: the product string and "_log_". */
    static juce::String getDefaultFileNamePrefix();

    /** Adds one line, after the time, to the product's log of starts that did
        not run (the product string and "_starts.log" in the log folder), making
        the folder when missing, through the folder that SettingsFolderGuard
        hands out, and only in a log folder of the user's own, as a run's log.
        That log is apart from the run logs: writing it prunes, marks and
        replaces none of them. False when it could not be written. */
    static bool appendToStartsLog (const juce::String& line);

    /** The log of starts that did not run. */
    static juce::File getStartsLogFile();

    static constexpr const char* defaultFileExtension = ".log";
    static constexpr size_t defaultMaxLogFiles = 50;

    static constexpr const char* crashingText = "Plugin crashing!!!";
    static constexpr const char* exitingText = "Exiting gracefully...";
    static constexpr const char* crashExaminedText = "The crash in this log file is now being examined!";
    static constexpr const char* welcomeText = "This log file is currently being written to...";

    /** The file this logger writes to (empty when none could be made). */
    juce::File getLogFile() const;

private:
    struct LogEntry
    {
        juce::String name;
        juce::int64 modifiedMs;
    };

    /** The largest earlier log read for a crash report, in bytes. */
    static constexpr size_t maxCrashLogBytes = 64 * 1024 * 1024;

    /** How many logs may start in one second before no more is made. */
    static constexpr int maxSameNameLogs = 100;

    juce::Result openLogFolder (cvb::OpenFolder& logs) const;
    std::vector<LogEntry> listLogs (const cvb::OpenFolder& logs) const;
    void pruneAndMarkLogs (const cvb::OpenFolder& logs);
    void open (const cvb::OpenFolder& logs);

    static void installCrashHandler();

    juce::String logFolder;
    juce::String fileNamePrefix;
    juce::String fileExtension;
    size_t maxLogFiles;
    CrashLogCallback onCrashLogFound;
    juce::File logFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLogger)
};

} // namespace cmn
