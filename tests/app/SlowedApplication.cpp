/*
 * Starts a program in a forked child that stops itself just before exec, and slows it by sending
 * it SIGCONT and SIGSTOP in turn from a second thread. The constructor returns only once the child
 * has stopped, been lost or failed to start; start then sets the driver thread going. The members
 * child and reaped decide whether a signal may still be sent. The driver thread is joined before
 * the child is reaped after a stop, because a reaped process number can be given to another
 * process.
 */
#include "app/SlowedApplication.h"

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testhelpers
{

namespace
{
/** The environment of the test process with these variables set anew, and
    without those named with no value. */
std::vector<std::string> environmentWith (const std::vector<std::pair<std::string, std::string>>& changes)
{
    // An inherited variable named in changes is dropped here even when its new value is empty, so
    // { "XDG_CONFIG_HOME", "" } removes that variable.
    std::vector<std::string> result;

    for (auto** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        const auto name = text.substr (0, text.find ('='));
        bool changed = false;

        for (const auto& change : changes)
            changed = changed || change.first == name;

        if (! changed)
            result.push_back (text);
    }

    for (const auto& [name, value] : changes)
        if (! value.empty())
            result.push_back (name + "=" + value);

    return result;
}
} // namespace

SlowedApplication::SlowedApplication (const juce::File& application, const juce::File& home)
    : outputFile (home.getChildFile ("application.out"))
{
    const auto runtime = home.getChildFile ("runtime");
    runtime.createDirectory();
    ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);

    const auto environment = environmentWith ({
        { "HOME", home.getFullPathName().toStdString() },
        { "XDG_CONFIG_HOME", "" },
        { "XDG_RUNTIME_DIR", runtime.getFullPathName().toStdString() },
        { "JACK_DEFAULT_SERVER", "mudhowl_absent_" + std::to_string (juce::Random().nextInt64()) },
    });
    // Built before the fork, since allocating in the child of a process with threads could
    // deadlock. The pointers lead into the strings of environment, which must stay unchanged until
    // execve.
    std::vector<char*> envp;

    for (const auto& entry : environment)
        envp.push_back (const_cast<char*> (entry.c_str()));

    envp.push_back (nullptr);

    const auto path = application.getFullPathName().toStdString();
    char* argv[] = { const_cast<char*> (path.c_str()), nullptr };
    // O_CLOEXEC does not carry over to the copies dup2 makes, so the program keeps its output and
    // error streams.
    const auto out = ::open (outputFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

    if (out < 0)
        return;

    child = ::fork();

    if (child == 0)
    {
        // Only what a child of a process with threads may do before exec.
        ::dup2 (out, STDOUT_FILENO);
        ::dup2 (out, STDERR_FILENO);

        // Where close_range is not available, the loop closes descriptors 3 to 4095 one by one.
        if (::syscall (SYS_close_range, 3u, ~0u, 0u) != 0)
            for (int fd = 3; fd < 4096; ++fd)
                ::close (fd);

        ::raise (SIGSTOP);
        ::execve (argv[0], argv, envp.data());
        ::_exit (127);
    }

    ::close (out);

    if (child < 0)
    {
        // A failed fork gives -1, and kill with -1 would signal every process it may reach.
        child = 0;
        return;
    }

    int status = 0;

    // WUNTRACED makes waitpid return at the stop too. Without this wait, a SIGCONT from start
    // could come before the SIGSTOP and be lost.
    if (::waitpid (child, &status, WUNTRACED) != child || ! WIFSTOPPED (status))
        reaped = true;
}

SlowedApplication::~SlowedApplication()
{
    stopDriving();

    if (child > 0 && ! reaped)
    {
        ::kill (child, SIGKILL);
        ::kill (child, SIGCONT);
        ::waitpid (child, nullptr, 0);
    }
}

void SlowedApplication::start()
{
    // Assigning to a std::thread that is still joinable would end the test process.
    if (child > 0 && ! reaped && ! driver.joinable())
        driver = std::thread ([this] { drive(); });
}

void SlowedApplication::drive()
{
    while (slowed)
    {
        ::kill (child, SIGCONT);

        if (freed.wait (runMs))
            break;

        ::kill (child, SIGSTOP);
        // The result is not needed: slowed is cleared before freed is signalled, so the loop's
        // condition ends it.
        freed.wait (stoppedMs);
    }

    ::kill (child, SIGCONT);
}

void SlowedApplication::runFreely()
{
    stopDriving();

    if (child > 0 && ! reaped)
        ::kill (child, SIGCONT);
}

void SlowedApplication::stopDriving()
{
    slowed = false;
    freed.signal();

    if (driver.joinable())
        driver.join();
}

std::optional<int> SlowedApplication::quit (int timeoutMs)
{
    // A stopped process would not act on SIGINT until it was continued.
    runFreely();

    if (child <= 0 || reaped)
        return std::nullopt;

    ::kill (child, SIGINT);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    int status = 0;

    while (::waitpid (child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > end)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, nullptr, 0);
            reaped = true;
            return std::nullopt;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    reaped = true;
    return WIFEXITED (status) ? std::optional<int> (WEXITSTATUS (status)) : std::nullopt;
}

juce::String SlowedApplication::output() const
{
    return outputFile.loadFileAsString();
}

} // namespace testhelpers
