#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace cmn
{

/**
    Lets one copy of the program run at a time for each user, and hands a later
    start to it.

    JUCE's own one-instance handling cannot serve: its lock lies in /var/tmp,
    which every user shares, and a lock file it cannot open (another user's, or
    a folder) counts there as one it holds, so after another user's run every
    start came out first. Here:

    - The lock and the socket lie in a folder only the user may write to
      (folderFor()). Neither is opened through a symbolic link.
    - The first copy holds the lock (a write lock on the lock file, which the
      system lets go when the process ends, however it ends) and listens on the
      socket beside it.
    - A later start that finds the lock held connects there. A running copy
      brings its window forward and answers; the new start then ends.
    - A copy that is quitting has closed its socket, or closes the connection
      unanswered once it knows it quits: the new start waits for the lock and
      runs when the old copy has let it go, at the end of its shutdown.
    - A copy that neither answers nor lets the lock go within the wait limit
      (a hung one) ends the wait: the new start must say so.
    - A lock that cannot be opened or locked, for any reason but another copy
      holding it, is never taken for either outcome: the claim fails and says
      why (getFailure()).
    - Only a peer that runs as the same user is heard, at either end, should
      the folder ever be opened to others.

    Message thread.
*/
class SingleInstance final : private juce::AsyncUpdater
{
public:
    enum class Outcome
    {
        first,      ///< this copy holds the lock: it runs
        handedOver, ///< the running copy brought its window forward: this start ends
        stuck,      ///< another copy holds the lock and did not answer in time
        failed      ///< the lock could not be opened or taken: getFailure() says why
    };

    /** How long a start waits for a copy that is quitting, or that is still
        starting and does not answer yet, ms. */
    static constexpr int waitLimitMs = 30000;

    /** Chooses the folder; makes and opens nothing yet. */
    explicit SingleInstance (const juce::String& applicationName);
    ~SingleInstance() override;

    /** Where a user's lock and socket lie: $XDG_RUNTIME_DIR when it names a
        folder of the user's own that nobody else may use, else
        /tmp/<applicationName>-<uid>, which claim() makes with mode 0700 and
        checks (a folder, not a link, the user's, nobody else's) before use. */
    static juce::File folderFor (const juce::String& applicationName);

    /** Takes the lock, hands the start to the copy that holds it, or waits for
        that copy to quit, for up to limitMs. Blocks; onWaiting is called once
        when the other copy turns out not to answer (it may be quitting). */
    Outcome claim (int limitMs = waitLimitMs, const std::function<void()>& onWaiting = {});

    /** Why the last claim() failed: what could not be used, and why. */
    const juce::String& getFailure() const noexcept { return failure; }

    /** After claim() gave first: answers later starts, calling onAnotherStart on
        the message thread before the answer. No answer is given once the
        program has been asked to quit. Fails, saying why, when the socket cannot
        be made: later starts then wait for this copy to quit. */
    juce::Result listen (std::function<void()> onAnotherStart);

    /** Closes the socket and every connection not yet answered: later starts
        wait for the lock. For the start of the program's shutdown. */
    void stopListening();

    /** The lock file and, beside it, the socket a running copy listens on. */
    juce::File lockFile() const;
    juce::File socketFile() const;

private:
    bool openLock();
    void closeLock();
    void acceptWaiting();
    void handleAsyncUpdate() override;

    const juce::String applicationName;
    const juce::File folder;
    int lockFd = -1;
    juce::String failure;
    int listener = -1;
    std::vector<int> unanswered;
    std::function<void()> onAnotherStart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingleInstance)
};

} // namespace cmn
