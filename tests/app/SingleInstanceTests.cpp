#include "ForkedChild.h"
#include "TestHelpers.h"
#include "app/LockFile.h"
#include "app/SingleInstance.h"
#include "processor/SettingsFolderGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using cmn::SingleInstance;

namespace
{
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
OtherStart startAnotherCopy (const ScopedName& name, int limitMs, const Environment& runtime = {})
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

Environment unset() { return std::nullopt; }
} // namespace

// A later start is handed to the running copy, which brings its window forward
// first; a start while the copy quits waits for it and then runs.
TEST (SingleInstance, ALaterStartIsHandedToTheRunningCopyOrWaitsForOneThatQuits)
{
    {
        SCOPED_TRACE ("running");
        const ScopedName name;
        SingleInstance running (name.name, name.settings);
        ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
        int shown = 0;
        ASSERT_TRUE (running.listen ([&shown] { ++shown; }).wasOk());
        // The lock lies with the settings it guards, the socket in the folder
        // the login gave the user.
        EXPECT_EQ (running.lockFile().getParentDirectory(), name.settings);
        EXPECT_TRUE (running.lockFile().existsAsFile());
        EXPECT_EQ (running.socketFile().getParentDirectory(), name.runtime);
        EXPECT_TRUE (running.socketFile().exists());

        const auto other = startAnotherCopy (name, testhelpers::scaledMs (10000));
        ASSERT_TRUE (other.ended);
        EXPECT_EQ (other.outcome, SingleInstance::Outcome::handedOver);
        EXPECT_FALSE (other.toldWaiting);
        EXPECT_EQ (shown, 1);
    }

    {
        SCOPED_TRACE ("quitting");
        const ScopedName name;
        auto quitting = std::make_unique<SingleInstance> (name.name, name.settings);
        ASSERT_EQ (quitting->claim (0), SingleInstance::Outcome::first);
        int shown = 0;
        quitting->listen ([&shown] { ++shown; });
        const auto socket = quitting->socketFile();

        // As at the start of the shutdown; the lock goes at its end, a while later.
        quitting->stopListening();
        EXPECT_FALSE (socket.exists());
        juce::Timer::callAfterDelay (testhelpers::scaledMs (500), [&quitting] { quitting.reset(); });

        const auto other = startAnotherCopy (name, testhelpers::scaledMs (10000));
        ASSERT_TRUE (other.ended);
        EXPECT_TRUE (quitting == nullptr);
        EXPECT_EQ (other.outcome, SingleInstance::Outcome::first);
        EXPECT_TRUE (other.toldWaiting);
        EXPECT_EQ (shown, 0);
    }
}

