#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

namespace cmn
{

/**
    Lets one copy of the program run at a time, and hands a later start to it.

    JUCE's own one-instance handling takes a lock and, when another copy holds
    it, broadcasts the command line and ends the new start; on Linux that
    broadcast does nothing, so a second start ended at once with status 0,
    without a window and without a word, even while the first copy was only
    quitting. Here:

    - The first copy holds the lock JUCE's application takes (an InterProcessLock
      named juceAppLock_<name>, a file in /var/tmp), so a copy of an older build
      and this one still exclude each other, and listens on a local socket beside
      it (socketFile()).
    - A later start that finds the lock held connects there. A running copy
      brings its window forward and answers; the new start then ends.
    - A copy that is quitting has closed its socket, or closes the connection
      unanswered once it knows it quits: the new start waits for the lock and
      runs when the old copy has let it go, at the end of its shutdown.
    - A copy that neither answers nor lets the lock go within the wait limit
      (a hung one) ends the wait: the new start must say so.
    - The socket lies in a folder every user may write to: a peer that runs as
      another user is not heard, at either end.

    Message thread.
*/
class SingleInstance final : private juce::AsyncUpdater
{
public:
    enum class Outcome
    {
        first,      ///< this copy holds the lock: it runs
        handedOver, ///< the running copy brought its window forward: this start ends
        stuck       ///< another copy holds the lock and did not answer in time
    };

    /** How long a start waits for a copy that is quitting, or that is still
        starting and does not answer yet, ms. */
    static constexpr int waitLimitMs = 30000;

    explicit SingleInstance (const juce::String& applicationName);
    ~SingleInstance() override;

    /** Takes the lock, hands the start to the copy that holds it, or waits for
        that copy to quit, for up to limitMs. Blocks; onWaiting is called once
        when the other copy turns out not to answer (it may be quitting). */
    Outcome claim (int limitMs = waitLimitMs, const std::function<void()>& onWaiting = {});

    /** After claim() gave first: answers later starts, calling onAnotherStart on
        the message thread before the answer. No answer is given once the
        program has been asked to quit. */
    void listen (std::function<void()> onAnotherStart);

    /** Closes the socket and every connection not yet answered: later starts
        wait for the lock. For the start of the program's shutdown. */
    void stopListening();

    /** The lock file and, beside it, the socket a running copy listens on. */
    juce::File lockFile() const;
    juce::File socketFile() const;

private:
    void acceptWaiting();
    void handleAsyncUpdate() override;

    const juce::String lockName;
    juce::InterProcessLock lock;
    int listener = -1;
    std::vector<int> unanswered;
    std::function<void()> onAnotherStart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingleInstance)
};

} // namespace cmn
