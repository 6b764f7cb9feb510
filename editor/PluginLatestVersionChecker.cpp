/*
 * Runs an update check in two stages: a worker thread does the network part, then a timer
 * evaluates the result on the message thread. The thread optionally probes for a connection,
 * fetches the document into reply and sets the outcome flags; the timer callback turns reply into
 * version, address and notes, then tells the listeners. Starting is refused while either stage is
 * active, which keeps one check from overwriting another's fields. The text helpers decide which
 * versions and addresses from the document are accepted. The probe list and its timeout are shared
 * by all checkers and guarded by a lock.
 */
#include "editor/PluginLatestVersionChecker.h"

#include "look/ExternalOpener.h"
#include "processor/JsonText.h"

#include <cstdlib>

namespace cmn
{
namespace
{
// Guards both probes and probeTimeout, which the setter may change while a checker thread reads
// them.
juce::CriticalSection probesLock;
int probeTimeout = PluginLatestVersionChecker::probeTimeoutMs;
juce::StringArray probes { "https://www.wikipedia.org/", "https://www.debian.org/", "https://www.kernel.org/",
                           "https://www.mozilla.org/" };

/** Redirects a probe follows, as JUCE's own input streams do. */
constexpr int probeRedirects = 5;

// Upper case is refused here, so httpsHost lowers the host first. Letters outside ASCII are
// refused too.
bool isHostCharacter (juce::juce_wchar c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}
} // namespace

//==============================================================================
VersionNumber VersionNumber::fromText (const juce::String& text)
{
    juce::StringArray pieces;
    pieces.addTokens (text, ",.", {});
    pieces.trim();
    pieces.removeEmptyStrings();

    VersionNumber v (0, 0, 0);
    if (pieces.size() > 0) v.major = std::atoi (pieces[0].toRawUTF8());
    if (pieces.size() > 1) v.minor = std::atoi (pieces[1].toRawUTF8());
    if (pieces.size() > 2) v.patch = std::atoi (pieces[2].toRawUTF8());
    return v;
}

//==============================================================================
PluginLatestVersionChecker::PluginLatestVersionChecker (const juce::String& documentUrl, const juce::String& currentVersionText)
    : juce::Thread ("VersionCheker"), url (documentUrl), currentVersion (VersionNumber::fromText (currentVersionText))
{
}

// The exit signal comes before the cancelling, so that run, once its request returns, sees the
// signal and leaves without starting the timer. The timer is stopped after the thread, because
// until the thread has ended it could still start it.
PluginLatestVersionChecker::~PluginLatestVersionChecker()
{
    // The request ends within milliseconds of its cancelling, whatever it waits
    // for, so the thread stops at once.
    signalThreadShouldExit();
    request.cancel();
    stopThread (20000);
    listeners.clear();
    stopTimer();
}

void PluginLatestVersionChecker::addListener (Listener* listener)
{
    listeners.addIfNotAlreadyThere (listener);
}

void PluginLatestVersionChecker::removeListener (Listener* listener)
{
    listeners.removeAllInstancesOf (listener);
}

bool PluginLatestVersionChecker::isBusy() const
{
    // run starts the timer while its thread is still running, so there is no gap between the two
    // stages in which a second check could slip in.
    return isThreadRunning() || isTimerRunning();
}

bool PluginLatestVersionChecker::startCheck()
{
    if (isBusy())
        return false;
    // Set before the thread starts, since run reads it first thing to choose between probing and
    // fetching.
    probeFirst = false;
    return startThread();
}

bool PluginLatestVersionChecker::startProbeAndCheck()
{
    if (isBusy())
        return false;
    probeFirst = true;
    return startThread();
}

//==============================================================================
bool PluginLatestVersionChecker::fetch()
{
    // Cleared before the address is tested, so a refused address or a failed request cannot leave
    // the previous check's document behind. A status of 0 means that no reply came.
    reply = juce::var();
    statusCode = 0;

    if (httpsHost (url).isEmpty())
        return false;

    CancellableWebRequest::Options options;
    options.connectionTimeoutMs = connectionTimeoutMs;
    options.maxBodyBytes = (size_t) maxReplyBytes;
    options.wantedStatus = 200;

    // A body over the limit ends the request, incomplete.
    const auto answer = request.get (url, options);
    // Kept even when the fetch fails, so getStatusCode can report a 404, for instance.
    statusCode = answer.statusCode;
    if (threadShouldExit() || statusCode != 200 || ! answer.complete)
        return false;

    reply = readReply (answer.body.getData(), answer.body.getSize());
    return reply.getDynamicObject() != nullptr;
}

juce::var PluginLatestVersionChecker::readReply (const void* body, size_t numBytes)
{
    // The request already has this limit, but readReply is public and can be given a body from
    // elsewhere. Exactly 65536 bytes still pass.
    if (numBytes > (size_t) maxReplyBytes)
        return {};

    auto document = cvb::JsonText::parse (body, numBytes, maxJsonDepth);
    // Valid JSON without an object at the top, such as "[1]", becomes void as well, so callers
    // need a single test.
    return document.getDynamicObject() != nullptr ? document : juce::var();
}

void PluginLatestVersionChecker::run()
{
    // Every check starts out as failed and unfinished; success has to be proved. The path without
    // internet relies on this and leaves checkFailed true. An exit request ends the run without a
    // timer, so the listeners are not told.
    finished = false;
    unreachable = false;
    newVersionAvailable = false;
    checkFailed = true;

    if (probeFirst && ! isInternetReachable())
    {
        if (threadShouldExit())
            return;
        // Nothing to wait for: the user hears at once that there is no connection.
        unreachable = true;
        // finished stays false here, which keeps timerCallback from reading a reply left over from
        // an earlier check.
        startTimer (1);
        return;
    }

    const auto gotDocument = fetch();

    if (threadShouldExit())
        return;

    checkFailed = ! gotDocument;
    finished = true;

    if (! threadShouldExit())
        startTimer (handOverDelayMs);
}

void PluginLatestVersionChecker::timerCallback()
{
    // A JUCE timer repeats until stopped, so this makes the hand-over happen once per check.
    stopTimer();

    if (finished && ! checkFailed && statusCode == 200)
        readDocument (reply);

    // The list is copied and emptied before the calls. A listener that registers again from its
    // callback therefore stays in the list for the next check and is not told twice now.
    const auto toTell = listeners;
    listeners.clear();
    for (auto* l : toTell)
        l->versionCheckFinished (*this);
}

void PluginLatestVersionChecker::readDocument (const juce::var& document)
{
    newVersionAvailable = false;
    checkFailed = document.getDynamicObject() == nullptr;
    if (checkFailed)
        return;

    // A missing entry reads as void and its members as empty text. The function then returns with
    // both flags false: no newer version for this system, but not a failed check.
    const auto entry = document[juce::Identifier (operatingSystemKey())];
    const auto version = entry["version"].toString();
    const auto link = entry["url"].toString();

    // Parsed into a local, so latestVersion keeps its value if the address is refused below.
    VersionNumber parsed;
    if (version.isEmpty() || link.isEmpty() || ! parseVersion (version, parsed))
        return;

    // The address comes from the network: one that is not ours spoils the whole
    // reply, its version included, rather than reaching the browser.
    if (! isAllowedDownloadUrl (link, url))
    {
        checkFailed = true;
        return;
    }

    latestVersion = parsed;
    // The numbers are compared in order, major first, so 1.10.0 exceeds 1.9.5. An equal version is
    // not newer. The address, notes and size are written only in this branch and belong together
    // with newVersionAvailable.
    if (latestVersion > currentVersion)
    {
        newVersionAvailable = true;
        downloadUrl = link;
        releaseNotes = entry["notes"].toString();
        // Unlike atoll, strtoll is defined for more digits than fit: they give the largest value.
        downloadSize = (juce::int64) std::strtoll (entry["size"].toString().toRawUTF8(), nullptr, 10);
    }
}

//==============================================================================
bool PluginLatestVersionChecker::parseVersion (const juce::String& text, VersionNumber& target)
{
    // Split at every dot; empty parts (from "1..2" or "1.0.") count.
    juce::StringArray parts;
    // For "1.2" the first dot is at 1, giving "1"; the next search starts at 2, finds none and
    // adds "2". That makes two parts, so the text is refused. The target is not touched before the
    // count is known.
    for (int start = 0;;)
    {
        const auto dot = text.indexOfChar (start, '.');
        parts.add (text.substring (start, dot < 0 ? text.length() : dot));
        if (dot < 0)
            break;
        start = dot + 1;
    }

    if (parts.size() != 3)
        return false;

    target.major = std::atoi (parts[0].toRawUTF8());
    target.minor = std::atoi (parts[1].toRawUTF8());
    target.patch = std::atoi (parts[2].toRawUTF8());
    return true;
}

juce::String PluginLatestVersionChecker::httpsHost (const juce::String& address)
{
    if (! address.startsWithIgnoreCase ("https://") || ExternalOpener::hasWhitespaceOrControl (address))
        return {};

    const auto rest = address.substring (8);
    auto end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);

