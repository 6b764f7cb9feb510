#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <optional>

namespace cmn
{

/**
    The settings files' writer thread. The periodic and deferred saves of the
    settings files make their bytes on the message thread and are written here,
    so that the message thread never waits on the disk: a disk that hangs in a
    save (a hard-mounted network home, a failing disk) freezes no window, and
    every end of a run still comes in time, since it waits for the writer at
    most a bound (finishWithin) and can then say what was not saved
    (describeUnfinished).

    Saves run one at a time, in the order they were handed over, each in the
    writers' turn (SettingsWrites::Scope), so never beside the last save of a
    run that ends without its message thread; once saves are stopped for that
    end, those still waiting here write nothing.

    The writer never takes the settings folder's lock anew: SettingsFolderGuard
    hands it only the folder this copy holds. A save that finds the folder must
    be taken again (its lock file or the folder was removed, or its link leads
    elsewhere now) comes back to the message thread, whoever handed it over or
    waits for it, and the message thread takes the folder as any other save
    there would and hands it over again, unless a newer save of its file was
    handed over meanwhile: every save carries its place in the order, and an
    older one never lands after, nor instead of, a newer one. Where the message
    thread waits with a bound (an end, write()), the writer's taker
    ("SettingsTake") takes the folder for it, so that whatever that take meets
    on the disk holds up only the taker. A save puts its file in place only
    while the folder it writes in is still the one at the path
    (SettingsFolderGuard::confirmStillHeld, just before the rename): a folder
    moved aside meanwhile gets nothing, and the save comes back as above. A
    save is either written, replaced by a newer one, told why it could not
    be, or named by describeUnfinished: none goes unnamed.

    The thread is made on first use and lives to the end of the process, so
    that what static objects save as they go is still written.
*/
class SettingsWriter final
{
public:
    /** A save of one file. */
    struct Save
    {
        /** Saves of one key replace each other while they wait: only the newest is written. */
        juce::String key;

        /** What the file keeps, as the user reads it ("The program's settings"), and
            the file: for what is told when the save does not end in time. */
        juce::String what;
        juce::File file;

        /** Writes the file, in the writers' turn, on the thread that runs the save,
            and raises replaced once the file itself is in place (cvb::ReplacementWatch
            around its write). Empty when there was nothing to write. */
        std::function<std::optional<juce::Result> (std::atomic<bool>& replaced)> write;

        /** False when its owner knows that the file does not lie on the disk
            yet (nothing was read from it nor written to it): for what is told
            when the save does not end in time, until the writer has looked. */
        bool fileMayExist = true;
    };

    /** Told a save's result on the message thread: never of a save that had
        nothing to write, was replaced by a newer one while it waited, or was
        stopped by the end of the run. */
    using Done = std::function<void (const juce::Result&)>;

    /** Hands the save to the writer thread and returns at once. Message thread. */
    static void post (Save save, Done done);

    /** How long a save whose caller needs its result waits for the writer, ms,
        unless it is given a bound of its own: as long as a quit waits. */
    static constexpr int waitMs = 2000;

    /** Writes now, and returns the result: on this thread when it has the
        writers' turn already (a SettingsWrites::LastSave), dropping a waiting
        save of the same key; otherwise on the writer thread after every save
        handed over before, waiting at most maxWaitMs for that: a save that has
        not ended by then (a disk that hangs) goes on on the writer thread, as
        one handed over by post() does (without telling anybody), and the
        result says that it did not end in time. On the message thread the save
        that comes back is handed over again within the bound, the folder taken
        for it by the writer's own taker, which the bound does not wait for past
        its end. Empty when there was nothing to write, when saves are stopped,
        and when a newer save of the same key, posted while this one waited,
        replaced it (that one writes instead, and tells its own result). For
        saves whose caller needs the result at once (the end of a process, the
        last save, tests). */
    static std::optional<juce::Result> write (const Save& save, int maxWaitMs = waitMs);

    /** Waits at most maxWaitMs for every save handed over so far to end (the
        one being written included), telling meanwhile the results that wait
        for the message thread and having the folder taken again for each save
        that came back (by the writer's taker, as in write()), which is handed
        over again and waited for within the same bound. True when all ended.
        After the bound it tells what ended by then and waits on nothing, not
        the folder's keeper nor the disk: what has not ended, a save that came
        back or whose folder is still being taken included, is for
        describeUnfinished. Message thread (also once its loop has stopped). */
    static bool finishWithin (int maxWaitMs);

    /** What the saves that have not ended keep and where, as the user reads it:
        once for each file, whether it still holds what it held, was never made,
        or was replaced already (and whether later changes wait behind that
        save); empty when none waits. Each file is named where it lies, as
        the save itself noted it (SettingsFilesSeen::seenBy): in the folder it
        was handed, by the name that folder has now (moved aside meanwhile, it
        names it there; removed, or no longer named by the system, it says
        so). A save that has not begun is told of by the file at its path:
        that it was not made, where its owner knows it never was
        (fileMayExist), else only that the save had not begun to write it,
        since what lies there now is known only to a look. A save that came
        back to the message thread and was not handed over again, or whose
        folder was not taken again in time, counts as not ended. Where renames
        were refused while the save being written had its rename under way
        (SettingsWrites::refuseRenamesForGood), its file holds either what it
        held before or the save, and that is what is said of it. Any thread;
        looks at no disk but the held folders' own link counts. */
    static juce::String describeUnfinished();

    /** For an end that gives up on the saves that have not ended, before it
        says so: lets none of them put its file in place from now on
        (SettingsWrites::refuseRenamesForGood), so that what
        describeUnfinished then says of them, which this returns, stays true
        until the process ends. Any thread; never waits. */
    static juce::String giveUpUnfinished();

    SettingsWriter() = delete;
};

} // namespace cmn
