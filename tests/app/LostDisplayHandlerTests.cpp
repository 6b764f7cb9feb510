#include "ForkedChild.h"
#include "TestHelpers.h"
#include "app/LostDisplayHandler.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
enum class Finder
{
    messageThread,          // the usual case: reading the X events
    otherThreadLoopRuns,    // OpenGL's render thread, while the message thread runs its loop
    otherThreadMessageHeld  // the same, while the message thread waits for the display's lock
};

/** The descriptor that was registered with the message loop since the list given. */
int registeredSince (const std::vector<int>& before)
{
    for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        if (std::find (before.begin(), before.end(), fd) == before.end())
            return fd;
    return -1;
}
} // namespace

// Whichever thread finds the connection to the X server lost, what is pending is
// saved once, on the message thread unless that thread is held, before the
// process ends with status 1 (Xlib would end it with exit(1) and nothing saved).
TEST (LostDisplayHandler, WhatIsPendingIsSavedOnceBeforeTheProcessEnds)
{
    MUDHOWL_REQUIRE_DISPLAY();

    struct Case
    {
        const char* name;
        Finder finder;
        const char* savedOn;
    };
    const Case cases[] = {
        { "found on the message thread", Finder::messageThread, "message thread" },
        { "found on another thread while the loop runs", Finder::otherThreadLoopRuns, "message thread" },
        { "found on another thread while the message thread is held", Finder::otherThreadMessageHeld, "other thread" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Where it was saved, told through a pipe.
        int report[2];
        ASSERT_EQ (::pipe (report), 0);

        const auto child = testhelpers::runInForkedChild ([&]
        {
            ::close (report[0]);
            auto* display = ::XOpenDisplay (nullptr);
            if (display == nullptr)
                ::_exit (3);

            const auto before = juce::LinuxEventLoopInternal::getRegisteredFds();
            cmn::LostDisplayHandler handler ([&]
            {
                const auto* where = juce::MessageManager::getInstance()->isThisTheMessageThread() ? "message thread" : "other thread";
                [[maybe_unused]] const auto written = ::write (report[1], where, std::strlen (where));
            });
            const auto requests = registeredSince (before);

            // The server's end as the connection sees it: every read finds the end.
            ::shutdown (ConnectionNumber (display), SHUT_RD);
            const auto lose = [display] { ::XSync (display, False); };

            switch (c.finder)
            {
                case Finder::messageThread:
                    lose();
                    break;

                case Finder::otherThreadLoopRuns:
                {
                    std::thread (lose).detach();
                    // Only the handler's descriptor: the loop's others are the test process's.
                    pollfd request { requests, POLLIN, 0 };
                    if (::poll (&request, 1, 5000) == 1)
                        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (requests);
                    break;
                }

                case Finder::otherThreadMessageHeld:
                    std::thread (lose).join();
                    break;
            }

            ::_exit (0);
        }, testhelpers::scaledMs (10000));

        ::close (report[1]);
        const auto savedOn = testhelpers::readToEnd (report[0]);

        ASSERT_TRUE (child.finished);
        EXPECT_FALSE (child.signalled) << "ended by signal " << child.signal;
        EXPECT_EQ (child.exitCode, cmn::LostDisplayHandler::exitStatus);
        EXPECT_EQ (savedOn, c.savedOn);
    }
}