    // These characters can make two URL parsers disagree about where the host begins, so an
    // authority containing one is refused outright.
    if (authority.containsChar ('@') || authority.containsChar ('\\') || authority.containsChar ('%'))
        return {};

    auto host = authority;
    if (const auto colon = authority.indexOfChar (':'); colon >= 0)
    {
        const auto port = authority.substring (colon + 1);
        if (port.isEmpty() || port.length() > 5 || ! port.containsOnly ("0123456789"))
            return {};
        host = authority.substring (0, colon);
    }

    host = host.toLowerCase();
    if (host.isEmpty() || host.startsWithChar ('.') || host.endsWithChar ('.') || host.startsWithChar ('-')
        || host.contains (".."))
        return {};

    for (auto c : host)
        if (! isHostCharacter (c))
            return {};

    return host;
}

bool PluginLatestVersionChecker::isAllowedDownloadUrl (const juce::String& candidate, const juce::String& documentUrl)
{
    // httpsHost looks for backslashes in the authority alone; here one anywhere in the address
    // refuses it.
    if (candidate.startsWithChar ('-') || candidate.contains ("\\"))
        return false;

    const auto host = httpsHost (candidate);
    auto domain = httpsHost (documentUrl);
    if (host.isEmpty() || domain.isEmpty())
        return false;

    if (domain.startsWith ("www."))
        domain = domain.substring (4);

    return host == domain || host.endsWith ("." + domain);
}

