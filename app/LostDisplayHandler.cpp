#include "app/LostDisplayHandler.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace cmn
{
namespace
{
std::function<void()> whatToRun;
XIOErrorHandler previousHandler = nullptr;

// Written by another thread that found the loss; the message loop watches the other end.
std::atomic<int> requestFd { -1 };

// Whoever moves it from 0 to 1 runs what is pending and ends the process.
std::atomic<int> claimed { 0 };

[[noreturn]] void runOnce()
{
    if (claimed.exchange (1) == 0)
    {
        if (whatToRun != nullptr)
            whatToRun();

        std::cout.flush();
        std::cerr.flush();
        std::fflush (nullptr);
        ::_exit (LostDisplayHandler::exitStatus);
    }

    // The thread that claimed it ends the process.
    for (;;)
        ::pause();
}

int connectionLost (Display*)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();

    if (messages == nullptr || messages->isThisTheMessageThread())
        runOnce();

    // This thread holds the display's lock: the message thread runs it unless
    // it waits for that lock, in which case it runs nothing else meanwhile.
    const char request = 1;
    [[maybe_unused]] const auto written = ::write (requestFd.load(), &request, 1);
    std::this_thread::sleep_for (std::chrono::milliseconds (LostDisplayHandler::messageThreadWaitMs));
    runOnce();
}
} // namespace

LostDisplayHandler::LostDisplayHandler (std::function<void()> onLost)
{
    jassert (whatToRun == nullptr);
    whatToRun = std::move (onLost);

    int ends[2];
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) == 0)
    {
        readFd = ends[0];
        requestFd = ends[1];
        juce::LinuxEventLoop::registerFdCallback (readFd, [] (int) { runOnce(); });
    }

    previousHandler = ::XSetIOErrorHandler (connectionLost);
}

LostDisplayHandler::~LostDisplayHandler()
{
    if (const auto current = ::XSetIOErrorHandler (previousHandler); current != connectionLost)
        ::XSetIOErrorHandler (current);

    if (readFd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (readFd);
        ::close (readFd);
        ::close (requestFd.exchange (-1));
    }

    whatToRun = nullptr;
}

} // namespace cmn
