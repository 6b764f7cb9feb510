#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace cmn
{

/**
    GET requests over libcurl that another thread can end at any moment.

    JUCE's WebInputStream waits in select() for as long as libcurl's next
    timer, which while a connection is made is the rest of the connection
    timeout, and its cancel() does not wake that wait: a thread stopped during a
    connection that is never answered stays until the timeout. Here the wait is
    curl_multi_poll, which cancel() wakes through curl_multi_wakeup, and a name
    lookup in flight is left to finish on its own (CURLOPT_QUICK_EXIT) rather
    than waited for. So get() returns within milliseconds of cancel(), whatever
    the network does.

    One get() at a time, on any one thread; cancel() from any thread.
*/
class CancellableWebRequest
{
public:
    struct Options
    {
        /** Longest time to connect, TLS included; a reply that then stalls below
            100 bytes a second for as long (in whole seconds) ends too, as with
            JUCE's streams. */
        int connectionTimeoutMs = 10000;
        int maxRedirects = 0;
        /** Longest body kept; a longer one ends the request early. With 0 it
            ends at the first byte of the body, as soon as the reply's status is
            known. */
        size_t maxBodyBytes = 0;
        /** When not 0, the body of a reply with any other status is not read:
            the request ends at its first byte. */
        int wantedStatus = 0;
    };

    struct Reply
    {
        /** Of the last reply heard (after redirects); 0 when no reply came. */
        int statusCode = 0;
        juce::MemoryBlock body;
        /** True when the whole body arrived and fitted in maxBodyBytes. */
        bool complete = false;
    };

    CancellableWebRequest();
    ~CancellableWebRequest();

    /** Requests an "https://" address (redirects may lead to "http://" too) and
        waits for the reply. Returns an empty reply at once after cancel(). */
    Reply get (const juce::String& address, const Options& options);

    /** Ends a get() in flight within milliseconds, and every later one at once.
        Any thread. */
    void cancel();

    bool isCancelled() const noexcept { return cancelled.load(); }

private:
    struct Transfer;

    void* multi = nullptr; // CURLM, made once, so that cancel() can always wake it
    std::atomic<bool> cancelled { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CancellableWebRequest)
};

} // namespace cmn
