#include "processor/PluginLogger.h"

#include "processor/FileHelpers.h"
#include "processor/ForkSafe.h"
#include "processor/IAppAdapter.h"
#include "processor/LogLineWriter.h"
#include "processor/RegularFile.h"
#include "processor/SettingsFile.h"
#include "processor/SettingsFolderGuard.h"
#include "processor/StandardError.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>

#include <csignal>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmn
{

namespace
{
// The descriptor the crash report is written to: the current log file, or -1
// while no log is open (the report then goes to standard error).
std::atomic<int> crashReportFd { -1 };

constexpr int maxStackFrames = 128;

constexpr int fatalSignals[] { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS };

// A stack overflow raises SIGSEGV with no stack left to run a handler on, and the
// process would end without a report. The thread that makes processors (the
// message thread, where the GUI, presets and state reading run) gets a stack of
// its own for the handler: 64 KiB, far above the kernel's minimum and what the
// stack trace needs. One such stack exists, so only the first thread gets it.
alignas (16) char signalStack[64 * 1024];
std::atomic<bool> signalStackTaken { false };

void giveThisThreadTheSignalStack()
{
    stack_t current {};
    if (::sigaltstack (nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
        return; // unknown, or the thread has one already (a sanitizer's, say)

    if (signalStackTaken.exchange (true))
        return;

    stack_t stack {};
    stack.ss_sp = signalStack;
    stack.ss_size = sizeof (signalStack);
    ::sigaltstack (&stack, nullptr);
}

#if defined(__clang__)
constexpr const char* compilerText = "Clang " __clang_version__;
#elif defined(__GNUC__)
constexpr const char* compilerText = "GCC " __VERSION__;
#else
constexpr const char* compilerText = "an unknown compiler";
#endif

template <size_t N>
void writeLiteral (int fd, const char (&text)[N]) noexcept
{
    const char* data = text;
    auto remaining = N - 1;

    while (remaining > 0)
    {
        const auto written = ::write (fd, data, remaining);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            return;
        }

        data += written;
        remaining -= (size_t) written;
    }
}

/** Writes the whole text to fd, as far as the system lets it. */
void writeAll (int fd, const std::string& text) noexcept
{
    const char* data = text.data();
    auto remaining = text.size();

    while (remaining > 0)
    {
        const auto written = ::write (fd, data, remaining);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return;

        data += written;
        remaining -= (size_t) written;
    }
}

/** JUCE's current logger while a processor's log is open: it writes each line
    to the log file made at the start, held open, whatever has become of its
    folder since; without a file (none could be made) the lines go nowhere. */
class HeldLogFile final : public juce::Logger
{
public:
    explicit HeldLogFile (int fileDescriptor) : fd (fileDescriptor) {}

    ~HeldLogFile() override
    {
        if (fd >= 0)
            ::close (fd);
    }

    void logMessage (const juce::String& message) override
    {
        if (fd < 0)
            return;

        // One write for each line, so that threads and a crash report do not mix theirs.
        const auto text = (message + juce::newLine).toStdString();
        const juce::ScopedLock sl (lock);
        writeAll (fd, text);
    }

private:
    const int fd;
    juce::CriticalSection lock;
};

// Inside PluginLogger::WithoutWaiting on this thread, and whether a line of
// it was given up since.
thread_local bool withoutWaiting = false;
thread_local bool aLineGivenUp = false;

/** Hands message to the one writer of such lines, which writes them to their
    files in the order said, and waits for it at most lineWaitMs, or not at all
    once a line was given up: the caller may not wait on the log. A line left
    out is given up. */
void writeWithoutWaiting (std::shared_ptr<HeldLogFile> file, const juce::String& message)
{
    const auto place = LogLineWriter::write ([file = std::move (file)] (const juce::String& line) { file->logMessage (line); }, message);
    if (aLineGivenUp || place == 0 || ! LogLineWriter::waitFor (place, PluginLogger::lineWaitMs))
        aLineGivenUp = true;
}

/** JUCE's logger for the whole process: each line goes to the run's log while
    one is open, else to standard error (StandardError, which never blocks).
    Never destroyed nor replaced while the program runs, so that any thread may
    log at any moment: the log that opens or closes meanwhile is held by the
    line being written, not taken from under it. */
class RunLog final : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        if (auto file = current(); file == nullptr)
            StandardError::write (message);
        else if (withoutWaiting)
            writeWithoutWaiting (std::move (file), message);
        else
            file->logMessage (message);
    }

    std::shared_ptr<HeldLogFile> current()
    {
        return *open.locked();
    }

    void attach (std::shared_ptr<HeldLogFile> file)
    {
        const auto isOpen = file != nullptr;
        std::shared_ptr<HeldLogFile> before;
        {
            auto held = open.locked();
            before = std::exchange (*held, std::move (file));
            anOpenLog = isOpen;
        }
        // Closed, where this was its last holder, outside the lock: a close may wait on the disk.
        before.reset();
    }

    std::atomic<bool> anOpenLog { false };

private:
    cvb::ForkSafe<std::shared_ptr<HeldLogFile>> open;
};

RunLog& runLog()
{
    static auto* const made = new RunLog();
    return *made;
}

// The machine model; JUCE reads it only from ARM kernels' cpuinfo.
juce::String getMachineModel()
{
    auto model = juce::SystemStats::getDeviceDescription();

    if (model.isEmpty())
        model = juce::File ("/sys/devices/virtual/dmi/id/product_name").loadFileAsString().trim();

    return model;
}

/** Opens the log folder at shownPath, called name in parent, made private (mode
    0700) when missing, as the settings folder above it; JUCE would make it open
    to all. Ok only for a folder of the user's own: otherwise why not, with logs
    closed. */
juce::Result openLogFolderIn (const cvb::OpenFolder& parent, const juce::String& name, const juce::String& shownPath,
                              cvb::OpenFolder& logs)
{
    if (const auto error = logs.openChild (parent, name, true); error != 0)
        return juce::Result::fail ("the log folder " + shownPath + " could not be opened ("
                                   + (error == ELOOP ? juce::String (cvb::symbolicLinkReason) : cvb::systemReason (error)) + ")");

    if (const auto why = cvb::whyNotTheUsers (logs); why.isNotEmpty())
    {
        logs.close();
        return juce::Result::fail ("the log folder " + shownPath + " is not this user's own: " + why);
    }

    return juce::Result::ok();
}
} // namespace

