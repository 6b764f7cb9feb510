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
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace cmn
{
namespace
{
std::function<void()> saveOnMessageThread, saveFromElsewhere;
XIOErrorHandler previousHandler = nullptr;

// Written by another thread that found the loss; the message loop watches the other end.
std::atomic<int> requestFd { -1 };

// Whoever moves it from 0 to 1 runs the last save and ends the process.
std::atomic<int> claimed { 0 };
std::atomic<std::thread::id> saver {};

std::atomic<bool> watchdogStarted { false };

[[noreturn]] void endProcess()
{
    ::_exit (LostDisplayHandler::exitStatus);
}

void watchTheEnd()
{
    if (! watchdogStarted.exchange (true))
        EndWatchdog::start (LostDisplayHandler::endLimitMs, "The connection to the X display was lost, and saving what was pending "
                                                             "did not end in time: the program ends without it.");
}

/** Says that the last save wrote nothing, and what the writer that kept its
    turn was saving. */
void tellNoTurn()
{
    const auto unfinished = SettingsWriter::describeUnfinished();
    const auto text = "The connection to the X display was lost, and a save already under way did not end within "
                    + juce::String (LostDisplayHandler::writerWaitMs / 1000) + " s, so nothing more was saved before the program ends."
                    + (unfinished.isNotEmpty() ? " " + unfinished : juce::String());

    // Standard error first: the log may lie on the disk that holds the save up.
    StandardError::write (text);
    if (PluginLogger::isLogOpen())
        juce::Logger::writeToLog (text);
}

[[noreturn]] void runOnce (const std::function<void()>& save)
{
    if (claimed.exchange (1) == 0)
    {
        saver = std::this_thread::get_id();

        {
            const SettingsWrites::LastSave turn (LostDisplayHandler::writerWaitMs);
            if (! turn.isHeld())
                tellNoTurn();
            else if (save != nullptr)
                save();
        }

        // What the stream does not take in time is given up: the log keeps it.
        StandardError::flushWithin (StandardError::endWaitMs);
        endProcess();
    }

    // A second loss found inside the save itself: Xlib would end the process
    // once this returns, and the save cannot go on.
    if (saver.load() == std::this_thread::get_id())
        endProcess();

    // The thread that claimed it ends the process, or the watchdog does.
    for (;;)
        ::pause();
}

bool claimedWithin (int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);

    while (claimed.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    return claimed.load() != 0;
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
    const char request = 1;
    [[maybe_unused]] const auto written = ::write (requestFd.load(), &request, 1);

    if (claimedWithin (LostDisplayHandler::messageThreadWaitMs))
        runOnce (nullptr);

    runOnce (saveFromElsewhere);
}
} // namespace

LostDisplayHandler::LostDisplayHandler (std::function<void()> saveAll, std::function<void()> saveStored)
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
    if (readFd >= 0)
        juce::LinuxEventLoop::registerFdCallback (readFd, [] (int) { runOnce (saveOnMessageThread); });

    previousHandler = ::XSetIOErrorHandler (connectionLost);
}

LostDisplayHandler::~LostDisplayHandler()
{
    if (const auto current = ::XSetIOErrorHandler (previousHandler); current != connectionLost)
        ::XSetIOErrorHandler (current);

    if (readFd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (readFd);

    saveOnMessageThread = nullptr;
    saveFromElsewhere = nullptr;
}

} // namespace cmn
