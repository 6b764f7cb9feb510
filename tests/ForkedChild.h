#pragma once

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace testhelpers
{

/** How a forked child ended. */
struct ChildResult
{
    bool finished = false;  ///< false when it had to be killed after the timeout
    bool signalled = false;
    int signal = 0;
    int exitCode = -1;
};

/**
    Runs the body in a forked copy of the test process and waits for it. The
    child never returns into the test framework: it ends with _exit(0) after the
    body, or _exit(1) when the body throws, unless the body ends it first. For
    behaviour that ends or poisons a process (fatal signals, static destruction).
*/
inline ChildResult runInForkedChild (const std::function<void()>& body, int timeoutMs = 5000)
{
    const auto pid = ::fork();

    if (pid == 0)
    {
        // An exception must not carry the child back into the test framework,
        // which would report, clean up and exit as if it were the parent.
        try
        {
            body();
        }
        catch (...)
        {
            ::_exit (1);
        }

        ::_exit (0);
    }

    ChildResult result;

    if (pid < 0)
        return result;

    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    int status = 0;

    for (;;)
    {
        const auto r = ::waitpid (pid, &status, WNOHANG);

        if (r == pid)
            break;

        if (std::chrono::steady_clock::now() > end)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, &status, 0);
            return result;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    result.finished = true;
    result.signalled = WIFSIGNALED (status);
    result.signal = result.signalled ? WTERMSIG (status) : 0;
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return result;
}

/** Everything written into the pipe's read end fd until its last writer
    closes it (a child's report); closes fd. */
inline std::string readToEnd (int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read (fd, buffer, sizeof (buffer))) > 0;)
        text.append (buffer, (size_t) n);
    ::close (fd);
    return text;
}

/** How a forked child ended, and what its body returned. */
struct ToldResult
{
    ChildResult child;
    std::string told;
};

/** runInForkedChild for a body that returns what it found, handed back
    through a pipe (which no limit or signal set up in the child touches). */
inline ToldResult runInForkedChildTelling (const std::function<std::string()>& body, int timeoutMs = 5000)
{
    int report[2];
    if (::pipe (report) != 0)
        return {};

    ToldResult result;
    result.child = runInForkedChild ([&]
    {
        ::close (report[0]);
        const auto text = body();
        [[maybe_unused]] const auto written = ::write (report[1], text.data(), text.size());
        ::close (report[1]);
    }, timeoutMs);

    ::close (report[1]);
    result.told = readToEnd (report[0]);
    return result;
}

} // namespace testhelpers
