#pragma once

#include "editor/CancellableWebRequest.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace cmn
{

/** A three-number version; the default is 0.0.0. */
struct VersionNumber
{
    VersionNumber() = default;
    VersionNumber (int ma, int mi, int pa) : major (ma), minor (mi), patch (pa) {}

    int major = 0, minor = 0, patch = 0;

    /** Reads a version text: pieces split at "," and ".", trimmed, empty ones
        dropped; missing numbers are 0. */
    static VersionNumber fromText (const juce::String& text);

    auto operator<=> (const VersionNumber&) const = default;
};

/**
    Asks the maker's web endpoint whether a newer version of the program exists.

    One check fetches the update document (JSON) over HTTPS on the checker's own
    thread ("VersionCheker"): no redirect is followed, only a 200 reply is read,
    and its body is read in chunks up to maxReplyBytes. A timer hands the outcome
    to the listeners on the message thread 1000 ms after the fetch ended; each
    listener is told once and then removed.

    A check that could not read a JSON object (no connection, a status other than
    200, a TLS failure, an over-long body, bytes that are not UTF-8, nesting
    beyond maxJsonDepth, other text) reports failed() rather than "no newer
    version". So does a document whose download address does not pass
    isAllowedDownloadUrl; such a document changes no result.

    A check started with startProbeAndCheck first tries the reachability probes on
    the same thread, so that a slow network never holds the message thread; when
    none answers, no request goes to the document's address and the listeners are
    told at once, with isInternetUnreachable() true.

    Destroying the checker cancels a probe or fetch in flight before it stops the
    thread, so it returns at once, whatever the network does: while a connection
    is never answered, a server is silent or trickles its reply, or a name
    lookup hangs. Quitting the program never waits for the network.
*/
class PluginLatestVersionChecker : private juce::Thread,
                                   private juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Message thread, once per check and listener. */
        virtual void versionCheckFinished (PluginLatestVersionChecker& checker) = 0;
    };

    /** Longest update document read; a longer body fails the check. */
    static constexpr int maxReplyBytes = 64 * 1024;

    /** Deepest nesting of the update document read; real documents are two
        levels deep. */
    static constexpr int maxJsonDepth = 32;

    static constexpr int connectionTimeoutMs = 10000;
    static constexpr int handOverDelayMs = 1000;

    /** The document's address; anything but an "https://" address is refused
        (every check then fails without a request). currentVersion: the
        program's own version text, which a newer version must exceed. */
    PluginLatestVersionChecker (const juce::String& documentUrl, const juce::String& currentVersion);
    ~PluginLatestVersionChecker() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Starts one check unless one is in flight (probing, fetching or waiting for
        the hand-over); false when it did not start. Message thread. */
    bool startCheck();

    /** As startCheck, but the check first finds out whether the internet can be
        reached (isInternetReachable's probes, on the checker's thread). */
    bool startProbeAndCheck();

    /** True while a probe or fetch runs or its hand-over is pending. */
    bool isBusy() const;

    //==============================================================================
    // Results, read by listeners during versionCheckFinished.
    bool isFinished() const noexcept { return finished; }
    /** True when the check's probes found no internet; it then fetched nothing. */
    bool isInternetUnreachable() const noexcept { return unreachable; }
    bool failed() const noexcept { return checkFailed; }
    bool isNewVersionAvailable() const noexcept { return newVersionAvailable; }
    const juce::String& getDownloadUrl() const noexcept { return downloadUrl; }
    const juce::String& getReleaseNotes() const noexcept { return releaseNotes; }
    juce::int64 getDownloadSize() const noexcept { return downloadSize; }
    VersionNumber getLatestVersion() const noexcept { return latestVersion; }
    int getStatusCode() const noexcept { return statusCode; }
    const juce::String& getDocumentUrl() const noexcept { return url; }

    //==============================================================================
    /** The fetch's reading of a 200 reply's body: the update document when the
        body is at most maxReplyBytes of JSON text (cvb::JsonText, maxJsonDepth
        levels at most) with an object at the top; void otherwise. Any thread. */
    static juce::var readReply (const void* body, size_t numBytes);

    /** The hand-over's reading of a document (message thread): the entry for this
        system gives the latest version and, when that is newer than the
        program's own, the download address, notes and size. A document that is
        not an object, or whose entry names an address that isAllowedDownloadUrl
        refuses, fails the check and changes none of these. */
    void readDocument (const juce::var& document);

    /** Reads "a.b.c": exactly three parts split at "." (empty parts count and
        read as 0); the target is unchanged on failure. */
    static bool parseVersion (const juce::String& text, VersionNumber& target);

    /** True for a download address the program may open: "https://", no user
        name or password, no whitespace or control characters, no leading "-",
        and a host that is the document host's domain or a sub-domain of it (the
        domain being that host without a leading "www."). */
    static bool isAllowedDownloadUrl (const juce::String& candidate, const juce::String& documentUrl);

    /** The host of an "https://" address in lower case; empty when the address
        is not https or its authority is unusable (user info, bad characters). */
    static juce::String httpsHost (const juce::String& address);

    /** The member of the update document read on this system ("Linux" here). */
    static juce::String operatingSystemKey();

    //==============================================================================
    /** Connection timeout of each probe. */
    static constexpr int probeTimeoutMs = 2000;

    /** Addresses whose answer shows that the internet is reachable, tried in
        order (each with its connection timeout, probeTimeoutMs unless set) before a
        check that startProbeAndCheck started. Tests replace them, as the test
        machines have no network, and stretch the timeout where they run slowly. */
    static juce::StringArray getReachabilityProbes();
    static void setReachabilityProbes (const juce::StringArray& addresses, int timeoutMs = probeTimeoutMs);


private:
    void run() override;
    void timerCallback() override;

    /** True as soon as one probe opens; false when none does or the thread is
        asked to exit. Checker thread. */
    bool isInternetReachable();

    /** Fetches the document; true with a JSON object in reply. */
    bool fetch();

    const juce::String url;
    const VersionNumber currentVersion;
    int statusCode = -1;
    juce::var reply;
    bool probeFirst = false;
    bool finished = false;
    bool unreachable = false;
    bool checkFailed = false;
    bool newVersionAvailable = false;
    juce::String downloadUrl;
    juce::String releaseNotes;
    juce::int64 downloadSize = 0;
    VersionNumber latestVersion;
    juce::Array<Listener*> listeners;

    // The probes and the fetch, one after another on the checker's thread.
    CancellableWebRequest request;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLatestVersionChecker)
};

} // namespace cmn