// Two starts that use one settings folder never run side by side, whatever
// runtime folder each was given: the later one finds where the running copy
// listens in the lock file, and is handed to it.
TEST (SingleInstance, StartsWithAnyRuntimeFolderMeetTheCopyThatUsesTheSettingsFolder)
{
    // Longer than a socket's path may be, yet a folder of the user's own.
    const auto tooLong = [] (const ScopedName& name) { return name.privateFolder (juce::String::repeatedString ("r", 120)).getFullPathName(); };

    struct Case
    {
        const char* what;
        std::function<Environment (const ScopedName&)> runtime;
    };
    const Case laterStarts[] = {
        { "the same folder", [] (const ScopedName& name) { return Environment (name.runtime.getFullPathName()); } },
        { "unset", [] (const ScopedName&) { return unset(); } },
        { "empty", [] (const ScopedName&) { return Environment (""); } },
        { "another folder of the user's", [] (const ScopedName& name) { return Environment (name.privateFolder ("other").getFullPathName()); } },
        { "a folder open to others", [] (const ScopedName& name) { return Environment (name.privateFolder ("open", 0755).getFullPathName()); } },
        { "a folder the user may not write", [] (const ScopedName& name) { return Environment (name.privateFolder ("unwritable", 0500).getFullPathName()); } },
        { "a link to another folder", [] (const ScopedName& name)
          {
              const auto link = name.root.getChildFile ("link");
              ::symlink (name.privateFolder ("linked").getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8());
              return Environment (link.getFullPathName());
          } },
        { "a folder too long for a socket", [&] (const ScopedName& name) { return Environment (tooLong (name)); } },
    };

    for (const bool runningInTooLong : { false, true })
    {
        SCOPED_TRACE (runningInTooLong ? "the running copy's runtime folder is too long for a socket" : "the running copy has a login's folder");
        const ScopedName name;
        const testhelpers::ScopedEnvironmentVariable runtime ("XDG_RUNTIME_DIR", runningInTooLong ? tooLong (name) : name.runtime.getFullPathName());

        SingleInstance running (name.name, name.settings);
        ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
        int shown = 0;
        ASSERT_TRUE (running.listen ([&shown] { ++shown; }).wasOk());
        // A folder too long for the socket's path is known before anything is
        // made there: the socket goes to one that fits.
        EXPECT_EQ (running.socketFile().getParentDirectory(),
                   runningInTooLong ? name.fallbackFolder (::geteuid()) : name.runtime);

        int handedOver = 0;
        for (const auto& c : laterStarts)
        {
            SCOPED_TRACE (c.what);
            const auto other = startAnotherCopy (name, testhelpers::scaledMs (10000), c.runtime (name));
            ASSERT_TRUE (other.ended);
            EXPECT_EQ (other.outcome, SingleInstance::Outcome::handedOver);
            handedOver += other.outcome == SingleInstance::Outcome::handedOver ? 1 : 0;
        }
        EXPECT_EQ (shown, handedOver);
    }
}

