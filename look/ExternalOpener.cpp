#include "look/ExternalOpener.h"

#include <chrono>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cmn
{
namespace
{
juce::CriticalSection programLock;
juce::String openerProgram { "xdg-open" };

bool startDetached (const juce::String& argument)
{
    // A leading "-" would be read as an option by the opener.
    if (argument.isEmpty() || argument.startsWithChar ('-'))
        return false;

    const juce::StringArray args { ExternalOpener::getOpenerProgram(), argument };

    // A plain detached thread, not juce::Thread::launch: a launched juce::Thread is never joined,
    // yet its start writes JUCE's process-wide thread record, which the program's exit destroys
    // (a data race when the opener was the program's first juce::Thread).
    const auto open = [args]
    {
        // posix_spawn, not juce::ChildProcess: a child forked from this many-threaded process may
        // only make async-signal-safe calls before exec, and ChildProcess allocates there (the
        // child hangs for ever where another thread held the allocator's lock at the fork).
        char* argv[] { const_cast<char*> (args[0].toRawUTF8()), const_cast<char*> (args[1].toRawUTF8()), nullptr };

        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init (&quiet);
        posix_spawn_file_actions_addopen (&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // Nothing but its standard streams passes to the opener, whatever this
        // process holds without close-on-exec (posix_spawn runs no fork handlers).
        posix_spawn_file_actions_addclosefrom_np (&quiet, STDERR_FILENO + 1);
        pid_t pid = 0;
        const auto started = posix_spawnp (&pid, argv[0], &quiet, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy (&quiet);
        if (! started)
            return;

        // Reaped once it ends; an opener still running after a minute is left to itself.
        for (int waited = 0; waited < 60 * 1000; waited += 20)
        {
            if (::waitpid (pid, nullptr, WNOHANG) != 0)
                return;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    };

    try
    {
        std::thread (open).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}
} // namespace

bool ExternalOpener::openPath (const juce::File& target)
{
    const auto path = target.getFullPathName();
    if (! juce::File::isAbsolutePath (path) || ! target.exists())
        return false;

    return startDetached (path);
}

bool ExternalOpener::hasWhitespaceOrControl (const juce::String& text)
{
    for (auto c : text)
        if (c <= 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0xa0 || c == 0x2028 || c == 0x2029)
            return true;
    return false;
}

bool ExternalOpener::openUrl (const juce::String& url)
{
    if (! url.startsWithIgnoreCase ("https://") || url.length() <= 8 || hasWhitespaceOrControl (url))
        return false;

    return startDetached (url);
}

void ExternalOpener::setOpenerProgram (const juce::String& program)
{
    const juce::ScopedLock sl (programLock);
    openerProgram = program;
}

juce::String ExternalOpener::getOpenerProgram()
{
    const juce::ScopedLock sl (programLock);
    return openerProgram;
}

} // namespace cmn
