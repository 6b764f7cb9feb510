#pragma once

namespace cmn
{

/**
    Keeps descriptors 0, 1 and 2 the standard streams' own for the life of the
    process, however it was started.

    A launcher or a wrapper may start the program with standard output and
    error closed (`>&- 2>&-`), or with all three closed. The descriptors the
    process makes next take the lowest numbers free: the pipe that hands the
    quit signals on would become standard output and error, and every line a
    library writes there (JACK's client writes some at every start) a quit
    request; a socket pair of JUCE's message queue would take standard error,
    and a writer would block once it filled. /dev/null in each place that is not
    open keeps those numbers taken: what is written there goes nowhere.
*/
struct StandardStreams
{
    /** Opens /dev/null on each of 0 (for reading), 1 and 2 (for writing) that
        is not open. The first act of main, before anything makes a descriptor;
        only system calls, and each stream that is open stays as it is. */
    static void openClosedOnes() noexcept;
};

} // namespace cmn
