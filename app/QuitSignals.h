#pragma once

#include "app/EndWatchdog.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <functional>

namespace cmn
{

/**
    Hands the signals that ask the program to end to the message thread: SIGINT
    (Ctrl-C), SIGTERM (a logout, a service manager) and SIGHUP (a closed
    terminal) all go one way, so that each ends the program through its one quit
    path, which saves what is pending.

    The handler does nothing but write the signal's number into a pipe, whose
    other end the message loop watches (and, once watchEveryQuit() was called,
    wake the quit's watch); whatever the signal brings about runs there, on the
    message thread, once the loop runs. A wait that blocks the
    message thread (a start that waits for another copy) watches the same end
    (getPendingFd()) and takes the signal itself (takePending()).

    The handlers and the pipe are in place from the first thing main does
    (hold, prepareProcess) to the end of the process: a signal that comes before
    the loop runs waits in the pipe for it, and one that comes after the object
    went ends nothing, as the process is ending by then. Before main, while the
    loader and the static initialisers run, nothing of the program's can catch
    a signal: it takes its default course. JUCE's own SIGINT handler,
    which only sets a flag that its loop looks at, is replaced: the loop may
    sleep for up to two seconds before it looks, and a signal that lands on
    another thread does not wake it.

    One object at a time in a process. Message thread.
*/
class QuitSignals final
{
public:
    /** The signals taken, in the order they are installed. */
    static constexpr int handledSignals[] = { SIGINT, SIGTERM, SIGHUP };

    /** For the very start of main, before anything writes a file, and for
        anything else that must handle signals as the program does. From then on,
        for the life of the process:
        - the signals in handledSignals write their number into the pipe (but
          for SIGINT, a signal found ignored stays ignored: the program was
          started to outlive it, as nohup does with SIGHUP);
        - SIGXFSZ and SIGPIPE get handlers that do nothing, so that a write past
          the file-size limit (RLIMIT_FSIZE) fails with EFBIG, told as a full disk
          is, and a write to a pipe or socket whose reader is gone fails with
          EPIPE, rather than killing the program in the middle of a save.
          Handlers rather than ignoring them: the programs this one starts (exec)
          get the defaults back.
        Each later call takes the signals in handledSignals back from whatever
        took them since (JUCE takes SIGINT as its message manager starts). */
    static void prepareProcess();

    /** For main's first act, while no other thread runs: blocks the signals
        in handledSignals in the calling thread until release(). A signal
        received meanwhile waits, pending, and goes to the handler in place at
        release(), not to one installed and replaced in between (JUCE's SIGINT
        handler, as its message manager starts). A thread made meanwhile
        inherits the block and keeps it, as does a program started meanwhile. */
    static void hold() noexcept;

    /** Gives the calling thread back the signal mask it had before hold(), as
        soon as the program's handlers are back for good, but for the signals in
        handledSignals, which it takes from then on whatever that mask said: a
        launcher's thread that blocks them passes its mask on to the program,
        which would otherwise never hear them. One found ignored stays ignored
        all the same (prepareProcess). */
    static void release() noexcept;

    /** From now on every signal in handledSignals also starts a watch, on a
        thread of its own, of the calling thread (main's, the message thread):
        once that thread has stood still for EndWatchdog::stillLimitMs, waiting
        rather than working, the process ends with EndWatchdog::exitStatus. A
        quit is then bounded wherever the message thread was held when it was
        asked for (a library's write to a stream nobody reads, a disk that
        hangs), before the quit path could begin. For main, once: a process
        that asks no signal to end it (a test) never starts the watch. */
    static void watchEveryQuit (int stillLimitMs = EndWatchdog::stillLimitMs) noexcept;

    /** Hands on the signals from now on (calling prepareProcess()); onSignal is
        called on the message thread with the number of each signal received,
        also before the object was made, unless takePending() took it first. */
    explicit QuitSignals (std::function<void (int signal)> onSignal);

    /** Stops handing the signals on; they stay handled, and end nothing. */
    ~QuitSignals();

    /** Readable while a signal received waits to be handed on: for a wait that
        blocks the message thread to poll beside its own descriptors. */
    int getPendingFd() const noexcept;

    /** The first signal received and not yet handed on, which onSignal then
        never hears of (the others that wait are dropped); 0 when none waits. */
    int takePending();

    /** The signal's short name, such as "SIGTERM". */
    static juce::String nameOf (int signal);

private:
    static void handle (int signal);
    void handOn();

    std::function<void (int)> onSignal;
    bool registered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuitSignals)
};

} // namespace cmn
