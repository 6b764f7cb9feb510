#include "processor/PluginLogger.h"

#include "processor/IAppAdapter.h"
#include "processor/SettingsFile.h"
#include "processor/FileHelpers.h"
#include "processor/SettingsFolderGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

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

// The machine model; JUCE reads it only from ARM kernels' cpuinfo.
juce::String getMachineModel()
{
    auto model = juce::SystemStats::getDeviceDescription();

    if (model.isEmpty())
        model = juce::File ("/sys/devices/virtual/dmi/id/product_name").loadFileAsString().trim();

    return model;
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
    pruneAndMarkLogs();
    open();
    installCrashHandler();
}

PluginLogger::~PluginLogger()
{
    close (false);
    fileLogger.reset();
}

juce::Array<juce::File> PluginLogger::findLogFiles() const
{
    const juce::File folder (logFolder);

    if (! folder.isDirectory())
        return {};

    // Only this product's logs: other programs may keep theirs in the same folder.
    auto files = folder.findChildFiles (juce::File::findFiles, false, fileNamePrefix + "*" + fileExtension);

    std::vector<std::pair<juce::Time, juce::File>> dated;
    dated.reserve ((size_t) files.size());

    for (const auto& f : files)
        dated.emplace_back (f.getLastModificationTime(), f);

    std::stable_sort (dated.begin(), dated.end(),
                      [] (const auto& a, const auto& b) { return a.first > b.first; });

    juce::Array<juce::File> sorted;
    for (const auto& entry : dated)
        sorted.add (entry.second);

    return sorted;
}

void PluginLogger::pruneAndMarkLogs()
{
    // The logs of the copy that holds the settings folder are its own to prune and mark.
    if (SettingsFolderGuard::mayWrite().failed())
        return;

    auto files = findLogFiles();

    while ((size_t) files.size() > maxLogFiles)
    {
        files.getLast().deleteFile();
        files.removeLast();
    }

    for (const auto& file : files)
    {
        const auto text = file.loadFileAsString();

        if (! text.contains (crashingText) || text.contains (crashExaminedText))
            continue;

        if (onCrashLogFound)
            onCrashLogFound (file);

        juce::FileOutputStream out (file);

        if (out.openedOk())
            out.writeText (crashExaminedText, false, false, nullptr);
    }
}

void PluginLogger::open()
{
    // Private, as the settings folder above it; JUCE would make it open to all.
    cvb::makeFolders (juce::File (logFolder));
    fileLogger.reset (juce::FileLogger::createDateStampedLogger (logFolder, fileNamePrefix, fileExtension, welcomeText));
    juce::Logger::setCurrentLogger (fileLogger.get());
    setCrashReportFile (fileLogger->getLogFile());
}

juce::File PluginLogger::getLogFile() const
{
    return fileLogger != nullptr ? fileLogger->getLogFile() : juce::File();
}

void PluginLogger::close (bool crashing)
{
    juce::Logger::writeToLog (crashing ? crashingText : exitingText);
    juce::Logger::setCurrentLogger (nullptr);
    setCrashReportFile ({});
}

void PluginLogger::setCrashReportFile (const juce::File& file)
{
    int fd = -1;

    if (file.existsAsFile())
        fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CLOEXEC);

    const auto previous = crashReportFd.exchange (fd);

    if (previous >= 0)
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
    // Made as a run makes them, so that a start that does not run leaves no
    // folder more open than a run would.
    const auto file = getStartsLogFile();
    if (cvb::makeFolders (file.getParentDirectory()) != 0)
        return false;

    // Appended in one write, so that starts at the same moment do not mix their lines.
    const auto text = (juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S ") + line + "\n").toStdString();
    const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;

    struct stat info {};
    const auto written = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode)
                      && ::write (fd, text.data(), text.size()) == (ssize_t) text.size();
    ::close (fd);
    return written;
}

} // namespace cmn