// A running copy that cannot be reached is told at once, with the reason,
// rather than waited for as if it were quitting.
TEST (SingleInstance, ACopyThatCannotBeReachedIsToldAtOnce)
{
    struct Case
    {
        const char* what;
        std::function<void (const ScopedName&)> plant; // before the running copy listens
        std::function<void (SingleInstance&)> after;   // once it listens
        const char* told;
    };
    const Case cases[] = {
        { "no folder where it could listen",
          [] (const ScopedName& name)
          {
              ::unsetenv ("XDG_RUNTIME_DIR");
              ::mkdir (name.fallbackFolder (::geteuid()).getFullPathName().toRawUTF8(), 0777);
              ::chmod (name.fallbackFolder (::geteuid()).getFullPathName().toRawUTF8(), 0777);
          },
          [] (SingleInstance&) {}, "other users may use it (mode 0777)" },
        { "its socket removed", [] (const ScopedName&) {},
          [] (SingleInstance& running) { ::unlink (running.socketFile().getFullPathName().toRawUTF8()); }, "nothing listens at" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const ScopedName name;
        c.plant (name);

        SingleInstance running (name.name, name.settings);
        ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
        const auto listening = running.listen ([] {});
        c.after (running);

        const auto result = testhelpers::runInForkedChild ([&]
        {
            SingleInstance other (name.name, name.settings);
            const auto outcome = other.claim (testhelpers::scaledMs (20000));
            ::_exit (outcome == SingleInstance::Outcome::unreachable && other.getFailure().contains (c.told)
                             && other.getHolder() == ::getppid()
                         ? 0
                         : 10 + (int) outcome);
        }, testhelpers::scaledMs (30000));
        ASSERT_TRUE (result.finished);
        EXPECT_EQ (result.exitCode, 0);
        if (listening.failed())
        {
            EXPECT_TRUE (listening.getErrorMessage().contains (c.told)) << listening.getErrorMessage();
        }
    }
}

// A copy that holds the lock but never answers (its message thread hangs) does
// not keep a later start waiting for ever, nor does that start run beside it;
// the start says that the copy does not answer, not that it quits.
TEST (SingleInstance, ACopyThatNeverAnswersEndsTheWaitAtTheLimit)
{
    const ScopedName name;
    SingleInstance hung (name.name, name.settings);
    ASSERT_EQ (hung.claim (0), SingleInstance::Outcome::first);
    hung.listen ([] {});

    // This copy's message loop does not run while the child waits.
    const auto result = testhelpers::runInForkedChild ([&name]
    {
        SingleInstance other (name.name, name.settings);
        int toldQuitting = 0, toldNotAnswering = 0;
        const auto outcome = other.claim (SingleInstance::noAnswerNoticeMs + 500, [&] (SingleInstance::Waiting why)
        {
            ++(why == SingleInstance::Waiting::quitting ? toldQuitting : toldNotAnswering);
        });
        ::_exit (outcome == SingleInstance::Outcome::stuck && other.getHolder() == ::getppid() && toldQuitting == 0
                         && toldNotAnswering == 1
                     ? 0
                     : 1);
    }, testhelpers::scaledMs (10000));
    ASSERT_TRUE (result.finished);
    EXPECT_EQ (result.exitCode, 0);
}

// What a lock file says is believed only while the system names the process
// that wrote it as the lock's holder: a previous run's text, a text not yet
// whole, or a lock nobody holds any more is never acted on.
TEST (SingleInstance, TheLockTextIsBelievedOnlyFromItsHolder)
{
    constexpr int unknown = 0, notHeld = -1;
    struct Case
    {
        const char* what;
        std::string text;
        int holder;
        const char* believed;
    };
    const Case cases[] = {
        { "written by the holder", "4242\nlistening /run/x.socket\n", 4242, "listening /run/x.socket" },
        { "written by an earlier holder", "4242\nlistening /run/x.socket\n", 4343, "" },
        { "a holder the system does not name", "4242\nquitting\n", unknown, "" },
        { "nobody holds it any more", "4242\nquitting\n", notHeld, "" },
        { "its state not yet whole", "4242\nlisten", 4242, "" },
        { "only a process", "4242\n", 4242, "" },
        { "empty", "", 4242, "" },
        { "a process that only starts alike", "42421\nquitting\n", 4242, "" },
        { "more after the state", "4242\nunreachable why\nleft over\n", 4242, "unreachable why" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (cmn::lockfile::believedState (c.text, c.holder), juce::String (c.believed));
    }

    // Printed without acting on a terminal: C0, DEL and C1 controls go.
    EXPECT_EQ (cmn::lockfile::printable (juce::String::fromUTF8 ("no \x1b[2Jroom\x7f\xc2\x9b left\n")), "no ?[2Jroom?? left?");
    EXPECT_EQ (cmn::lockfile::printable (juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e")), juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f" "e"));
}

// A copy that cannot write its state into the lock file (a full disk, a
// quota) says so, with the reason, and later starts still find it and are
// handed to it rather than told it neither answered nor quit.
TEST (SingleInstance, ACopyThatCannotWriteItsStateSaysSoAndIsStillFound)
{
    const ScopedName name;
    // The lock file is made, but not a byte may be written to it.
    ::signal (SIGXFSZ, SIG_IGN);
    rlimit limit {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &limit), 0);
    auto none = limit;
    none.rlim_cur = 0;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &none), 0);

    SingleInstance running (name.name, name.settings);
    juce::StringArray problems;
    running.onProblem = [&problems] (const juce::String& text) { problems.add (text); };
    const auto claimed = running.claim (0);
    int shown = 0;
    const auto listening = running.listen ([&shown] { ++shown; });
    ::setrlimit (RLIMIT_FSIZE, &limit);
    ::signal (SIGXFSZ, SIG_DFL);

    ASSERT_EQ (claimed, SingleInstance::Outcome::first);
    ASSERT_TRUE (listening.wasOk());
    EXPECT_EQ (running.lockFile().getSize(), 0);
    // Told once for the one cause, however often it writes.
    ASSERT_EQ (problems.size(), 1) << problems.joinIntoString ("\n");
    EXPECT_TRUE (problems[0].contains (running.lockFile().getFullPathName())) << problems[0];
    EXPECT_TRUE (problems[0].contains (std::strerror (EFBIG))) << problems[0];

    const auto other = startAnotherCopy (name, testhelpers::scaledMs (10000));
    ASSERT_TRUE (other.ended);
    EXPECT_EQ (other.outcome, SingleInstance::Outcome::handedOver);
    EXPECT_EQ (shown, 1);
}

