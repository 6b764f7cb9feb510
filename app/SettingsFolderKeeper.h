#pragma once

#include "processor/ForkSafe.h"
#include "processor/OpenFolder.h"
#include "processor/SettingsFolderGuard.h"
#include "processor/ThreadTurn.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace cmn
{

/**
    Keeps the settings folder for the copy that claimed it (SingleInstance),
    and answers SettingsFolderGuard for it: this copy writes in the folder only
    through the folder it holds open, whose lock it holds, and only while that
    folder is the user's own.

    It takes over the lock and the folder held open that the claim took. It
    hands out that folder while the folder's path still leads to it, its lock
    is still the file at the lock's name in it, and it belongs to the user
    and nobody else may write in it. Otherwise (the lock file or the folder was
    removed or replaced, the folder's link leads elsewhere now, or the folder
    could not hold the lock at the start) it takes the folder's lock as a first
    start would: the folder at the path, made when missing, must be the user's
    own before anything is made in it (SettingsFolderGuard::openChecked), and
    says in the run's log, once for each lock taken, which folder it saves in
    from then on: the folder the path leads to now, which may be another folder
    of the user's than the one it kept until then. Where another copy took
    that lock first, this copy writes nothing there for the rest of its run,
    and says so once.

    Its lock is never let go before the process ends: the application's keeper
    lives to the end of the process (SingleInstance::keepSettingsFolder), so that
    what static objects save as they go is still written under it, and a lock
    that lay in the runtime folder is moved into the settings folder at such a
    save as at any other.

    It writes this copy's state into its lock only while that lock is the
    folder's at the path (publish): a folder left behind gets nothing more, its
    lock file included, and on the message thread the folder at the path is
    taken first, as a save would take it.

    Message thread, and the destruction of static objects at the end; other
    threads only ask confirmHold, in the writers' turn, which then changes
    nothing and tells nobody. What they read of the folder held is copied
    under a lock held for moments; they look at the disk without it, and look
    again when the message thread took another folder meanwhile. A thread
    that takes the folder for the message thread, which waits for it
    (SettingsFolderGuard::TakesForTheMessageThread), takes and tells as the
    message thread does, but for telling: it writes this copy's state into
    a lock it takes, and leaves the callbacks for the message thread, which
    the settings writer has tell them (tellWhatTakesBrought) whenever it tells
    results there. One thread at a time takes the folder or writes the lock, and
    one that finds another at it waits until it is done.
*/
class SettingsFolderKeeper final : public SettingsFolderGuard::Keeper
{
public:
    /** Keeps settingsFolder, whose lock file is called lockName, from now on.
        @param heldFolder  the settings folder held open where the lock lies
                           there; closed when it lies in the runtime folder
        @param lockFd      the lock, taken; this object closes it
        @param lockFile    its path, for what the user is told
        @param state       what the lock file says of this copy now
        @param stateWriteFailure  why that could not be written, told already; empty when it was */
    SettingsFolderKeeper (const juce::File& settingsFolder, const juce::String& lockName, cvb::OpenFolder heldFolder,
                          int lockFd, const juce::File& lockFile, const juce::String& state, const juce::String& stateWriteFailure);

    /** Lets the lock go, and stops being the guard's keeper. */
    ~SettingsFolderKeeper() override;

    juce::File getFolder() const override { return settingsFolder; }

    /** See SettingsFolderGuard::Keeper. */
    juce::Result confirmHold (cvb::OpenFolder& folder, bool mayTakeLock) override;

    /** Tells what a take made for the message thread brought: another copy
        that took the folder (onLostSettingsFolder), and a lock taken
        (onLockMoved), once no other take is under way. Within a wait's bound
        a lock taken is left for the message loop to tell after it: listening
        beside it and writing into it wait on the disk, and the taker wrote
        this copy's last state into it already. Message thread. */
    void tellWhatTakesBrought (bool withinABound) override;

    /** True once another copy took the settings folder's lock from this one. */
    bool hasLost() const;

    /** The lock this copy holds now, as fstat read it when it was taken (its
        device and inode name it); false for none. Any thread: never waits for
        a take under way, nor on the disk. */
    bool readLockInfo (struct stat& info) const;

    /** The lock file this copy holds now. Any thread, as readLockInfo. */
    juce::File getLockFile() const;

    /** Writes this copy's state into the lock it holds, while that is the
        folder's at the path (on the message thread, the folder at the path is
        taken first where it is another now), and again into every lock it
        takes from now on, unless onLockMoved says anew. */
    void publish (const juce::String& state);

    /** Told what the user must know of the lock, as the user reads it. */
    std::function<void (const juce::String&)> onProblem;

    /** Told once, with the other copy's process (0 when unknown), when another
        copy has taken the settings folder's lock. */
    std::function<void (int otherProcess)> onLostSettingsFolder;

    /** Told once a new lock was taken, to listen beside it and publish where;
        without it, the last state is published into the new lock. */
    std::function<void()> onLockMoved;

private:
    /** The folder held, its lock file's identity, and the number of the
        take-over; another thread's look works on a copy (copyHeld). */
    struct Held
    {
        cvb::OpenFolder folder;
        struct stat lockInfo {}; // as fstat read the lock when it was taken
        bool hasLock = false;
        juce::uint64 generation = 0;
    };

    /** What other threads read, under a lock held for moments. */
    struct Shared
    {
        Held held; // its generation one more at each change of the folder or lock held
        std::optional<int> lostTo;

        // Whose turn it is to take the folder or write the lock.
        ThreadTurn turn;

        // What a take made for the message thread brought, for it to tell.
        std::optional<int> lostUntold;
        bool movedUntold = false;

        void afterFork (std::thread::id forkingThread) { turn.afterFork (forkingThread); }
    };

    /** The turn to take the folder or write the lock, for as long as it lives:
        a thread's, not a lock held across the disk, so that a fork never waits
        for it. Nests on one thread. */
    class Turn;

    /** A copy of what is held; error: the system's, where no descriptor of
        the folder could be had for it (0 otherwise). */
    Held copyHeld (int& error) const;

    /** What lookAtThePath gives where the folder held is not the one at the path. */
    static constexpr int notHeld = -1;

    /** 0 while the folder held is the one at the path, its lock the file at
        the lock's name there, and the folder the user's; notHeld where it is
        not (or nothing is held); else the system's error that kept the look
        from telling. Looks at the disk. */
    int lookAtThePath (const Held& held) const;

    /** The folder's lock taken as a first start takes it: the message thread's. */
    juce::Result takeTheFolderAgain (cvb::OpenFolder& folder);
    void takeOver (int fd, const struct stat& lockInfo, cvb::OpenFolder folder);
    juce::Result lostResult (int other) const;

    const juce::File settingsFolder;
    const juce::String lockName;
    mutable cvb::ForkSafe<Shared> shared;

    // Changed only in a turn (Turn), whichever thread takes the folder; the
    // lock's descriptor and file also under the shared lock, for whoever
    // reads them outside a turn.
    int lockFd;
    juce::File lockFile;
    std::vector<int> sameFileFds;
    juce::String state, lastStateWriteFailure;

    JUCE_DECLARE_NON_COPYABLE (SettingsFolderKeeper)
};

} // namespace cmn
