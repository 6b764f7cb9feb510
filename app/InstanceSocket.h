#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

#include <sys/stat.h>

namespace cmn
{

/**
    Where the running copy listens for later starts (SingleInstance), and how a
    later start reaches it.

    The socket lies in a folder only the user may use: the login's
    $XDG_RUNTIME_DIR when it is one, else /tmp/<name>-<uid>, made with mode 0700
    and checked (a folder, not a link, the user's, nobody else's) before each
    use. It is named after the lock file that the copy holds, so that copies
    that guard other folders never meet, and a later start can find it from the
    lock file alone. Only a peer that runs as the same user is heard, at either
    end. A copy answers a start once its window came forward; a copy that quits
    answers nobody.

    Message thread.
*/
class InstanceSocket final : private juce::AsyncUpdater,
                             private juce::Timer
{
public:
    /** A later start's connection to the running copy's socket. */
    class Connection
    {
    public:
        enum class Heard
        {
            nothing, ///< no answer yet
            shown,   ///< the running copy brought its window forward
            refused  ///< closed unanswered: the copy quits
        };

        Connection() = default;
        ~Connection() { close(); }

        bool isOpen() const noexcept { return fd >= 0; }

        /** 0 once connected to a copy of this user's; otherwise the system's
            error, or -1 when something else listens there. Never waits for a
            copy whose queue is full. */
        int open (const juce::String& socketPath);

        /** What the copy said within timeoutMs; closes the connection once it said anything. */
        Heard hear (int timeoutMs);

        void close();

    private:
        int fd = -1;

        JUCE_DECLARE_NON_COPYABLE (Connection)
    };

    InstanceSocket() = default;
    ~InstanceSocket() override;

    /** Where this user's copies listen, and keep the lock of a folder that
        cannot hold its own: $XDG_RUNTIME_DIR when it names a folder of the
        user's own that nobody else may use, else /tmp/<applicationName>-<uid>,
        which is made with mode 0700 and checked before use. */
    static juce::File runtimeFolderFor (const juce::String& applicationName);

    /** Makes the runtime folder when it is the one in /tmp, and checks it:
        empty when it may be used, else why not. */
    static juce::String prepareRuntimeFolder (const juce::String& applicationName, const juce::File& folder);

    /** Where a copy listens, in the order it tries: the login's folder, when it
        is one nobody else may use (else why not is added to whyNot), then the
        one in /tmp, which prepareRuntimeFolder must check before it is used. */
    static juce::Array<juce::File> listeningFolders (const juce::String& applicationName, juce::StringArray* whyNot);

    /** The name of the socket of a copy that holds the lock file described, in
        each folder where it may listen. */
    static juce::String socketNameFor (const juce::String& applicationName, const struct stat& lockInfo);

    /** Listens beside the lock file described, in the first folder that serves,
        calling onAnotherStart on the message thread before each answer; no
        answer is given once the program has been asked to quit. Ok with the
        socket's path, or failed with why no folder served. */
    juce::Result listen (const juce::String& applicationName, const struct stat& lockInfo, std::function<void()> onAnotherStart);

    /** Closes the socket, removing its file, and every connection not yet answered. */
    void close();

    /** Where this copy listens; empty while it does not. */
    const juce::File& getFile() const noexcept { return socket; }

private:
    void acceptWaiting();
    void handleAsyncUpdate() override;
    void timerCallback() override;

    juce::File socket;
    int listener = -1;
    std::vector<int> unanswered;
    std::function<void()> onAnotherStart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceSocket)
};

} // namespace cmn