PluginLogger::PluginLogger (const juce::String& folder,
                            const juce::String& prefix,
                            const juce::String& extension,
                            size_t maxFiles,
                            CrashLogCallback crashLogCallback)
    : logFolder (folder),
      fileNamePrefix (prefix),
      fileExtension (extension),
      maxLogFiles (maxFiles),
      onCrashLogFound (std::move (crashLogCallback))
{
    cvb::OpenFolder logs;
    const auto opened = openLogFolder (logs);
    if (opened.wasOk())
        pruneAndMarkLogs (logs);
    open (logs);
    installCrashHandler();
}

PluginLogger::~PluginLogger()
{
    close (false);
}

juce::Result PluginLogger::openLogFolder (cvb::OpenFolder& logs) const
{
    const juce::File folder (logFolder);
    const auto parentPath = folder.getParentDirectory();
    cvb::OpenFolder parent;

    if (parentPath == SettingsFolderGuard::getFolder())
    {
        // The logs of the copy that holds the settings folder are its own to
        // make, prune and mark, in the folder it holds.
        auto access = SettingsFolderGuard::open();
        if (access.result.failed())
            return access.result;
        parent = std::move (access.folder);
    }
    else if (auto error = cvb::makeFolders (parentPath); error != 0 || (error = parent.open (parentPath)) != 0)
    {
        return juce::Result::fail ("the folder " + parentPath.getFullPathName() + " could not be opened (" + cvb::systemReason (error) + ")");
    }

    return openLogFolderIn (parent, folder.getFileName(), logFolder, logs);
}

