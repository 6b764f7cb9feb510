#pragma once

#include <juce_core/juce_core.h>

namespace cmn
{

/**
    One writer at a time for the settings files, and only the last save once a
    run ends without its message thread.

    Every save of a settings file (the global settings store's, the standalone
    properties file's) runs inside a Scope, and so does the save made when the X
    display is lost, on whichever thread found the loss (a LastSave). Without
    that, a save from another thread could run beside the message thread's own
    and two writers would race on one file, or on the values being written.

    Once stopForEnd() was called, every Scope but those inside a LastSave finds
    mayWrite() false: the periodic and deferred saves stop, and the last save is
    the only writer.

    Scopes are taken by the settings writer's thread (SettingsWriter), and by a
    caller that writes itself where no such thread can be had: the message
    thread takes none but a LastSave, so that it never waits for a save under
    way, which holds its Scope through its whole write. A LastSave waits at most
    the bound it is given, since the thread that holds the turn may itself be
    waiting for a lock that the thread of the LastSave holds.

    The turn is a thread's, not a lock held across the write: only the moments
    of taking and giving it back hold a lock, so that a fork never waits for a
    save (cvb::ForkSafe), and a forked child finds the turn free unless the
    thread that forked held it: that thread keeps it in the child, whichever of
    the child's threads looks at the turn first.
*/
class SettingsWrites final
{
public:
    /** A save's turn: waits for any other writer to finish. Scopes nest on one thread. */
    class Scope final
    {
    public:
        Scope();
        ~Scope();

        /** False once saves were stopped for the end of the run, unless this
            scope lies inside the last save. */
        bool mayWrite() const noexcept;

        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    /** The last save of a run that ends: waits at most maxWaitMs for another
        writer to finish, and then makes the Scopes inside it on this thread
        the only ones that may write. */
    class LastSave final
    {
    public:
        explicit LastSave (int maxWaitMs);
        ~LastSave();

        /** False when another writer did not finish in time: then nothing may be written. */
        bool isHeld() const noexcept { return held; }

    private:
        bool held = false;

        JUCE_DECLARE_NON_COPYABLE (LastSave)
    };

    /** From now on only a LastSave writes. Any thread; never blocks. */
    static void stopForEnd() noexcept;

    /** True once stopForEnd() was called. */
    static bool areStopped() noexcept;

    /** What a Scope on this thread would find mayWrite() to be, without waiting for the turn. */
    static bool mayThisThreadWrite() noexcept;

    /** True while this thread has the writers' turn (inside a Scope, or a LastSave that got it). */
    static bool hasTurn() noexcept;

    /** Asked by a save just before the rename that puts its file in place:
        false once renames were refused (refuseRenamesForGood), when no file
        may be put in place any more; otherwise the rename counts as under way
        until renameEnded(), and one that put its file in place inside a
        LastSave until that last save ends, so that a watch of the end that
        runs out between its renames, or between a rename and the last save's
        own line, never says that the files keep what they held. Any thread;
        never blocks. */
    static bool beginRename() noexcept;
    static void renameEnded (bool renamed) noexcept;

    /** For an end that gives up on the saves (a watchdog whose time ran out,
        a quit or a last save that waited for them long enough), before it
        says what became of them: from now on no save puts its file in place,
        so that what it says stays true until the process ends. False where a
        rename was under way (or the last save had made one), whose outcome
        nobody can tell yet, also when asked again later. Async-signal-safe. */
    static bool refuseRenamesForGood() noexcept;

    /** True once renames were refused while one was under way. Async-signal-safe. */
    static bool wereRenamesRefusedWithOneUnderWay() noexcept;

    /** For the last save of an end whose watchdog has run out already, and
        reads the renames next: those the last save made stay counted as under
        way once it ends, so that the watch never says that the run ends
        without a save that put a file in place. Async-signal-safe. */
    static void keepLastSavesRenames() noexcept;

    SettingsWrites() = delete;
};

} // namespace cmn
