#pragma once

// What the tests of the one-copy lock share: a name, a settings folder and a
// runtime folder of a test's own, another copy started in a forked child, and
// a process that becomes another user.

#include "ForkedChild.h"
#include "TestHelpers.h"
#include "app/SingleInstance.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace singleinstancetests
{
using cmn::SingleInstance;

/** Another user, which root's tests become or give folders to. */
constexpr uid_t nobody = 65534;

/** A name of its own for each test, a settings folder for its lock, and a
    runtime folder for its socket, as the login gives each user: no lock of
    another run, or of the real program, is in the way. */
struct ScopedName
{
    ScopedName()
        : name ("MudHowlTests-" + juce::String (::getpid()) + "-" + juce::String (++count)),
          root (juce::File::createTempFile ("single")),
          runtime (root.getChildFile ("runtime")),
          settings (root.getChildFile ("config").getChildFile ("Corvane")),
          runtimeVariable ("XDG_RUNTIME_DIR", runtime.getFullPathName())
    {
        ::mkdir (root.getFullPathName().toRawUTF8(), 0755);
        ::mkdir (runtime.getFullPathName().toRawUTF8(), 0700);
    }

    ~ScopedName()
    {
        ::chmod (settings.getFullPathName().toRawUTF8(), 0700);
        root.deleteRecursively();
        // A test may have sent a copy to the folder of its own in /tmp.
        fallbackFolder (::geteuid()).deleteRecursively();
        fallbackFolder (nobody).deleteRecursively();
    }

    /** The folder of a user's own in /tmp, where a copy goes without a login's folder. */
    juce::File fallbackFolder (uid_t uid) const
    {
        return juce::File ("/tmp").getChildFile (name + "-" + juce::String ((int) uid));
    }

    /** A private folder of the user's, as a login would make it. */
    juce::File privateFolder (const juce::String& folderName, mode_t mode = 0700) const
    {
        const auto folder = root.getChildFile (folderName);
        ::mkdir (folder.getFullPathName().toRawUTF8(), mode);
        ::chmod (folder.getFullPathName().toRawUTF8(), mode);
        return folder;
    }

    const juce::String name;
    const juce::File root, runtime, settings;
    const testhelpers::ScopedEnvironmentVariable runtimeVariable;
    static inline int count = 0;
};

/** What a later start of another copy (a forked child) made of claim(). */
struct OtherStart
{
    bool ended = false;
    SingleInstance::Outcome outcome {};
    bool toldWaiting = false; // that the copy quits
    juce::uint32 tookMs = 0;
};

/** The runtime folder a forked start sees: unset, or a value. */
using Environment = std::optional<juce::String>;

/** Starts another copy in a forked child, with XDG_RUNTIME_DIR as given, and
    runs this copy's message loop until it has ended. */
inline OtherStart startAnotherCopy (const ScopedName& name, int limitMs, const Environment& runtime = {})
{
    const auto inherited = std::getenv ("XDG_RUNTIME_DIR");
    const Environment asGiven = runtime.has_value() ? runtime : (inherited != nullptr ? Environment (inherited) : Environment());
    const auto started = juce::Time::getMillisecondCounter();
    const auto pid = ::fork();
    if (pid == 0)
    {
        if (asGiven.has_value())
            ::setenv ("XDG_RUNTIME_DIR", asGiven->toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_RUNTIME_DIR");
        SingleInstance other (name.name, name.settings);
        auto told = false;
        const auto outcome = other.claim (limitMs, [&told] (SingleInstance::Waiting why) { told = told || why == SingleInstance::Waiting::quitting; });
        ::_exit ((int) outcome + (told ? 10 : 0));
    }

    OtherStart result;
    int status = 0;
    result.ended = pid > 0 && testhelpers::runMessageLoopUntil ([&] { return ::waitpid (pid, &status, WNOHANG) == pid; },
                                                                limitMs + 10000);
    result.tookMs = juce::Time::getMillisecondCounter() - started;
    if (! result.ended)
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
        return result;
    }

    const auto code = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    result.outcome = (SingleInstance::Outcome) (code % 10);
    result.toldWaiting = code >= 10;
    return result;
}

inline Environment unset() { return std::nullopt; }

/** Another copy that holds the settings folder's lock from a forked child
    until it is ended. */
struct CopyHoldingTheFolder
{
    explicit CopyHoldingTheFolder (const ScopedName& name)
    {
        int ready[2];
        if (::pipe (ready) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            SingleInstance other (name.name, name.settings);
            const char outcome = (char) other.claim (0);
            (void) ::write (ready[1], &outcome, 1);
            ::pause();
            ::_exit (0);
        }
        ::close (ready[1]);
        char outcome = -1;
        took = ::read (ready[0], &outcome, 1) == 1 && outcome == (char) SingleInstance::Outcome::first;
        ::close (ready[0]);
    }

    ~CopyHoldingTheFolder()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    pid_t pid = -1;
    bool took = false;
};

/** The address of a socket's path, for a peer of the tests' own. */
inline const sockaddr* addressOf (const std::string& path)
{
    static sockaddr_un address;
    address = {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
    return reinterpret_cast<const sockaddr*> (&address);
}

/** In a forked child: becomes another user, or ends with 2 when it cannot. */
inline void becomeUser (uid_t uid)
{
    if (::setgid (uid) != 0 || ::setuid (uid) != 0)
        ::_exit (2);
}

} // namespace singleinstancetests
