#pragma once

#include "app/EndWatchdog.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <thread>

// Xlib's own name, so that this header needs none of the X headers.
struct _XDisplay;

namespace cmn
{

/**
    Saves what is pending when the connection to the X server is lost (the
    session ended, a remote display dropped), and ends the process within
    endLimitMs whatever that save does.

    Xlib calls the handler of a lost connection from inside whichever call found
    it, and ends the process with exit() once that handler returns: JUCE's
    handler only asks the message loop to stop, which it never reaches, so
    without this one whatever was not saved yet is lost. This handler, put in
    place of JUCE's, runs one last save, then ends the process with exitStatus
    itself, without running the static destructors that exit() would run beside
    threads still at work.

    From the moment the loss is found, the last save is the only writer of the
    settings files (SettingsWrites::stopForEnd), and it takes its turn among
    their writers (SettingsWrites::LastSave): it never runs beside a save of the
    message thread's.
    - Found on the message thread: saveAll runs there.
    - Found on another thread (OpenGL's render thread, which then holds the
      display's lock): the message thread is asked, through a pipe its loop
      watches, to run saveAll. When it has not taken the job within
      messageThreadWaitMs (it waits for the display's lock, or is busy),
      saveStored runs on the finding thread instead, once no save of the
      message thread's runs, waiting at most writerWaitMs for one to end.
      saveStored runs beside a message thread that may still run: it may write
      only what is already stored, and must not call into the processor or the
      device manager.
    - Heard as the server's hang-up on the connection's socket: Xlib finds the
      loss only inside a call, and only the message thread makes them, so a
      message thread held elsewhere (in a library's write to a stream nobody
      reads, in a write to a disk that hangs) would never find it. A thread of
      its own ("XHangUpWatch") sleeps in poll() on the socket, with no
      time-out and without reading from it, so that it takes nothing from Xlib
      and wakes nothing while the server runs; on the hang-up it does as
      another thread that found the loss does, but stops the other saves only
      once it takes the last save itself: a quit under way that ends within
      messageThreadWaitMs ends as a quit does, with everything saved.

    Neither may touch the display, which no longer answers: no window, no
    paint, no dialog. One of them runs, once: whoever claims the last save
    first. A handler destroyed (the run ended as a quit) claims it too, so
    that no last save starts after it; one that runs already ends the process.

    When the last save gets no turn within writerWaitMs (a save of the
    settings writer's hangs on its disk), it writes nothing, says so on
    standard error and in the log, with what that writer was saving, and the
    process ends.

    The thread that runs the last save never waits on the run's log, which a
    held message thread may hold in a write to a disk that hangs
    (PluginLogger::WithoutWaiting): what it tells goes to standard error
    first, and the process ends once the save has ended and standard error
    took its lines, or StandardError::endWaitMs passed.

    A watchdog started when the loss is found ends the process with exitStatus
    endLimitMs later, should the save not end (a disk that hangs, a lock that
    is never let go, a second loss found inside the save), so that the process
    and its one-copy lock never outlive a lost display by more than that. It
    says that the save did not end only while none of its files may hold what
    it saved: from the save's first rename it says nothing
    (SettingsWrites::beginRename), and once its files are written or given up
    (lastSaveEnded), the save's own line is the last word. A watch that a
    hang-up heard during a quit started is called off when the handler goes
    with that quit, whose end has a bound of its own, unless it ran out
    already: then it ends the process.

    Once the handler went with a run that ended as a quit, a loss found later
    (the displays closed as the process ends, their server gone in the quit's
    last second) ends the process at once with the quit's status
    (setStatusAfterwards), its lines on standard error given their time, and
    not in Xlib's own exit(): from the first handler's making on, no path of
    the program reaches that.

    One object at a time in a process; built and destroyed on the message thread,
    after JUCE opened the display (which installs JUCE's handler), and
    destroyed before the display is closed.
*/
class LostDisplayHandler final
{
public:
    /** The status the process ends with: the run did not end by choice. */
    static constexpr int exitStatus = EndWatchdog::exitStatus;

    /** How long another thread that found the loss waits for the message thread, ms. */
    static constexpr int messageThreadWaitMs = 1000;

    /** How long the last save waits for a save already under way to end, ms. */
    static constexpr int writerWaitMs = 2000;

    /** From the loss found to the end of the process, at the most, ms. */
    static constexpr int endLimitMs = 4000;

    /** connection: the socket of the display's connection to the X server
        (connectionOf), watched for the server's hang-up; -1 for none. */
    LostDisplayHandler (std::function<void()> saveAll, std::function<void()> saveStored, int connection = -1);

    /** Puts the handler of a run that ended in place of this one, while this
        one still is, and stops the watch. Should a last save run already on
        another thread, it never returns: that save ends the process. */
    ~LostDisplayHandler();

    /** Told by the last save once its files are written or given up, before
        it says so: from then on the watchdog no longer says that the save did
        not end, whatever telling it then takes (a log that waits); one that
        ran out already says it only where the save put no file in place
        (EndWatchdog::lastSaveEnded). Any thread. */
    static void lastSaveEnded() noexcept;

    /** The status the run ends with, for a loss found once this handler went
        (exitStatus until set): the run's own, once it is known. */
    void setStatusAfterwards (int status) noexcept;

    /** The socket of display's connection to the X server; -1 without one. */
    static int connectionOf (_XDisplay* display) noexcept;

private:
    int readFd = -1;
    int stopFd = -1;
    std::thread hangUpWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LostDisplayHandler)
};

} // namespace cmn
