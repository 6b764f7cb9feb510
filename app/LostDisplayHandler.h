#pragma once

#include "app/EndWatchdog.h"

#include <juce_core/juce_core.h>

#include <functional>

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

    Neither may touch the display, which no longer answers: no window, no
    paint, no dialog. One of them runs, once.

    When the last save gets no turn within writerWaitMs (a save of the
    settings writer's hangs on its disk), it writes nothing, says so on
    standard error and in the log, with what that writer was saving, and the
    process ends.

    A watchdog started when the loss is found ends the process with exitStatus
    endLimitMs later, should the save not end (a disk that hangs, a lock that
    is never let go, a second loss found inside the save), so that the process
    and its one-copy lock never outlive a lost display by more than that.

    One object at a time in a process; built and destroyed on the message thread,
    after JUCE opened the display (which installs JUCE's handler).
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

    LostDisplayHandler (std::function<void()> saveAll, std::function<void()> saveStored);

    /** Puts back the handler that was in place before, while this one still is. */
    ~LostDisplayHandler();

private:
    int readFd = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LostDisplayHandler)
};

} // namespace cmn