// Out of file descriptors, a copy cannot accept a later start's connection:
// it rests instead of trying again at once for as long as the connection
// waits, and answers it once it can.
TEST (SingleInstance, ACopyOutOfFileDescriptorsRestsAndAnswersLater)
{
    const ScopedName name;
    SingleInstance running (name.name, name.settings);
    ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
    int shown = 0;
    ASSERT_TRUE (running.listen ([&shown] { ++shown; }).wasOk());

    rlimit limit {};
    ASSERT_EQ (::getrlimit (RLIMIT_NOFILE, &limit), 0);
    std::vector<int> taken;
    const auto release = [&]
    {
        for (const auto fd : taken)
            ::close (fd);
        taken.clear();
        ::setrlimit (RLIMIT_NOFILE, &limit);
    };

    // A start that connects once every descriptor of this process is taken.
    const auto pid = ::fork();
    if (pid == 0)
    {
        SingleInstance other (name.name, name.settings);
        ::_exit ((int) other.claim (testhelpers::scaledMs (20000)));
    }

    auto few = limit;
    few.rlim_cur = 64;
    ASSERT_EQ (::setrlimit (RLIMIT_NOFILE, &few), 0);
    for (int fd; (fd = ::dup (0)) >= 0;)
        taken.push_back (fd);

    // The connection waits while the process has no descriptor for it.
    rusage before {}, after {};
    ::getrusage (RUSAGE_SELF, &before);
    const auto began = juce::Time::getMillisecondCounterHiRes();
    testhelpers::runMessageLoopUntil ([] { return false; }, 1000);
    const auto wallMs = juce::Time::getMillisecondCounterHiRes() - began;
    ::getrusage (RUSAGE_SELF, &after);
    const auto cpuMs = [] (const rusage& r)
    {
        return (double) (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0 + (double) (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
    };
    release();
    EXPECT_LT (cpuMs (after) - cpuMs (before), wallMs / 2) << "the copy spun on the connection it could not accept";

    int status = 0;
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ::waitpid (pid, &status, WNOHANG) == pid; }, 25000));
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), (int) SingleInstance::Outcome::handedOver);
    EXPECT_EQ (shown, 1);
}

