// Run by tests/editor/https/run_https_tests.sh, which starts a loopback HTTPS
// server whose CA is trusted only inside the test's mount namespace and passes
// its ports in the environment.

#include "EditorTestHelpers.h"
#include "UpdateTestHelpers.h"

#include "editor/PluginLatestVersionChecker.h"
#include "editor/PluginLatestVersionUserDialog.h"
#include "editor/UpdateTexts.h"
#include "editor/product/MudHowlEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>

using cmn::PluginLatestVersionChecker;
using namespace editortest;
using namespace updatetest;

namespace
{
juce::String serverAddress (const char* portVariable, const juce::String& path)
{
    // A missing port gives an empty address instead of one with a gap where the port belongs.
    const char* port = std::getenv (portVariable);
    return port == nullptr ? juce::String() : "https://localhost:" + juce::String (port) + path;
}

juce::String trusted (const juce::String& path) { return serverAddress ("MUDHOWL_UPDATE_TEST_PORT", path); }

// GTEST_FAIL returns from the function it stands in, so the macro belongs directly in a test body.
// A run without the server counts as a failure, not as a skipped test.
#define MUDHOWL_REQUIRE_UPDATE_SERVER()                                                    \
    if (std::getenv ("MUDHOWL_UPDATE_TEST_PORT") == nullptr)                              \
        GTEST_FAIL() << "run through tests/editor/https/run_https_tests.sh"

/** The product editor, finished with a document address of the test server. */
class LoopbackProcessor : public MudHowlProcessor
{
public:
    // Takes the address by value and moves it into the member, which createEditor() reads later,
    // when the test asks for the editor.
    explicit LoopbackProcessor (juce::String document) : documentUrl (std::move (document)) {}

    juce::AudioProcessorEditor* createEditor() override
    {
        // The editor is made in two steps, and the document address goes in with the second. The
        // unique_ptr owns it in between, and release() hands it to the caller, as createEditor()
        // requires.
        auto editor = std::make_unique<MudHowlEditor> (*this);
        editor->finishConstruction (getSavedWindowSize(), documentUrl);
        return editor.release();
    }

    const juce::String documentUrl;
};

// Looks through the top-level windows, because the offer is a window of its own and not a dialog
// inside the editor. The type of its content identifies it, so a title in other words would not
// matter.
juce::DialogWindow* findOfferWindow()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* w = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            if (dynamic_cast<cmn::PluginLatestVersionUserDialog*> (w->getContentComponent()) != nullptr)
                return w;
    // Null also serves as the sign that the offer has closed.
    return nullptr;
}
} // namespace

TEST (UpdateCheckHttps, RepliesEndAsOfferUpToDateOrFailure)
{
    MUDHOWL_REQUIRE_UPDATE_SERVER();

    enum Outcome { newer, upToDate, failed };
    struct Case { juce::String address; Outcome outcome; };
    // The checks after the loop pick out entries 0, 2 and 11 by position (newer, 404 and
    // redirect), so new cases belong at the end, or those indices must change too.
    const Case cases[] = {
        { trusted ("/newer.json"), newer },
        { trusted ("/same.json"), upToDate },
        { trusted ("/404.json"), failed },
        { trusted ("/400.json"), failed },
        { trusted ("/malformed.json"), failed },
        { trusted ("/array.json"), failed },
        { trusted ("/deep.json"), failed },
        { trusted ("/quoted_deep.json"), failed }, // nesting hidden behind a single-quoted string
        { trusted ("/not_utf8.json"), failed },
        { trusted ("/latin1.json"), failed },
        { trusted ("/big.json"), failed },
        { trusted ("/redirect.json"), failed },      // a 301 is not followed
        { trusted ("/hostile.json"), failed },       // a download address off our domain
        { serverAddress ("MUDHOWL_UPDATE_TEST_OTHER_PORT", "/newer.json"), failed }, // another CA
        { trusted ("/newer.json").replace ("https://", "http://"), failed },
    };

    // All at once: each waits a second for its hand-over.
    std::vector<std::unique_ptr<PluginLatestVersionChecker>> checkers;
    // Sized once, before the checkers receive pointers to the elements. Growing the vector later
    // could move the listeners and leave those pointers dangling.
    std::vector<Listener> listeners (std::size (cases));
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        checkers.push_back (std::make_unique<PluginLatestVersionChecker> (cases[i].address, ownVersion()));
        checkers.back()->addListener (&listeners[i]);
        ASSERT_TRUE (checkers.back()->startCheck());
    }

    // Ends as soon as each listener has been called at least once. The loop below then checks that
    // it was exactly once.
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&]
    {
        for (auto& l : listeners)
            if (l.calls == 0)
                return false;
        return true;
    }, 30000));

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (cases[i].address);
        const auto& c = *checkers[i];
        EXPECT_EQ (listeners[i].calls, 1);
        EXPECT_TRUE (c.isFinished());
        // An up-to-date reply shows as neither failed nor new, so these two flags tell the three
        // outcomes apart.
        EXPECT_EQ (c.failed(), cases[i].outcome == failed);
        EXPECT_EQ (c.isNewVersionAvailable(), cases[i].outcome == newer);
    }

    const auto& offer = *checkers[0];
    EXPECT_EQ (offer.getStatusCode(), 200);
    // The download host is localhost, the same as the document's, while the "hostile" case has an
    // address elsewhere and fails.
    EXPECT_EQ (offer.getDownloadUrl(), "https://localhost/download/mudhowl-1.0.1.deb");
    EXPECT_EQ (offer.getReleaseNotes(), "Tighter sustain.\nFaster start.");
    EXPECT_EQ (offer.getDownloadSize(), 1234);
    EXPECT_EQ (offer.getLatestVersion(), cmn::VersionNumber (1, 0, 1));
    EXPECT_EQ (checkers[2]->getStatusCode(), 404);
    // The status of the redirect itself is kept, which shows that its target was not fetched in
    // its place.
    EXPECT_EQ (checkers[11]->getStatusCode(), 301);
    EXPECT_TRUE (checkers[11]->getDownloadUrl().isEmpty());
}

