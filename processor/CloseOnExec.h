#pragma once

namespace cvb
{

/**
    Keeps the process's descriptors out of the programs it starts, so that a
    program started by the application, by JUCE or by a library gets its
    standard streams and nothing else.

    JUCE's message queue makes its socket pair without close-on-exec, as some
    libraries make their files, and JUCE's ChildProcess starts a program with
    fork and exec (its query of the desktop's scale runs /usr/bin/gsettings at
    every start): every descriptor not marked passes to the program. Marking
    them just before each fork reaches those made at any time, by anyone.
    posix_spawn runs no fork handlers; a caller of its own closes the rest in
    the child instead (posix_spawn_file_actions_addclosefrom_np).

    A descriptor that JUCE's ChildProcess opens in the child itself (/dev/null
    for a stream the caller does not want) is made after the fork: execvp is
    wrapped at the link (--wrap=execvp) so that it too is marked before exec.
*/
struct CloseOnExec
{
    /** Marks every descriptor above the standard streams close-on-exec now,
        whatever its number: with close_range on Linux 5.11 and later, before
        that each descriptor that /proc/self/fd lists, and where /proc cannot
        be read each number below the larger of the limits of open files
        (RLIMIT_NOFILE). The execvp wrapper marks them the same way.

        Returns how many descriptors it looked at one by one: none after
        close_range, else the open ones, or every number where /proc is missing. */
    static int markAll() noexcept;

    /** Marks them now, and again just before every fork from then on. Call it
        from main before JUCE starts, so that no program starts before it. */
    static void markBeforeEveryFork();
};

} // namespace cvb
