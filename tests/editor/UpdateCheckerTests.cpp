#include "EditorTestHelpers.h"
#include "UpdateTestHelpers.h"

#include "editor/PluginLatestVersionChecker.h"
#include "editor/PluginLatestVersionUserDialog.h"
#include "editor/UpdateTexts.h"
#include "effects/product/AppAdapterImpl.h"
#include "look/ExternalOpener.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

using cmn::PluginLatestVersionChecker;
using cmn::VersionNumber;
using namespace editortest;
using namespace updatetest;

TEST (UpdateChecker, ParsesThreePartVersionsOnly)
{
    struct Case { const char* text; bool parses; VersionNumber expected; };
    const Case cases[] = {
        { "1.0.1", true, { 1, 0, 1 } },     { "2.0.0", true, { 2, 0, 0 } },  { "1.0.", true, { 1, 0, 0 } },
        { "2..", true, { 2, 0, 0 } },       { "1.1", false, { 9, 9, 9 } },   { "1.0.1.5", false, { 9, 9, 9 } },
        { "", false, { 9, 9, 9 } },         { "a.b.c", true, { 0, 0, 0 } },  { "10.20.30x", true, { 10, 20, 30 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        VersionNumber v (9, 9, 9);
        EXPECT_EQ (PluginLatestVersionChecker::parseVersion (c.text, v), c.parses);
        EXPECT_EQ (v, c.expected);
    }

    EXPECT_EQ (VersionNumber::fromText (cmn::getAppAdapter()->getVersionString()), VersionNumber (1, 0, 0)); // the program's own
    EXPECT_EQ (VersionNumber::fromText (" 1, 2 .3"), VersionNumber (1, 2, 3));
    EXPECT_EQ (VersionNumber::fromText ("4"), VersionNumber (4, 0, 0));
    EXPECT_LT (VersionNumber (0, 9, 9), VersionNumber (1, 0, 0));
    EXPECT_GT (VersionNumber (1, 0, 1), VersionNumber (1, 0, 0));
}

TEST (UpdateChecker, DownloadAddressesOnlyOnTheMakersDomain)
{
    const juce::String document = juce::String (AppAdapterImpl::updateBaseUrl) + "Corvane-MudHowl.json";
    EXPECT_TRUE (document.startsWith ("https://"));

    struct Case { const char* url; bool allowed; };
    const Case cases[] = {
        { "https://www.corvane.com/download/mudhowl-1.0.1.deb", true },
        { "https://corvane.com/d", true },
        { "https://downloads.corvane.com:8443/d?x=1#y", true },
        { "HTTPS://WWW.CORVANE.COM/d", true },
        { "http://www.corvane.com/d", false },
        { "file:///etc/passwd", false },
        { "/etc/passwd", false },
        { "https://evil.example/d", false },
        { "https://corvane.com.evil.example/d", false },
        { "https://evilcorvane.com/d", false },
        { "https://www.corvane.com@evil.example/d", false },
        { "https://user:pw@www.corvane.com/d", false },
        { "https://www.corvane.com/d;$(id)`id`", true }, // one argument to the opener, no shell
        { "https://www.corvane.com/a b", false },
        { "https://www.corvane.com/a\tb", false },
        { "https://www.corvane.com/a\nb", false },
        { "-https://www.corvane.com/d", false },
        { "https://-www.corvane.com/d", false },
        { "https://www.corvane.com\\@evil.example/", false },
        { "https://www.corvane.com%2eevil.example/", false },
        { "https://www.corvane.com:/d", false },
        { "https://www.corvane.com:99999x/d", false },
        { "https:///d", false },
        { "javascript:alert(1)", false },
        { "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.url);
        EXPECT_EQ (PluginLatestVersionChecker::isAllowedDownloadUrl (c.url, document), c.allowed);
    }

    // An address from elsewhere never makes its own host trusted.
    EXPECT_FALSE (PluginLatestVersionChecker::isAllowedDownloadUrl ("https://evil.example/d", "http://evil.example/x.json"));
}

// A reply the checker refuses (the editor then says "Unable to check for
// updates!") leaves what an earlier check found as it was.
TEST (UpdateChecker, RefusedRepliesFailAndChangeNoResult)
{
    const auto document = juce::String (AppAdapterImpl::updateBaseUrl) + "Corvane-MudHowl.json";
    const std::string tooDeep = "{\"Linux\": " + std::string (PluginLatestVersionChecker::maxJsonDepth, '[')
                              + std::string (PluginLatestVersionChecker::maxJsonDepth, ']') + "}";
    std::string tooLong = R"({"Linux": {"version": "2.0.0", "url": "https://www.corvane.com/d", "notes": ")";
    tooLong += std::string ((size_t) PluginLatestVersionChecker::maxReplyBytes, 'x') + "\"}}";

    const struct
    {
        const char* what;
        std::string reply;
    } cases[] = {
        // JUCE's reader takes the quote inside single quotes for text, and would recurse 64 KiB deep.
        { "single-quoted string hiding nesting", "{\"Linux\": ['\"', " + std::string (64000, '[') + "]}" },
        { "lead byte 0xff", "{\xff" },
        { "Latin-1 ending in e acute", R"({"Linux": {"version": "2.0.0", "url": "https://www.corvane.com/d", "notes": "Caf)" "\xe9" },
        { "Latin-1 notes in a whole document",
          R"({"Linux": {"version": "2.0.0", "url": "https://www.corvane.com/d", "notes": "Caf)" "\xe9" R"("}})" },
        { "too deep", tooDeep },
        { "too long", tooLong },
        { "refused download address of a newer version", R"({"Linux": {"version": "2.0.0", "url": "https://evil.example/d"}})" },
        { "refused download address of an older version", R"({"Linux": {"version": "0.9.0", "url": "https://evil.example/d"}})" },
        { "not an object", "[1, 2]" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PluginLatestVersionChecker checker (document, ownVersion());
        const std::string earlier = R"({"Linux": {"version": "1.0.1", "url": "https://www.corvane.com/d", "notes": "n", "size": 7}})";
        checker.readDocument (PluginLatestVersionChecker::readReply (earlier.data(), earlier.size()));
        ASSERT_TRUE (checker.isNewVersionAvailable());

        checker.readDocument (PluginLatestVersionChecker::readReply (c.reply.data(), c.reply.size()));
        EXPECT_TRUE (checker.failed());
        EXPECT_FALSE (checker.isNewVersionAvailable());
        EXPECT_EQ (checker.getLatestVersion(), VersionNumber (1, 0, 1));
        EXPECT_EQ (checker.getDownloadUrl(), "https://www.corvane.com/d");
        EXPECT_EQ (checker.getReleaseNotes(), "n");
        EXPECT_EQ (checker.getDownloadSize(), 7);
    }

    // The same document within the limits is read.
    PluginLatestVersionChecker checker (document, ownVersion());
    const std::string deepEnough = "{\"Linux\": {\"version\": \"2.0.0\", \"url\": \"https://www.corvane.com/e\", \"x\": "
                                 + std::string (PluginLatestVersionChecker::maxJsonDepth - 2, '[')
                                 + std::string (PluginLatestVersionChecker::maxJsonDepth - 2, ']') + "}}";
    checker.readDocument (PluginLatestVersionChecker::readReply (deepEnough.data(), deepEnough.size()));
    EXPECT_FALSE (checker.failed());
    EXPECT_TRUE (checker.isNewVersionAvailable());
    EXPECT_EQ (checker.getLatestVersion(), VersionNumber (2, 0, 0));
}

// Refused addresses end as failed checks, and each listener hears of it once.
TEST (UpdateChecker, ANonHttpsAddressFailsWithoutARequest)
{
    for (const juce::String address : { "http://127.0.0.1:9/Corvane-MudHowl.json", "", "ftp://localhost/x.json" })
    {
        SCOPED_TRACE (address);
        PluginLatestVersionChecker checker (address, ownVersion());
        Listener listener;
        checker.addListener (&listener);
        checker.addListener (&listener);
        ASSERT_TRUE (checker.startCheck());
        EXPECT_FALSE (checker.startCheck()); // one check in flight at most
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return listener.calls > 0; }, 5000));
        testhelpers::runMessageLoopUntil ([] { return false; }, 50);

        EXPECT_EQ (listener.calls, 1);
        EXPECT_TRUE (checker.isFinished());
        EXPECT_TRUE (checker.failed());
        EXPECT_FALSE (checker.isNewVersionAvailable());
        EXPECT_EQ (checker.getStatusCode(), 0);
        EXPECT_FALSE (checker.isBusy());

        // The listener list is empty after the hand-over: a new check tells nobody.
        ASSERT_TRUE (checker.startCheck());
        testhelpers::runMessageLoopUntil ([&] { return ! checker.isBusy(); }, 5000);
        EXPECT_EQ (listener.calls, 1);
    }
}

TEST (UpdateDialogs, NoInternetMessageAndNoCheck)
{
    MUDHOWL_REQUIRE_DISPLAY();
    MudHowlProcessor p;
    auto* editor = dynamic_cast<cmn::PluginEditor*> (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    TestWindow window (*editor);
    ASSERT_NE (editor->getVersionChecker(), nullptr);
    EXPECT_EQ (editor->getVersionChecker()->getDocumentUrl(), "https://www.corvane.com/updates/Corvane-MudHowl.json");

    editor->checkForLatestUpdate();
    EXPECT_TRUE (dialogsOf (*editor).isEmpty()); // posted, not run inside the menu call
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return dialogsOf (*editor).size() == 1; }));

    auto* box = messageBoxOf (dialogsOf (*editor)[0]);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (messageText (*box), cmn::UpdateTexts::noInternet);
    EXPECT_NE (buttonLabelled (*box, "Okay"), nullptr);
    EXPECT_FALSE (editor->getVersionChecker()->isBusy());
    cmn::closeAllDialogs (*editor);

    snapshotMessageInEveryTheme (*editor, "update-no-internet", [editor] { editor->checkForLatestUpdate(); });
    closeEditor (p);
}

namespace
{
/** A loopback port that listens and never accepts: a connection to it is made by
    the kernel and then hears nothing, as from a server on a stalled network.
    With its queue full, the kernel drops every new connection request
    unanswered instead, as behind a firewall that drops packets. */
class SilentServer
{
public:
    enum class Queue { open, full };

    explicit SilentServer (Queue queue = Queue::open)
    {
        fd = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        // A backlog of 0 leaves room for one connection, which the filler takes.
        if (fd < 0 || ::bind (fd, reinterpret_cast<sockaddr*> (&address), length) != 0
            || ::listen (fd, queue == Queue::full ? 0 : 16) != 0
            || ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            return;
        if (queue == Queue::full)
        {
            filler = ::socket (AF_INET, SOCK_STREAM, 0);
            if (filler < 0 || ::connect (filler, reinterpret_cast<sockaddr*> (&address), length) != 0)
                return;
        }
        port = ntohs (address.sin_port);
    }

    ~SilentServer()
    {
        for (const auto f : { filler, fd })
            if (f >= 0)
                ::close (f);
    }

    juce::String address() const { return "https://127.0.0.1:" + juce::String (port) + "/"; }
    bool isListening() const noexcept { return port != 0; }

    /** True once a connection waits to be accepted. */
    bool hasCaller() const
    {
        pollfd p { fd, POLLIN, 0 };
        return ::poll (&p, 1, 0) == 1;
    }

    /** Accepts and counts the connections that came (closed ones included). */
    int countCallers()
    {
        int count = 0;
        while (hasCaller())
        {
            const auto caller = ::accept (fd, nullptr, nullptr);
            if (caller < 0)
                break;
            ::close (caller);
            ++count;
        }
        return count;
    }

private:
    int fd = -1, filler = -1;
    int port = 0;
};

/** Points the checkers' probes at an address for the life of the object, with
    a timeout stretched with the tests' other times in slow builds. */
struct ScopedProbes
{
    explicit ScopedProbes (const juce::String& address, int unscaledTimeoutMs = PluginLatestVersionChecker::probeTimeoutMs)
    {
        PluginLatestVersionChecker::setReachabilityProbes ({ address }, testhelpers::scaledMs (unscaledTimeoutMs));
    }
    ~ScopedProbes() { PluginLatestVersionChecker::setReachabilityProbes ({}); }
};
} // namespace

// Whatever the network does, destroying the checker (as quitting the program
// does) never waits for it: not while the connection request goes unanswered,
// nor while the server says nothing after accepting it, in a probe or in the fetch.
TEST (UpdateChecker, DestroyingWhileTheConnectionHangsReturnsAtOnce)
{
    SilentServer full (SilentServer::Queue::full);
    ASSERT_TRUE (full.isListening());
    SilentServer silent;
    ASSERT_TRUE (silent.isListening());

    for (const bool probe : { false, true })
    {
        for (const auto& [what, address] : { std::pair { "request unanswered", full.address() },
                                             std::pair { "server silent", silent.address() } })
        {
            SCOPED_TRACE (juce::String (probe ? "probe, " : "fetch, ") + what);
            // A probe waits as long as the fetch, so that only the cancelling can end either early.
            const ScopedProbes probes (address, PluginLatestVersionChecker::connectionTimeoutMs);
            auto checker = std::make_unique<PluginLatestVersionChecker> (address, ownVersion());
            Listener listener;
            checker->addListener (&listener);
            ASSERT_TRUE (probe ? checker->startProbeAndCheck() : checker->startCheck());
            testhelpers::runMessageLoopUntil ([] { return false; }, 500);
            ASSERT_TRUE (checker->isBusy());

            const auto start = juce::Time::getMillisecondCounterHiRes();
            checker.reset();
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, testhelpers::scaledMs (1000));
            testhelpers::runMessageLoopUntil ([] { return false; }, 100);
            EXPECT_EQ (listener.calls, 0);
        }
    }
}

// The probe waits for a silent server off the message thread: the window keeps
// running, clicks meanwhile start nothing more, and closing the editor is safe.
TEST (UpdateDialogs, AProbeThatHearsNothingLeavesTheWindowRunning)
{
    MUDHOWL_REQUIRE_DISPLAY();
    SilentServer server;
    ASSERT_TRUE (server.isListening());
    const ScopedProbes probes (server.address());

    {
        MudHowlProcessor p;
        auto* editor = dynamic_cast<cmn::PluginEditor*> (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        TestWindow window (*editor);
        auto& checker = *editor->getVersionChecker();

        editor->checkForLatestUpdate();
        editor->checkForLatestUpdate();
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return server.hasCaller(); }, 5000));

        // Messages posted while the probe waits run at once, and a click starts no second probe.
        for (int posted = 1; posted <= 5; ++posted)
        {
            int ran = 0;
            juce::MessageManager::callAsync ([&ran] { ++ran; });
            ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ran == 1; }, 500)) << posted;
        }
        editor->checkForLatestUpdate();
        testhelpers::runMessageLoopUntil ([] { return false; }, 100);
        EXPECT_TRUE (checker.isBusy());
        EXPECT_TRUE (dialogsOf (*editor).isEmpty());

        // The probe gives up after its timeout, with today's message, once.
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return dialogsOf (*editor).size() == 1; },
                                                       3 * PluginLatestVersionChecker::probeTimeoutMs));
        testhelpers::runMessageLoopUntil ([] { return false; }, 300);
        ASSERT_EQ (dialogsOf (*editor).size(), 1);
        auto* box = messageBoxOf (dialogsOf (*editor)[0]);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (messageText (*box), cmn::UpdateTexts::noInternet);
        EXPECT_TRUE (checker.isInternetUnreachable());
        EXPECT_FALSE (checker.isBusy());
        EXPECT_EQ (server.countCallers(), 1);
        cmn::closeAllDialogs (*editor);
        closeEditor (p);
    }

    {
        // Closed while the probe waits: the probe is cancelled and tells nobody.
        MudHowlProcessor p;
        auto* editor = dynamic_cast<cmn::PluginEditor*> (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        TestWindow window (*editor);
        editor->checkForLatestUpdate();
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return server.hasCaller(); }, 5000));
        ASSERT_TRUE (editor->getVersionChecker()->isBusy());

        closeEditor (p);
        EXPECT_EQ (p.getActiveEditor(), nullptr);
        testhelpers::runMessageLoopUntil ([] { return false; }, PluginLatestVersionChecker::probeTimeoutMs + 500);
        EXPECT_EQ (server.countCallers(), 1);
    }
}

