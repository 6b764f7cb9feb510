#include "app/LostDisplayHandler.h"

#include "app/EndWatchdog.h"
#include "processor/PluginLogger.h"
#include "processor/SettingsWriter.h"
#include "processor/SettingsWrites.h"
#include "processor/StandardError.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace cmn
{
namespace
{
std::function<void()> saveOnMessageThread, saveFromElsewhere;

// Written by another thread that found the loss; the message loop watches the other end.
std::atomic<int> requestFd { -1 };

// Who runs the last save: the first thread to claim it, or, once the handler
// went with a run that ended as a quit, nobody.
enum Claim : int { unclaimed, byLastSave, byHandlersEnd };
std::atomic<int> claimed { unclaimed };
std::atomic<std::thread::id> saver {};

bool claim() noexcept
{
    auto expected = (int) unclaimed;
    return claimed.compare_exchange_strong (expected, byLastSave);
}

// What the watchdog says should it run out: none once the last save's files
// are written or given up, whose own line is then the last word, however late
// its stream takes it.
constexpr auto saveDidNotEnd = "The connection to the X display was lost, and saving what was pending did not end in time: "
                               "the program ends without it.";

/** The watch of one handler's end, started once, with words of its own: a
    handler that goes with a quit calls off only its own watch, and one made
    later starts its own. */
struct EndWatch
{
    std::atomic<bool> started { false };
    std::atomic<const char*> words { saveDidNotEnd };
};
std::atomic<EndWatch*> endWatch { nullptr };

EndWatch& makeEndWatch()
{
    // Never freed: a watch that was started reads its words until it runs out.
    static auto* const made = new std::deque<EndWatch>();
    return made->emplace_back();
}

void setWatchdogsWords (const char* words) noexcept
{
    if (auto* watch = endWatch.load())
        EndWatchdog::setLine (watch->words, words);
}

// The status of a run that ended as a quit, once its handler went.
std::atomic<int> statusAfterwards { LostDisplayHandler::exitStatus };

[[noreturn]] void endProcess()
{
    ::_exit (LostDisplayHandler::exitStatus);
}

[[noreturn]] void park()
{
    for (;;)
        ::pause();
}

void watchTheEnd()
{
    if (auto* watch = endWatch.load(); watch != nullptr && ! watch->started.exchange (true))
        EndWatchdog::start (LostDisplayHandler::endLimitMs, watch->words);
}

/** Says that the last save wrote nothing, and what the writer that kept its
    turn was saving, which from then on puts no file in place. */
void tellNoTurn()
{
    const auto unfinished = SettingsWriter::giveUpUnfinished();
    const auto text = "The connection to the X display was lost, and a save already under way did not end within "
                    + juce::String (LostDisplayHandler::writerWaitMs / 1000) + " s, so nothing more was saved before the program ends."
                    + (unfinished.isNotEmpty() ? " " + unfinished : juce::String());

    // Standard error first: the log may lie on the disk that holds the save up.
    StandardError::write (text);
    if (PluginLogger::isLogOpen())
        juce::Logger::writeToLog (text);
}

/** For the thread that claimed the last save. */
[[noreturn]] void saveAndEnd (const std::function<void()>& save)
{
    saver = std::this_thread::get_id();

    // The log may be held by a thread that waits on a disk that hangs (the
    // message thread itself), which this end must not wait for.
    const PluginLogger::WithoutWaiting neverOnTheLog;
    {
        const SettingsWrites::LastSave turn (LostDisplayHandler::writerWaitMs);
        if (! turn.isHeld())
            tellNoTurn();
        else if (save != nullptr)
            save();
    }
    setWatchdogsWords (nullptr);

    // What the stream does not take in time is given up.
    StandardError::flushWithin (StandardError::endWaitMs);
    endProcess();
}

[[noreturn]] void runOnce (const std::function<void()>& save)
{
    if (claim())
        saveAndEnd (save);

    // A second loss found inside the save itself: Xlib would end the process
    // once this returns, and the save cannot go on.
    if (saver.load() == std::this_thread::get_id())
        endProcess();

    // The thread that claimed it ends the process, or the watchdog does.
    park();
}

bool claimedWithin (int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);

    while (claimed.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    return claimed.load() != 0;
}

void askTheMessageThread()
{
    const char request = 1;
    [[maybe_unused]] const auto written = ::write (requestFd.load(), &request, 1);
}

/** Xlib's handler once the handler went with a run that ended as a quit: a
    loss found then (closing a display whose server went) ends the process as
    the end of main would, rather than in Xlib's exit(), whose static
    destructors would run beside the threads still at work. */
int connectionLostAfterwards (Display*)
{
    StandardError::flushWithin (StandardError::endWaitMs);
    ::_exit (statusAfterwards.load());
}

int connectionLost (Display*)
{
    // From here on the last save is the only writer, and the process ends in time.
    SettingsWrites::stopForEnd();
    watchTheEnd();

    auto* messages = juce::MessageManager::getInstanceWithoutCreating();

    if (messages == nullptr || messages->isThisTheMessageThread())
        runOnce (saveOnMessageThread);

    // This thread holds the display's lock: the message thread runs the save
    // unless it waits for that lock, or is busy for longer than the wait.
    askTheMessageThread();

    if (claimedWithin (LostDisplayHandler::messageThreadWaitMs))
        runOnce (nullptr);

    runOnce (saveFromElsewhere);
}

/** Sleeps until the X server hangs up on connection, or stop is written. */
void watchForHangUp (int connection, int stop)
{
    ::pthread_setname_np (::pthread_self(), "XHangUpWatch");

    // The quit signals are the main thread's to take.
    sigset_t all;
    ::sigfillset (&all);
    ::pthread_sigmask (SIG_BLOCK, &all, nullptr);

    // Only the hang-up is asked for (POLLHUP and POLLERR come anyway): what
    // the server sends wakes nothing, and nothing is read, which is Xlib's.
    pollfd watched[] = { { connection, POLLRDHUP, 0 }, { stop, POLLIN, 0 } };

    for (;;)
    {
        if (::poll (watched, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }

        if (watched[1].revents != 0 || (watched[0].revents & POLLNVAL) != 0)
            return;

        if (watched[0].revents != 0)
            break;
    }

    // The end counts from here, wherever the message thread stands.
    watchTheEnd();
    askTheMessageThread();

    // Also while a quit ends the run meanwhile: it saves all, and ends as a quit.
    if (claimedWithin (LostDisplayHandler::messageThreadWaitMs) || ! claim())
    {
        // Another thread saves, and ends the process; the handler's end
        // joins this thread.
        if (claimed.load() == byLastSave)
            park();
        return;
    }

    SettingsWrites::stopForEnd();
    saveAndEnd (saveFromElsewhere);
}
} // namespace

LostDisplayHandler::LostDisplayHandler (std::function<void()> saveAll, std::function<void()> saveStored, int connection)
{
    jassert (saveOnMessageThread == nullptr);
    saveOnMessageThread = std::move (saveAll);
    saveFromElsewhere = std::move (saveStored);

    // Made once and never closed: a thread that found the loss may write to it
    // at any moment, and a number closed meanwhile could name a file opened since.
    static const auto ends = []
    {
        std::array<int, 2> made { -1, -1 };
        if (::pipe2 (made.data(), O_CLOEXEC | O_NONBLOCK) != 0)
            made = { -1, -1 };
        return made;
    }();

    readFd = ends[0];
    requestFd = ends[1];

    // What an earlier handler's watch asked, unanswered when its run ended
    // as a quit, is not this handler's.
    for (char asked[64]; readFd >= 0 && ::read (readFd, asked, sizeof (asked)) > 0;)
    {
    }

    if (readFd >= 0)
        juce::LinuxEventLoop::registerFdCallback (readFd, [] (int)
        {
            // The watch leaves stopping the other saves to whoever saves.
            SettingsWrites::stopForEnd();
            runOnce (saveOnMessageThread);
        });

    // A handler made after one that went with a quit that ended.
    auto gone = (int) byHandlersEnd;
    claimed.compare_exchange_strong (gone, unclaimed);

    statusAfterwards = exitStatus;
    endWatch = &makeEndWatch();
    ::XSetIOErrorHandler (connectionLost);

    if (connection >= 0)
    {
        stopFd = ::eventfd (0, EFD_CLOEXEC);

        // Without a thread the loss is found as before, inside Xlib's calls.
        try
        {
            if (stopFd >= 0)
                hangUpWatch = std::thread (watchForHangUp, connection, stopFd);
        }
        catch (...)
        {
        }
    }
}

LostDisplayHandler::~LostDisplayHandler()
{
    if (const auto current = ::XSetIOErrorHandler (connectionLostAfterwards); current != connectionLost)
        ::XSetIOErrorHandler (current);

    if (readFd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (readFd);

    // No last save starts from here on; one that runs uses what goes with the
    // application, and ends the process itself.
    if (auto expected = (int) unclaimed; ! claimed.compare_exchange_strong (expected, byHandlersEnd))
        park();

    // A watch started by a hang-up heard meanwhile has no save to speak of,
    // and the quit's end has a bound of its own: its watch ends nothing,
    // unless it ran out already, and ends the process itself.
    if (auto* watch = endWatch.load(); watch != nullptr && ! EndWatchdog::callOff (watch->words))
        park();

    if (hangUpWatch.joinable())
    {
        [[maybe_unused]] const auto written = ::eventfd_write (stopFd, 1);
        hangUpWatch.join();
    }

    if (stopFd >= 0)
        ::close (stopFd);

    saveOnMessageThread = nullptr;
    saveFromElsewhere = nullptr;
}

void LostDisplayHandler::lastSaveEnded() noexcept
{
    if (auto* watch = endWatch.load())
        EndWatchdog::lastSaveEnded (watch->words);
}

void LostDisplayHandler::setStatusAfterwards (int status) noexcept
{
    statusAfterwards = status;
}

int LostDisplayHandler::connectionOf (_XDisplay* display) noexcept
{
    return display != nullptr ? ConnectionNumber (display) : -1;
}

} // namespace cmn