std::vector<PluginLogger::LogEntry> PluginLogger::listLogs (const cvb::OpenFolder& logs) const
{
    const auto prefix = fileNamePrefix.toStdString();
    const auto extension = fileExtension.toStdString();
    std::vector<LogEntry> found;

    for (const auto& name : logs.getChildNames())
    {
        // Only this product's logs: other programs may keep theirs in the same folder.
        if (name.size() < prefix.size() + extension.size() || name.compare (0, prefix.size(), prefix) != 0
            || name.compare (name.size() - extension.size(), extension.size(), extension) != 0
            || ! juce::CharPointer_UTF8::isValidString (name.c_str(), (int) name.size()))
            continue;

        const auto entryName = juce::String::fromUTF8 (name.c_str(), (int) name.size());
        struct stat info {};
        if (logs.getChildInfo (entryName, info) == 0 && (S_ISREG (info.st_mode) || S_ISLNK (info.st_mode)))
            found.push_back ({ entryName, (juce::int64) info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000 });
    }

    std::stable_sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.modifiedMs > b.modifiedMs; });
    return found;
}

void PluginLogger::pruneAndMarkLogs (const cvb::OpenFolder& logs)
{
    auto entries = listLogs (logs);

    while (entries.size() > maxLogFiles)
    {
        logs.removeChild (entries.back().name);
        entries.pop_back();
    }

    for (const auto& entry : entries)
    {
        // A link is neither read nor written through.
        juce::MemoryBlock bytes;
        if (cvb::readRegularFileAt (logs, entry.name, maxCrashLogBytes, bytes).failed())
            continue;

        const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
        if (! text.contains (crashingText) || text.contains (crashExaminedText))
            continue;

        if (onCrashLogFound)
            onCrashLogFound (logs.getChildFile (entry.name));

        const auto fd = logs.openChildFile (entry.name, O_WRONLY | O_APPEND | O_NONBLOCK);
        if (fd >= 0)
        {
            struct stat info {};
            if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
                writeAll (fd, juce::String (crashExaminedText).toStdString());
            ::close (fd);
        }
    }
}

void PluginLogger::open (const cvb::OpenFolder& logs)
{
    // The log is made once, here, and its lines go to the file made, wherever
    // it lies by now: none is made anew by name.
    int fd = -1;
    juce::String name;
    if (logs.isOpen())
    {
        const auto stem = fileNamePrefix + juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S");
        for (int n = 1; fd < 0 && n < maxSameNameLogs; ++n)
        {
            name = stem + (n == 1 ? juce::String() : " (" + juce::String (n) + ")") + fileExtension;
            fd = logs.openChildFile (name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NONBLOCK, 0644);
            if (fd < 0 && errno != EEXIST)
                break;
        }
    }

    logFile = fd >= 0 ? logs.getChildFile (name) : juce::File();
    const auto file = std::make_shared<HeldLogFile> (fd);
    runLog().attach (file);
    if (juce::Logger::getCurrentLogger() != &runLog())
        juce::Logger::setCurrentLogger (&runLog());

    // As JUCE's file logger heads its log; then what the run said before it had one.
    juce::String welcome;
    welcome << juce::newLine << "**********************************************************" << juce::newLine << welcomeText
            << juce::newLine << "Log started: " << juce::Time::getCurrentTime().toString (true, true) << juce::newLine;
    file->logMessage (welcome);
    if (const auto before = StandardError::takeKeptForTheLog(); ! before.isEmpty())
        file->logMessage ("Said on standard error before this log began:" + juce::String (juce::newLine)
                                + before.joinIntoString (juce::newLine));
    if (const auto previous = crashReportFd.exchange (fd >= 0 ? ::fcntl (fd, F_DUPFD_CLOEXEC, 0) : -1); previous >= 0)
        ::close (previous);
}

PluginLogger::WithoutWaiting::WithoutWaiting() noexcept : wasWithout (std::exchange (withoutWaiting, true))
{
    if (! wasWithout)
        aLineGivenUp = false;
}

PluginLogger::WithoutWaiting::~WithoutWaiting()
{
    withoutWaiting = wasWithout;
}

bool PluginLogger::isLogOpen()
{
    return runLog().anOpenLog.load();
}

juce::Logger& PluginLogger::logger()
{
    return runLog();
}

juce::File PluginLogger::getLogFile() const
{
    return logFile;
}