// A failed check says so; it never claims the program is up to date.
TEST (UpdateDialogs, AFailedCheckSaysUnableToCheck)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ShellTestProcessor p;
    auto* editor = dynamic_cast<cmn::PluginEditor*> (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    TestWindow window (*editor);

    // Finished without a document address: every check fails.
    auto& checker = *editor->getVersionChecker();
    checker.addListener (editor);
    ASSERT_TRUE (checker.startCheck());
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return dialogsOf (*editor).size() == 1; }, 5000));

    auto* box = messageBoxOf (dialogsOf (*editor)[0]);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (messageText (*box), cmn::UpdateTexts::failed);
    cmn::closeAllDialogs (*editor);

    snapshotMessageInEveryTheme (*editor, "update-unable", [editor, &checker]
    {
        checker.addListener (editor);
        checker.startCheck();
    });
    closeEditor (p);
}

// The offer window copies the address: it outlives the editor and the checker.
TEST (UpdateDialogs, NewVersionWindowOpensTheAddressAsOneArgument)
{
    MUDHOWL_REQUIRE_DISPLAY();
    // An editor applies the themes the screenshots show.
    MudHowlProcessor p;
    auto* editor = p.createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    std::optional<TestWindow> editorWindow (std::in_place, *editor);

    FakeOpener fake;
    const juce::String url = "https://www.corvane.com/d?a=1&b=$(id)";

    auto* window = cmn::PluginLatestVersionUserDialog::launch (cmn::getAppAdapter()->getProductString(), url, "Line one\nLine two");
    ASSERT_NE (window, nullptr);
    juce::Component::SafePointer<juce::DialogWindow> safe (window);
    auto* dialog = dynamic_cast<cmn::PluginLatestVersionUserDialog*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);

    EXPECT_EQ (window->getName(), "A new version of 'Corvane-MudHowl' is available");
    EXPECT_EQ (dialog->getWidth(), 518);
    EXPECT_EQ (dialog->getHeight(), 269);
    EXPECT_EQ (dialog->getOkButton().getBounds(), juce::Rectangle<int> (340, 232, 70, 28));
    EXPECT_EQ (dialog->getCancelButton().getBounds(), juce::Rectangle<int> (424, 232, 70, 28));
    EXPECT_EQ (dialog->getMessageLabel().getText(),
               "A new version of 'Corvane-MudHowl' is available - would you like to download it?");
    EXPECT_EQ (dialog->getNotesEditor().getText(), "Line one\nLine two");
    EXPECT_TRUE (dialog->getNotesEditor().isReadOnly());
    EXPECT_TRUE (window->isCurrentlyModal());

    for (const juce::String theme : { "Default", "Dark", "Light" })
    {
        setTheme (theme);
        dialog->sendLookAndFeelChange();
        savePng (dialog->createComponentSnapshot (dialog->getLocalBounds()), "update-new-version-" + theme + ".png");
    }
    setTheme ("Default");

    // The window outlives the editor.
    editorWindow.reset();
    closeEditor (p);

    dialog->getOkButton().triggerClick();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return safe == nullptr; }));
    EXPECT_EQ (fake.waitForArguments(), juce::StringArray { url });

    // Cancel closes without opening anything.
    FakeOpener quiet;
    window = cmn::PluginLatestVersionUserDialog::launch (cmn::getAppAdapter()->getProductString(), url, {});
    safe = window;
    dynamic_cast<cmn::PluginLatestVersionUserDialog*> (window->getContentComponent())->getCancelButton().triggerClick();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return safe == nullptr; }));
    juce::Thread::sleep (200);
    EXPECT_FALSE (quiet.record.existsAsFile());
}