// A lock file that others may write could have words put in the holder's
// mouth: it is made private before its text is written or trusted.
TEST (SingleInstance, ALockFileOthersMayWriteIsMadePrivate)
{
    const ScopedName name;
    const auto lock = SingleInstance (name.name, name.settings).lockFile();
    ASSERT_TRUE (name.settings.createDirectory());
    ASSERT_TRUE (lock.create());
    ASSERT_EQ (::chmod (lock.getFullPathName().toRawUTF8(), 0666), 0);

    SingleInstance running (name.name, name.settings);
    ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
    struct stat info {};
    ASSERT_EQ (::stat (lock.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
}

namespace
{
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
} // namespace

// The settings folder changes under a running copy: its lock file or the
// folder itself removed or replaced. Before it writes, the copy takes the
// folder's lock again, and later starts are handed to it there; where another
// copy took it first, it writes nothing there any more, for the rest of its
// run, and says so once.
TEST (SingleInstance, ACopyWritesInTheSettingsFolderOnlyWhileItHoldsTheFoldersLock)
{
    struct Case
    {
        const char* what;
        std::function<void (const juce::File& lock)> change;
    };
    const Case cases[] = {
        { "the lock file removed", [] (const juce::File& lock) { lock.deleteFile(); } },
        { "the settings folder removed", [] (const juce::File& lock) { lock.getParentDirectory().deleteRecursively(); } },
        { "the lock file replaced", [] (const juce::File& lock)
          {
              const auto replacement = lock.getSiblingFile ("replacement");
              replacement.replaceWithText ("1\nquitting\n");
              ::rename (replacement.getFullPathName().toRawUTF8(), lock.getFullPathName().toRawUTF8());
          } },
    };

    for (const auto& c : cases)
        for (const bool anotherCopyTookIt : { false, true })
        {
            SCOPED_TRACE (juce::String (c.what) + (anotherCopyTookIt ? ", then another copy started" : ", nobody else started"));
            const ScopedName name;
            SingleInstance running (name.name, name.settings);
            ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
            int shown = 0;
            ASSERT_TRUE (running.listen ([&shown] { ++shown; }).wasOk());
            std::vector<int> lostTo;
            running.onLostSettingsFolder = [&lostTo] (int other) { lostTo.push_back (other); };
            running.keepSettingsFolder (false);
            const auto lock = running.lockFile();
            ASSERT_TRUE (cmn::SettingsFolderGuard::mayWrite().wasOk());

            c.change (lock);
            std::optional<CopyHoldingTheFolder> other;
            if (anotherCopyTookIt)
            {
                other.emplace (name);
                ASSERT_TRUE (other->took);
            }

            const auto first = cmn::SettingsFolderGuard::mayWrite();
            const auto again = cmn::SettingsFolderGuard::mayWrite();
            if (anotherCopyTookIt)
            {
                EXPECT_TRUE (first.failed());
                EXPECT_TRUE (again.failed());
                EXPECT_TRUE (first.getErrorMessage().contains ("(process " + juce::String (other->pid) + ")")) << first.getErrorMessage();
                EXPECT_EQ (lostTo, std::vector<int> { other->pid });
                EXPECT_TRUE (running.hasLostSettingsFolder());

                // Not even once the other copy has ended: its files are its own.
                other.reset();
                EXPECT_TRUE (cmn::SettingsFolderGuard::mayWrite().failed());
                EXPECT_EQ (lostTo.size(), 1u);
            }
            else
            {
                EXPECT_TRUE (first.wasOk()) << first.getErrorMessage();
                EXPECT_TRUE (again.wasOk()) << again.getErrorMessage();
                EXPECT_TRUE (lostTo.empty());
                EXPECT_EQ (running.lockFile(), lock);
                struct stat info {};
                ASSERT_EQ (::lstat (name.settings.getFullPathName().toRawUTF8(), &info), 0);
                EXPECT_EQ (info.st_mode & 0777, 0700u);

                // Where it listens moved into the lock it took.
                const auto later = startAnotherCopy (name, testhelpers::scaledMs (10000));
                ASSERT_TRUE (later.ended);
                EXPECT_EQ (later.outcome, SingleInstance::Outcome::handedOver);
                EXPECT_EQ (shown, 1);
            }
        }

    // Without a keeper, as in a plug-in's host, every write goes ahead.
    EXPECT_TRUE (cmn::SettingsFolderGuard::mayWrite().wasOk());
}

namespace
{
const sockaddr* addressOf (const std::string& path)
{
    static sockaddr_un address;
    address = {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, path.c_str(), sizeof (address.sun_path) - 1);
    return reinterpret_cast<const sockaddr*> (&address);
}

/** In a forked child: becomes another user, or ends with 2 when it cannot. */
void becomeUser (uid_t uid)
{
    if (::setgid (uid) != 0 || ::setuid (uid) != 0)
        ::_exit (2);
}
} // namespace

// Should the folder ever be opened to others, a process of another user is
// still no copy of this program: it can neither raise this copy's window nor,
// listening where a copy would, send a later start away as handed over.
TEST (SingleInstance, OnlyACopyOfTheSameUserIsHeard)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run a peer as another user";

    {
        SCOPED_TRACE ("another user's start");
        const ScopedName name;
        SingleInstance running (name.name, name.settings);
        ASSERT_EQ (running.claim (0), SingleInstance::Outcome::first);
        int shown = 0;
        running.listen ([&shown] { ++shown; });
        // As a loose umask and a careless chmod would leave them.
        ASSERT_EQ (::chmod (running.socketFile().getFullPathName().toRawUTF8(), 0777), 0);
        ASSERT_EQ (::chmod (name.runtime.getFullPathName().toRawUTF8(), 0711), 0);

        // Knocks as a later start would, and ends with 1 if it was answered.
        const auto socketPath = running.socketFile().getFullPathName().toStdString();
        const auto pid = ::fork();
        if (pid == 0)
        {
            becomeUser (nobody);
            const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::connect (fd, addressOf (socketPath), sizeof (sockaddr_un)) != 0)
                ::_exit (3);
            pollfd p { fd, POLLIN, 0 };
            char answer = 0;
            ::_exit (::poll (&p, 1, testhelpers::scaledMs (1000)) > 0 && ::recv (fd, &answer, 1, 0) == 1 ? 1 : 0);
        }
        int status = 0;
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ::waitpid (pid, &status, WNOHANG) == pid; }, 15000));
        ASSERT_TRUE (WIFEXITED (status));
        EXPECT_EQ (WEXITSTATUS (status), 0);
        EXPECT_EQ (shown, 0);
    }

    {
        SCOPED_TRACE ("another user listening where the running copy said it would");
        const ScopedName name;
        SingleInstance holder (name.name, name.settings);
        ASSERT_EQ (holder.claim (0), SingleInstance::Outcome::first);
        holder.listen ([] {});
        const auto socketPath = holder.socketFile().getFullPathName().toStdString();
        ::unlink (socketPath.c_str());
        ASSERT_EQ (::chmod (name.runtime.getFullPathName().toRawUTF8(), 0777), 0);

        const auto liar = ::fork();
        if (liar == 0)
        {
            becomeUser (nobody);
            const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::bind (fd, addressOf (socketPath), sizeof (sockaddr_un)) != 0 || ::listen (fd, 8) != 0)
                ::_exit (3);
            ::chmod (socketPath.c_str(), 0777);
            for (;;)
                if (const int c = ::accept (fd, nullptr, nullptr); c >= 0)
                    ::send (c, "S", 1, MSG_NOSIGNAL), ::close (c);
        }

        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return juce::File (socketPath).exists(); }, 5000));
        ASSERT_EQ (::chmod (name.runtime.getFullPathName().toRawUTF8(), 0700), 0);
        const auto result = testhelpers::runInForkedChild ([&name]
        {
            SingleInstance other (name.name, name.settings);
            ::_exit (other.claim (testhelpers::scaledMs (1000)) == SingleInstance::Outcome::stuck ? 0 : 1);
        }, testhelpers::scaledMs (10000));
        ::kill (liar, SIGKILL);
        ::waitpid (liar, nullptr, 0);
        ::unlink (socketPath.c_str());
        ASSERT_TRUE (result.finished);
        EXPECT_EQ (result.exitCode, 0);
    }
}

