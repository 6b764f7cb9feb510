#pragma once

#include "app/InstanceSocket.h"
#include "app/SettingsFolderKeeper.h"
#include "processor/OpenFolder.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace cmn
{

/**
    Lets one copy of the program at a time use a settings folder, and hands a
    later start to it.

    The lock lies in the folder it guards (lockFile()), so every start that
    would use that folder meets it, whatever its environment. JUCE's own
    one-instance handling cannot serve: its lock lies in /var/tmp, which every
    user shares, and a lock file it cannot open counts there as one it holds.

    - The first copy holds the lock, a write lock on the lock file, which the
      system lets go when the process ends, however it ends. The guarded
      folder is held open from then on (a guarded folder that is a link, to
      keep the configuration elsewhere, is followed), and the lock file is
      opened in it, never through a symbolic link, and made private when
      others may write it.
    - The running copy listens on a socket in a folder only the user may use
      (the login's $XDG_RUNTIME_DIR, else /tmp/<name>-<uid>), and writes into
      the lock file which process it is and where it listens, or why it could
      not. A later start reads that, so it finds the copy from any runtime
      folder of its own.
    - A later start that finds the lock held connects there. A running copy
      brings its window forward and answers; the new start then ends. A copy
      that could not listen is told at once (Outcome::unreachable). The text is
      believed only while the system names its writer as the lock's holder; a
      copy that could not write it (a full disk) is looked for where its socket
      is named after the lock file.
    - A copy that is quitting has closed its socket and says so in the lock
      file, or closes the connection unanswered once it knows it quits: the new
      start waits for the lock and runs when the old copy has let it go.
    - A copy that neither answers nor lets the lock go within the wait limit
      (a hung one) ends the wait: the new start must say so.
    - A lock that cannot be opened or locked, for any reason but another copy
      holding it, is never taken for either outcome: the claim fails and says
      why (getFailure()).
    - A guarded folder that cannot be written, and holds no lock file yet (a
      read-only folder before any run), cannot hold one, and a folder that is
      not the user's own (another user's, or one that others may write) holds
      nothing of this copy's: the lock then lies in the runtime folder instead,
      named after the guarded folder. Nothing is saved in such a folder, so
      copies that do not meet there lose nothing.
    - Only a peer that runs as the same user is heard, at either end.
    - Once it keeps the settings folder (keepSettingsFolder), a
      SettingsFolderKeeper lets this copy write there only through the folder
      it holds, while that is the folder at the path, is the user's own and
      holds this copy's lock; otherwise it takes the folder's lock again and
      moves where this copy listens into it, and where another copy has taken
      it, this copy writes nothing there any more. The lock is then held until
      the process ends, so that nothing is written after it is let go.

    Message thread.
*/
class SingleInstance final
{
public:
    enum class Outcome
    {
        first,       ///< this copy holds the lock: it runs
        handedOver,  ///< the running copy brought its window forward: this start ends
        stuck,       ///< another copy holds the lock and did not answer in time
        unreachable, ///< another copy holds the lock and could not listen: getFailure() says why
        failed,      ///< the lock could not be opened or taken: getFailure() says why
        interrupted, ///< the wait for another copy was ended from outside: this start ends
        cancelled    ///< ended from outside before it found the lock held: this start ends, having waited for nothing
    };

    /** Why a start waits for the copy that holds the lock. */
    enum class Waiting
    {
        quitting,    ///< the copy said it quits: the start runs once it has ended
        notAnswering ///< the copy has not answered for a while: it may be busy, still starting, or hung
    };

    /** How long a start waits for a copy that is quitting, or that is still
        starting and does not answer yet, ms. */
    static constexpr int waitLimitMs = 30000;

    /** How long a copy may take to answer before the start says that it waits, ms. */
    static constexpr int noAnswerNoticeMs = 2000;

    /** Opens nothing yet.
        @param applicationName  names the lock, the socket and the fallback folder
        @param guardedFolder    the folder that one copy at a time may use */
    SingleInstance (const juce::String& applicationName, const juce::File& guardedFolder);
    ~SingleInstance();

    /** See InstanceSocket::runtimeFolderFor. */
    static juce::File runtimeFolderFor (const juce::String& applicationName);

    /** Takes the lock, hands the start to the copy that holds it, or waits for
        that copy to quit, for up to limitMs. Blocks; onWaiting is called at
        most once for each reason to wait. The claim ends at once, with nothing
        taken or written, when interruptFd (a descriptor that a signal makes
        readable, such as QuitSignals::getPendingFd()) becomes readable:
        cancelled before the lock was found held (before anything is made when
        it is readable from the start), interrupted after. It is not read from. */
    Outcome claim (int limitMs = waitLimitMs, const std::function<void (Waiting)>& onWaiting = {}, int interruptFd = -1);

    /** Why the last claim() failed, or why the copy that holds the lock cannot
        be reached: what could not be used, and why. */
    const juce::String& getFailure() const noexcept { return failure; }

    /** The process that held the lock when the last claim() ended, as the
        system tells it; 0 when unknown or when this copy holds it. */
    int getHolder() const noexcept { return holder; }

    /** After claim() gave first: answers later starts, calling onAnotherStart on
        the message thread before the answer. No answer is given once the
        program has been asked to quit. Fails, saying why, when no socket can be
        made: later starts are then told that this copy cannot be reached. */
    juce::Result listen (std::function<void()> onAnotherStart);

    /** Closes the socket and every connection not yet answered, and marks the
        lock file as quitting: later starts wait for the lock. For the start of
        the program's shutdown. */
    void stopListening();

    /** The lock file: in the guarded folder, or in the runtime folder when the
        guarded one could not hold it (known after claim()). */
    juce::File lockFile() const;

    /** Where this copy listens; empty while it does not. */
    const juce::File& socketFile() const noexcept { return socket.getFile(); }

    /** After claim() gave first: from now on the settings folder is written only
        under this copy's lock, through the folder it holds (SettingsFolderGuard),
        by a SettingsFolderKeeper that takes over the lock. untilProcessEnds: the
        keeper lives to the end of the process and never lets the lock go, so
        that writes stay guarded after this object is gone (the application's
        static objects may still save); otherwise both end with this object. */
    void keepSettingsFolder (bool untilProcessEnds = true);

    /** True once another copy took the settings folder's lock from this one. */
    bool hasLostSettingsFolder() const noexcept;

    /** Told what the user must know of this copy's lock while it runs, as the
        user reads it: that its state could not be written into the lock file,
        or that it could not listen beside a lock it took again. */
    std::function<void (const juce::String&)> onProblem;

    /** Told once, with the other copy's process (0 when unknown), when another
        copy has taken the settings folder's lock: nothing is written there by
        this copy any more. */
    std::function<void (int otherProcess)> onLostSettingsFolder;

private:
    bool openLock();
    juce::String lockName() const;
    juce::File folderLockFile() const;
    void closeLock();
    void publish (const juce::String& state);

    const juce::String applicationName;
    const juce::File guardedFolder;

    // The claim's lock, until the keeper takes it over.
    cvb::OpenFolder lockFolder;
    bool lockInSettingsFolder = false;
    juce::File lock;
    int lockFd = -1;
    bool holding = false;
    juce::String publishedState, lastStateWriteFailure;

    int holder = 0;
    juce::String failure;
    InstanceSocket socket;
    std::function<void()> onAnotherStart;
    bool quitting = false;
    SettingsFolderKeeper* keeper = nullptr;
    std::unique_ptr<SettingsFolderKeeper> ownKeeper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingleInstance)
};

} // namespace cmn
