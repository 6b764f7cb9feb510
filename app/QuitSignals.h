#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <functional>
#include <iterator>

namespace cmn
{

/**
    Hands the signals that ask the program to end to the message thread: SIGINT
    (Ctrl-C), SIGTERM (a logout, a service manager) and SIGHUP (a closed
    terminal) all go one way, so that each ends the program through its one quit
    path, which saves what is pending.

    The handler does nothing but write the signal's number into a pipe, whose
    other end the message loop watches; whatever the signal brings about runs
    there, on the message thread, once the loop runs. A wait that blocks the
    message thread (a start that waits for another copy) watches the same end
    (getPendingFd()) and takes the signal itself (takePending()).

    JUCE's own SIGINT handler, which only sets a flag that its loop looks at,
    is replaced: the loop may sleep for up to two seconds before it looks, and
    a signal that lands on another thread does not wake it.

    One object at a time in a process. Message thread.
*/
class QuitSignals final
{
public:
    /** The signals taken, in the order they are installed. */
    static constexpr int handledSignals[] = { SIGINT, SIGTERM, SIGHUP };

    /** For the very start of main, before anything writes a file, and for
        anything else that must write as the program does: SIGXFSZ gets a
        handler that does nothing, so that a write past the file-size limit
        (RLIMIT_FSIZE) fails with EFBIG and is told as a full disk is, rather
        than killing the program in the middle of a save. A handler rather than
        ignoring it: the programs this one starts (exec) get the default back. */
    static void prepareProcess();

    /** Takes the signals from now on; onSignal is called on the message thread
        with the number of each signal received, unless takePending() took it first.
        A signal ignored when the object is made stays ignored: the program was
        started to outlive it (nohup ignores SIGHUP). */
    explicit QuitSignals (std::function<void (int signal)> onSignal);

    /** Puts back the handling each signal had before. */
    ~QuitSignals();

    /** Readable while a signal received waits to be handed on: for a wait that
        blocks the message thread to poll beside its own descriptors. */
    int getPendingFd() const noexcept { return readFd; }

    /** The first signal received and not yet handed on, which onSignal then
        never hears of (the others that wait are dropped); 0 when none waits. */
    int takePending();

    /** The signal's short name, such as "SIGTERM". */
    static juce::String nameOf (int signal);

private:
    static void handle (int signal);
    void handOn();

    std::function<void (int)> onSignal;
    int readFd = -1;
    struct sigaction previous[std::size (handledSignals)] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitSignals)
};

} // namespace cmn