// Where no login's folder serves, the socket lies in a folder of the program's
// own in /tmp, made for the user and checked before use. What another user
// made there is never used: the copy runs, but later starts are told it cannot
// be reached, and nothing is made through a link.
TEST (SingleInstance, TheSocketLiesInAFolderOnlyTheUserMayUse)
{
    const ScopedName name;
    const auto fallback = name.fallbackFolder (::geteuid());
    EXPECT_EQ (SingleInstance::runtimeFolderFor (name.name), name.runtime);

    struct Case
    {
        const char* what;
        std::function<void()> plant; // what lies in /tmp before the start
        const char* told;            // empty when the copy can be reached
        bool needsRoot = false;
    };

    const auto other = name.privateFolder ("elsewhere");
    const Case cases[] = {
        { "nothing", [] {}, "" },
        { "a link in the folder's place",
          [&] { ::symlink (other.getFullPathName().toRawUTF8(), fallback.getFullPathName().toRawUTF8()); }, "symbolic link" },
        { "a folder others may use", [&] { ::mkdir (fallback.getFullPathName().toRawUTF8(), 0777); ::chmod (fallback.getFullPathName().toRawUTF8(), 0777); },
          "other users may use it (mode 0777)" },
        { "another user's folder",
          [&] { ::mkdir (fallback.getFullPathName().toRawUTF8(), 0700); (void) ::chown (fallback.getFullPathName().toRawUTF8(), nobody, nobody); },
          "belongs to another user (uid 65534)", true },
    };

    // The login's folder open to others is passed over, and says why when nothing else serves.
    ASSERT_EQ (::chmod (name.runtime.getFullPathName().toRawUTF8(), 0755), 0);
    EXPECT_EQ (SingleInstance::runtimeFolderFor (name.name), fallback);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        c.plant();

        auto running = std::make_unique<SingleInstance> (name.name, name.settings);
        ASSERT_EQ (running->claim (0), SingleInstance::Outcome::first);
        const auto listening = running->listen ([] {});
        const auto reachable = juce::String (c.told).isEmpty();
        EXPECT_EQ (listening.wasOk(), reachable) << listening.getErrorMessage();
        if (reachable)
        {
            EXPECT_EQ (running->socketFile().getParentDirectory(), fallback);
            struct stat info {};
            ASSERT_EQ (::lstat (fallback.getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_TRUE (S_ISDIR (info.st_mode));
            EXPECT_EQ (info.st_mode & 0777, 0700u);
        }
        else
        {
            EXPECT_TRUE (listening.getErrorMessage().contains (c.told)) << listening.getErrorMessage();
            EXPECT_TRUE (listening.getErrorMessage().contains ("XDG_RUNTIME_DIR (" + name.runtime.getFullPathName() + ") was passed over"));
        }

        const auto later = startAnotherCopy (name, testhelpers::scaledMs (10000));
        ASSERT_TRUE (later.ended);
        EXPECT_EQ (later.outcome, reachable ? SingleInstance::Outcome::handedOver : SingleInstance::Outcome::unreachable);
        EXPECT_EQ (other.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

        running.reset();
        ::unlink (fallback.getFullPathName().toRawUTF8());
        fallback.deleteRecursively();
    }
}

// A lock that cannot be opened is never taken for one that is held, nor for
// one this start holds: whatever lies at its path, every start fails, says
// why, and creates nothing through it.
TEST (SingleInstance, WhatLiesAtTheLockPathIsNeverTakenForALock)
{
    const ScopedName name;
    const auto lockPath = SingleInstance (name.name, name.settings).lockFile();
    const auto target = name.root.getChildFile ("target");
    ASSERT_EQ (lockPath.getParentDirectory(), name.settings);
    ASSERT_TRUE (name.settings.createDirectory());

    struct Case
    {
        const char* what;
        std::function<void()> plant;
        const char* told;
    };
    const Case cases[] = {
        { "a folder", [&] { lockPath.createDirectory(); }, "it is a folder" },
        { "a link to a file yet to be made", [&] { ::symlink (target.getFullPathName().toRawUTF8(), lockPath.getFullPathName().toRawUTF8()); },
          "symbolic link" },
        { "a pipe", [&] { ::mkfifo (lockPath.getFullPathName().toRawUTF8(), 0600); }, "not a plain file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.plant();

        for (int start = 0; start < 2; ++start)
        {
            const auto result = testhelpers::runInForkedChild ([&]
            {
                SingleInstance instance (name.name, name.settings);
                const auto outcome = instance.claim (testhelpers::scaledMs (300));
                ::_exit (outcome == SingleInstance::Outcome::failed && instance.getFailure().contains (c.told)
                                 && instance.getFailure().contains (lockPath.getFullPathName())
                             ? 0
                             : 10 + (int) outcome);
            }, testhelpers::scaledMs (10000));
            ASSERT_TRUE (result.finished);
            EXPECT_EQ (result.exitCode, 0) << "start " << start;
        }
        EXPECT_FALSE (target.exists());

        ::unlink (lockPath.getFullPathName().toRawUTF8());
        lockPath.deleteRecursively();
    }
}

// A settings folder that cannot be written still starts one copy at a time: it
// keeps using the lock file an earlier run left there, and when there is none,
// its lock lies in the runtime folder, where starts with that folder meet it.
TEST (SingleInstance, ASettingsFolderThatCannotBeWrittenStillLetsOneCopyRun)
{
    const ScopedName name;
    // Root writes into a read-only folder: the starts run as another user then.
    const auto user = ::geteuid() == 0 ? nobody : ::geteuid();
    const auto ownedByUser = [user] (const juce::File& folder)
    {
        (void) ::chown (folder.getFullPathName().toRawUTF8(), user, user);
    };

    for (const bool earlierRunLeftALock : { true, false })
    {
        SCOPED_TRACE (earlierRunLeftALock ? "with the lock an earlier run left" : "before any run");
        name.settings.deleteRecursively();
        ASSERT_TRUE (name.settings.createDirectory());
        const auto inFolder = name.settings.getChildFile (name.name + ".lock");
        if (earlierRunLeftALock)
        {
            ASSERT_TRUE (inFolder.create());
        }
        for (const auto& f : { name.root, name.settings.getParentDirectory(), name.settings, name.runtime, inFolder })
            ownedByUser (f);
        ::chmod (name.settings.getFullPathName().toRawUTF8(), 0555);
        const auto before = name.settings.getNumberOfChildFiles (juce::File::findFilesAndDirectories);

        // A second start with the same runtime folder meets the first, which
        // answers nobody here: it ends stuck at its limit.
        const auto result = testhelpers::runInForkedChild ([&]
        {
            if (::geteuid() != user)
                becomeUser (user);
            SingleInstance first (name.name, name.settings);
            if (first.claim (0) != SingleInstance::Outcome::first)
                ::_exit (3);
            if ((first.lockFile() == inFolder) != earlierRunLeftALock
                || (! earlierRunLeftALock && first.lockFile().getParentDirectory() != name.runtime))
                ::_exit (4);
            const auto second = testhelpers::runInForkedChild ([&]
            {
                SingleInstance instance (name.name, name.settings);
                ::_exit ((int) instance.claim (testhelpers::scaledMs (300)));
            }, testhelpers::scaledMs (10000));
            ::_exit (second.finished ? 10 + second.exitCode : 5);
        }, testhelpers::scaledMs (20000));

        ASSERT_TRUE (result.finished);
        EXPECT_EQ (result.exitCode, 10 + (int) SingleInstance::Outcome::stuck);
        EXPECT_EQ (name.settings.getNumberOfChildFiles (juce::File::findFilesAndDirectories), before);
        ::chmod (name.settings.getFullPathName().toRawUTF8(), 0700);
    }
}

// The fault this guards against: a lock file left by another user's run, which
// this user could not open, made every later start of this user come out first.
TEST (SingleInstance, AnotherUsersRunDoesNotLetAUsersSecondCopyRunBesideItsFirst)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run copies as two other users";

    const ScopedName name;
    constexpr uid_t user = 65533;

    // Both without a login's folder, as on a machine without a login manager,
    // each with a settings folder of its own.
    const auto startAs = [&name] (uid_t uid, const std::function<void (const juce::File&)>& then)
    {
        const auto settings = name.privateFolder ("settings-" + juce::String ((int) uid));
        (void) ::chown (settings.getFullPathName().toRawUTF8(), uid, uid);
        return testhelpers::runInForkedChild ([&]
        {
            ::unsetenv ("XDG_RUNTIME_DIR");
            becomeUser (uid);
            then (settings);
        }, testhelpers::scaledMs (20000));
    };

    const auto another = startAs (nobody, [&name] (const juce::File& settings)
    {
        SingleInstance instance (name.name, settings);
        ::_exit (instance.claim (0) == SingleInstance::Outcome::first && instance.listen ([] {}).wasOk() ? 0 : 1);
    });
    ASSERT_TRUE (another.finished);
    ASSERT_EQ (another.exitCode, 0);

    // The user's first copy holds its lock while its second one starts.
    const auto users = startAs (user, [&name] (const juce::File& settings)
    {
        SingleInstance first (name.name, settings);
        if (first.claim (0) != SingleInstance::Outcome::first || first.listen ([] {}).failed())
            ::_exit (3);
        const auto second = testhelpers::runInForkedChild ([&]
        {
            SingleInstance instance (name.name, settings);
            ::_exit ((int) instance.claim (testhelpers::scaledMs (300)));
        }, testhelpers::scaledMs (10000));
        ::_exit (second.finished ? 10 + second.exitCode : 4);
    });

    name.fallbackFolder (user).deleteRecursively();

    ASSERT_TRUE (users.finished);
    EXPECT_EQ (users.exitCode, 10 + (int) SingleInstance::Outcome::stuck);
}