void PluginLogger::close (bool crashing)
{
    if (const auto file = runLog().current())
        file->logMessage (crashing ? crashingText : exitingText);
    runLog().attach (nullptr);

    if (const auto previous = crashReportFd.exchange (-1); previous >= 0)
        ::close (previous);
}

void PluginLogger::installCrashHandler()
{
    // The first backtrace loads the unwinder, which allocates: do that now, not
    // inside the signal handler.
    void* frames[1];
    ::backtrace (frames, 1);

    juce::SystemStats::setApplicationCrashHandler (writeCrashReport);

    // JUCE's handler stays; it runs on the signal stack where the thread has one.
    giveThisThreadTheSignalStack();
    for (const auto sig : fatalSignals)
    {
        struct sigaction action {};
        if (::sigaction (sig, nullptr, &action) == 0)
        {
            action.sa_flags |= SA_ONSTACK;
            ::sigaction (sig, &action, nullptr);
        }
    }
}

void PluginLogger::writeCrashReport (void*)
{
    auto fd = crashReportFd.load();

    if (fd < 0)
        fd = STDERR_FILENO;

    writeLiteral (fd, "Interrupt signal received!\r\n");
    writeLiteral (fd, "Stack Trace:\r\n");

    void* frames[maxStackFrames];
    const auto numFrames = ::backtrace (frames, maxStackFrames);
    ::backtrace_symbols_fd (frames, numFrames, fd);
    writeLiteral (fd, "\r\n");

    writeLiteral (fd, "Plugin crashing!!!\r\n");
}

juce::String PluginLogger::createHeader (const juce::String& processorName,
                                         const juce::String& versionString,
                                         const juce::String& wrapperTypeName,
                                         double sampleRate,
                                         int blockSize)
{
    juce::String header;

    header << "Version: " << processorName << " " << versionString << "\n";

    header << "Build: " << juce::Time::getCompilationDate().toString (true, true, false, true)
           << " with " << compilerText << "\n";

    header << "System: " << getMachineModel() << " with " << juce::SystemStats::getOperatingSystemName()
           << " (64-bit)"
           << " on " << juce::String (juce::SystemStats::getNumCpus()) << " Core, "
           << juce::SystemStats::getCpuModel() << "\n";

    header << "Plugin Info: " << wrapperTypeName
           << " running in " << juce::PluginHostType().getHostDescription()
           << " running at sample rate " << juce::String (sampleRate / 1000.0, 1) << " kHz"
           << " with block size " << juce::String (blockSize) << "\n";

    return header;
}

void PluginLogger::writeHeader (const juce::String& processorName,
                                const juce::String& versionString,
                                const juce::String& wrapperTypeName,
                                double sampleRate,
                                int blockSize)
{
    juce::Logger::writeToLog (createHeader (processorName, versionString, wrapperTypeName, sampleRate, blockSize));
}

juce::File PluginLogger::getDefaultLogFolder()
{
    return SettingsFile::getOptions ("_log", ".log").getDefaultFile().getParentDirectory().getChildFile ("logs");
}

juce::String PluginLogger::getDefaultFileNamePrefix()
{
    return juce::String (IAppAdapter::productString) + "_log_";
}

juce::File PluginLogger::getStartsLogFile()
{
    // Outside the run logs' name pattern, so that no run prunes it or reads it for a crash.
    return getDefaultLogFolder().getChildFile (juce::String (IAppAdapter::productString) + "_starts.log");
}

bool PluginLogger::appendToStartsLog (const juce::String& line)
{
    // In the settings folder when it and its log folder are the user's own,
    // made and checked as a run makes and checks them, so that a start that
    // does not run writes nowhere a run would not.
    auto access = SettingsFolderGuard::open();
    const auto folder = getDefaultLogFolder();
    cvb::OpenFolder logs;
    if (access.result.failed() || openLogFolderIn (access.folder, folder.getFileName(), folder.getFullPathName(), logs).failed())
        return false;

    // Appended in one write, so that starts at the same moment do not mix their lines.
    const auto text = (juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S ") + line + "\n").toStdString();
    const auto fd = logs.openChildFile (getStartsLogFile().getFileName(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;

    struct stat info {};
    const auto written = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode)
                      && ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
    ::close (fd);
    return written;
}

} // namespace cmn
