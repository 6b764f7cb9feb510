#pragma once

// The real application started by a test, as a user would start it, on a
// machine that gives it little of the processor.

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>
#include <thread>

#include <sys/types.h>

namespace testhelpers
{

/**
    The application, started with a home folder of its own (its settings
    folder, its one-copy lock and its runtime folder lie there) and a JACK
    server name nobody uses, held to a fifth of a processor from its very
    first instruction on: stopped for 80 ms and let run for 20 ms, over and
    over (SIGSTOP, SIGCONT), as a quota or a loaded machine runs a program,
    until runFreely. It is made stopped, before it runs anything: start lets
    it go. Whatever is left of it ends with the object.
*/
class SlowedApplication
{
public:
    static constexpr int runMs = 20, stoppedMs = 80;

    /** Makes the process, stopped; its standard output and error go to a file
        in home. */
    SlowedApplication (const juce::File& application, const juce::File& home);
    ~SlowedApplication();

    /** The process; 0 where it could not be made. */
    pid_t pid() const noexcept { return child; }

    /** Lets it run, a fifth of the time. */
    void start();

    /** Lets it run all the time from now on. */
    void runFreely();

    /** Asks it to quit as Ctrl-C in its terminal does (SIGINT), and waits up to
        timeoutMs for its end: its exit status, or none where it did not end
        (it is killed then) or ended by a signal. */
    std::optional<int> quit (int timeoutMs);

    /** What it wrote to its standard output and error. */
    juce::String output() const;

private:
    void drive();
    void stopDriving();

    const juce::File outputFile;
    pid_t child = 0;
    bool reaped = false;
    std::atomic<bool> slowed { true };
    juce::WaitableEvent freed;
    std::thread driver;
};

} // namespace testhelpers