juce::String PluginLatestVersionChecker::operatingSystemKey()
{
    // JUCE's values for single releases include the bit of their system family, so masking
    // recognises any release of it.
    const auto os = juce::SystemStats::getOperatingSystemType();
    if ((os & juce::SystemStats::MacOSX) != 0)
        return "OSX";
    if ((os & juce::SystemStats::Windows) != 0)
        return "Windows";
    if ((os & juce::SystemStats::Linux) != 0)
        return "Linux";
    return juce::SystemStats::getOperatingSystemName();
}

//==============================================================================
juce::StringArray PluginLatestVersionChecker::getReachabilityProbes()
{
    // Returns a copy, so the lock is not held while the probes run.
    const juce::ScopedLock sl (probesLock);
    return probes;
}

void PluginLatestVersionChecker::setReachabilityProbes (const juce::StringArray& addresses, int timeoutMs)
{
    const juce::ScopedLock sl (probesLock);
    probes = addresses;
    probeTimeout = timeoutMs;
}

bool PluginLatestVersionChecker::isInternetReachable()
{
    CancellableWebRequest::Options options;
    // Read once under the lock, so all probes of a run use the same timeout. With the four default
    // addresses, the connection timeouts can add up to 4 x 2000 = 8000 ms.
    options.connectionTimeoutMs = [] { const juce::ScopedLock sl (probesLock); return probeTimeout; }();
    options.maxRedirects = probeRedirects;

    for (const auto& address : getReachabilityProbes())
    {
        if (threadShouldExit())
            return false;

        // Any reply will do: the request ends as soon as its status is known.
        if (request.get (address, options).statusCode != 0)
            return true;
    }
    return false;
}

} // namespace cmn