// A server that never finishes its reply must not hold up the editor's deletion.
TEST (UpdateCheckHttps, DestroyingDuringATrickleReturnsQuickly)
{
    MUDHOWL_REQUIRE_UPDATE_SERVER();
    auto checker = std::make_unique<PluginLatestVersionChecker> (trusted ("/trickle.json"), ownVersion());
    Listener listener;
    checker->addListener (&listener);
    ASSERT_TRUE (checker->startCheck());
    juce::Thread::sleep (1500); // connected, reading the endless body

    // The time covers the destructor alone, which has to break off the read, as the reply never
    // ends by itself.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    checker.reset();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_LT (elapsed, 2000.0);
    // Runs what may still be queued, so that a late call to the listener would be counted.
    testhelpers::runMessageLoopUntil ([] { return false; }, 100);
    EXPECT_EQ (listener.calls, 0);
}

// The menu action end to end: probe, check, then the message or the window.
TEST (UpdateCheckHttps, MenuActionShowsUpToDateOrTheOffer)
{
    MUDHOWL_REQUIRE_DISPLAY();
    MUDHOWL_REQUIRE_UPDATE_SERVER();
    // Set through a static function, so the addresses apply to the checkers that the editors below
    // create, and they stay set until the end of the test clears them.
    cmn::PluginLatestVersionChecker::setReachabilityProbes ({ trusted ("/404.json"), trusted ("/same.json") });

    {
        LoopbackProcessor p (trusted ("/same.json"));
        auto* editor = dynamic_cast<cmn::PluginEditor*> (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        TestWindow window (*editor);

        editor->checkForLatestUpdate();
        editor->checkForLatestUpdate(); // a second choice while the first runs: one result
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! dialogsOf (*editor).isEmpty(); }, 15000));
        // Allows time for a second result, from the second call, to show before the dialogs are
        // counted.
        testhelpers::runMessageLoopUntil ([] { return false; }, 1500);
        ASSERT_EQ (dialogsOf (*editor).size(), 1);
        auto* box = messageBoxOf (dialogsOf (*editor)[0]);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (messageText (*box), "The current version of \"Corvane-MudHowl\" is up to date.");
        // Polled, since the box may start to accept outside clicks some time after it appears.
        EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return dialogsOf (*editor)[0]->closesOnOutsideClick(); }, 3000));
        // The snapshots repeat the menu action through the lambda, so the first box has to go
        // beforehand.
        cmn::closeAllDialogs (*editor);
        snapshotMessageInEveryTheme (*editor, "update-up-to-date", [editor] { editor->checkForLatestUpdate(); });
        closeEditor (p);
    }

    {
        LoopbackProcessor p (trusted ("/newer.json"));
        auto* editor = dynamic_cast<cmn::PluginEditor*> (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        {
            // The inner block destroys the test window before closeEditor() removes the editor it
            // shows.
            TestWindow window (*editor);
            editor->checkForLatestUpdate();
            ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return findOfferWindow() != nullptr; }, 15000));
            EXPECT_TRUE (dialogsOf (*editor).isEmpty());
        }
        // The window stays usable after the editor has gone.
        closeEditor (p);
        // Searched for again after the editor has gone, so a pointer found earlier is not relied
        // on.
        auto* window = findOfferWindow();
        ASSERT_NE (window, nullptr);
        auto* dialog = dynamic_cast<cmn::PluginLatestVersionUserDialog*> (window->getContentComponent());
        EXPECT_EQ (dialog->getNotesEditor().getText(), "Tighter sustain.\nFaster start.");

        // Has to exist before the click, so that the download address reaches the fake and not a
        // real browser.
        FakeOpener fake;
        dialog->getOkButton().triggerClick();
        // triggerClick() only posts the click, so the window closes once the message loop runs.
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([] { return findOfferWindow() == nullptr; }));
        EXPECT_EQ (fake.waitForArguments(), juce::StringArray { "https://localhost/download/mudhowl-1.0.1.deb" });
    }

    // Empties the shared probe list, so that later tests do not inherit the addresses of this
    // server.
    cmn::PluginLatestVersionChecker::setReachabilityProbes ({});
}
