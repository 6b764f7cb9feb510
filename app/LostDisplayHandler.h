#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace cmn
{

/**
    Saves what is pending when the connection to the X server is lost (the
    session ended, a remote display dropped), before the process ends.

    Xlib calls the handler of a lost connection from inside whichever call found
    it, and ends the process with exit() once that handler returns: JUCE's
    handler only asks the message loop to stop, which it never reaches, so
    without this one whatever was not saved yet is lost. This handler, put in
    place of JUCE's, has onLost run on the message thread, then ends the process
    with exitStatus itself, without running the static destructors that exit()
    would run beside threads still at work.

    onLost must not touch the display, which no longer answers: no window, no
    paint, no dialog; it is called once.

    When another thread (OpenGL's render thread) finds the loss, it holds the
    display's lock, which the message thread may be waiting for: it hands onLost
    to the message thread through a pipe that the message loop watches, and
    after messageThreadWaitMs without an answer runs it itself, since the
    message thread then waits on that lock and runs nothing.

    One object at a time in a process; built and destroyed on the message thread,
    after JUCE opened the display (which installs JUCE's handler).
*/
class LostDisplayHandler final
{
public:
    /** The status the process ends with: the run did not end by choice. */
    static constexpr int exitStatus = 1;

    /** How long another thread that found the loss waits for the message thread, ms. */
    static constexpr int messageThreadWaitMs = 1000;

    explicit LostDisplayHandler (std::function<void()> onLost);

    /** Puts back the handler that was in place before, while this one still is. */
    ~LostDisplayHandler();

private:
    int readFd = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LostDisplayHandler)
};

} // namespace cmn
