/*
 * Covers the promo bar from the time gate that lets it appear, through the rotation of its
 * banners, to its place in the editor's height. The gate works on "pb", a time in milliseconds in
 * the settings tree that the tests share, so the tests that set it remove it again. A turn of the
 * banners has two stages: a fade with both an incoming and a current banner, then a hand-over that
 * leaves one current. The tests finish the fade themselves instead of waiting for it.
 */
#include "EditorTestHelpers.h"
#include "UpdateTestHelpers.h"

#include "constants/ThemeColourTable.h"
#include "editor/PluginPromoBar.h"
#include "processor/SettingsFile.h"

#include <gtest/gtest.h>

#include <optional>

using namespace editortest;
using namespace updatetest;

namespace
{
constexpr double hourMs = 3600.0 * 1000.0;

/** The store lives only while someone holds it: the tests keep it. */
juce::ValueTree& settingsTree()
{
    // The static holder keeps the store alive until the program ends, so the returned reference
    // stays valid between calls.
    static auto held = cmn::SettingsFile::getInstance();
    return held->getSettingsTree();
}

/** Ends the running fades and lets the bar take the hand-over. */
void settle (cmn::PluginPromoBar& bar)
{
    // Passing true moves the fading components to their final state. The hand-over follows from
    // the message loop, so getIncoming() turns null only after the loop has run.
    bar.getAnimator().cancelAllAnimations (true);
    testhelpers::runMessageLoopUntil ([&] { return bar.getIncoming() == nullptr; });
}
} // namespace

// A fresh install has no "pb": no bar, and nothing records a first time.
TEST (PromoBar, GateOpensTwelveHoursAfterTheLastShowing)
{
    auto settings = cmn::SettingsFile::getInstance();
    // A fixed clock makes the boundary exact: 12 h is 43,200,000 ms, so "pb" becomes
    // 1,799,956,800,000 and the age comes out as 12 h to the millisecond, which already opens the
    // gate.
    const double now = 1.8e12;

    struct Case { const char* name; std::optional<double> ageHours; bool opens; };
    const Case cases[] = { { "absent", std::nullopt, false }, { "11.9 h", 11.9, false },
                           { "12 h", 12.0, true },            { "13 h", 13.0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears what the previous case or an earlier test stored, so that "absent" really is
        // absent.
        settingsTree().removeProperty ("pb", nullptr);
        if (c.ageHours)
            settingsTree().setProperty ("pb", now - *c.ageHours * hourMs, nullptr);

        // The call also writes: an open gate sets "pb" to now, while a closed one leaves the old
        // time, so asking again does not put off the next showing.
        EXPECT_EQ (cmn::PluginPromoBar::passGate (*settings, now), c.opens);
        if (! c.ageHours)
            EXPECT_FALSE (settingsTree().hasProperty ("pb"));
        else
            EXPECT_DOUBLE_EQ ((double) settingsTree()["pb"], c.opens ? now : now - *c.ageHours * hourMs);
    }
    settingsTree().removeProperty ("pb", nullptr);
}

TEST (PromoBar, RotatesInOrderAndAResizeEndsTheFade)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ShellTestProcessor p;
    auto* editor = dynamic_cast<cmn::PluginEditor*> (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    TestWindow window (*editor);

    auto bar = std::make_unique<cmn::PluginPromoBar> (*editor);
    editor->addAndMakeVisible (*bar);
    bar->setTopLeftPosition (0, 0);
    EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (0, 0, 400, 60));
    // The button keeps 2 pixels from the right edge: 400 - 28 - 2 = 370.
    EXPECT_EQ (bar->getCloseButton().getBounds(), juce::Rectangle<int> (370, 2, 28, 28));
    EXPECT_TRUE (bar->isTimerRunning());
    EXPECT_EQ (bar->getTimerInterval(), 5000);
    // The test turns the banners itself: on a slow machine the bar's own timer
    // would add turns of its own.
    bar->stopTimer();

    ASSERT_EQ (bar->getItems().size(), 7);
    ASSERT_NE (bar->getCurrent(), nullptr);
    EXPECT_EQ (bar->getCurrent()->resourceId, 64040);
    EXPECT_TRUE (bar->getCurrent()->isVisible());

    std::vector<int> shown;
    // Rotation starts at 64040, so seven turns pass through the other six banners and come back to
    // it.
    for (int i = 0; i < 7; ++i)
    {
        bar->timerCallback();
        ASSERT_NE (bar->getIncoming(), nullptr);
        EXPECT_TRUE (bar->getAnimator().isAnimating());
        // Visibility is checked after the hand-over, because during a fade the incoming banner is
        // not yet the current one.
        settle (*bar);
        shown.push_back (bar->getCurrent()->resourceId);
        for (auto* item : bar->getItems())
            EXPECT_EQ (item->isVisible(), item == bar->getCurrent());
    }
    EXPECT_EQ (shown, (std::vector<int> { 64039, 64038, 64037, 64034, 64036, 64035, 64040 }));

    // A banner fits the bar's height or width, centred: 728 x 90 gives 400 x 49 at (0, 5).
    auto* first = bar->getCurrent();
    first->setBounds (bar->getLocalBounds());
    const auto snapshot = first->createComponentSnapshot (first->getLocalBounds());
    EXPECT_EQ (first->image.getWidth(), 400);
    EXPECT_EQ (first->image.getHeight(), 49);
    // The scaled banner starts at y = 5, so the pixel at y = 2 lies in the strip above it and
    // shows the background.
    EXPECT_EQ (snapshot.getPixelAt (200, 2), first->findColour (cmn::ThemeColours::toolbarBackground));

    // A resize in the middle of a fade shows the incoming banner at once.
    bar->timerCallback();
    // Both pointers are taken before the resize, since ending the fade may change which banner is
    // current and which is incoming.
    auto* incoming = bar->getIncoming();
    auto* outgoing = bar->getCurrent();
    // No message loop runs between the resize and the checks, so the fade has to end within
    // setSize itself.
    bar->setSize (420, 60);
    EXPECT_FALSE (bar->getAnimator().isAnimating());
    EXPECT_TRUE (incoming->isVisible());
    EXPECT_FLOAT_EQ (incoming->getAlpha(), 1.0f);
    EXPECT_FALSE (outgoing->isVisible());
    EXPECT_EQ (incoming->getBounds(), bar->getLocalBounds());

    // The bar was built on the editor and is its child, so it goes before the editor closes.
    bar.reset();
    closeEditor (p);
}

TEST (PromoBar, EditorShowsADueBarWhoseBannerOpensAPageAndWhoseCloseShrinksTheEditor)
{
    MUDHOWL_REQUIRE_DISPLAY();
    // Must be stored before the editor is created, as the gate is asked while it is being built.
    // The real clock is used here because the test cannot hand the editor a time.
    settingsTree().setProperty ("pb", cmn::PluginPromoBar::nowMs() - 13.0 * hourMs, nullptr);

    ShellConfig config;
    config.compactSize = { 0, 0, 500, 300 };
    config.toolbar = true;
    ShellTestProcessor p (config);
    auto* editor = dynamic_cast<TestShellEditor*> (p.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    TestWindow window (*editor);

    auto* bar = dynamic_cast<cmn::PluginPromoBar*> (editor->getPromoBar());
    ASSERT_NE (bar, nullptr);
    EXPECT_NEAR ((double) settingsTree()["pb"], cmn::PluginPromoBar::nowMs(), 60000.0);
    // The 300 pixels of content, 32 of toolbar and 60 of bar add up to 392, which puts the bar at
    // y = 332.
    EXPECT_EQ (editor->getHeight(), 300 + 32 + 60);
    EXPECT_EQ (bar->getBounds(), juce::Rectangle<int> (0, 332, 500, 60));
    saveSnapshot (*editor, "promo-bar");

    {
        FakeOpener fake;
        click (*bar->getCurrent(), { 100, 30 });
        EXPECT_EQ (fake.waitForArguments(), juce::StringArray { bar->getCurrent()->link });
        EXPECT_TRUE (bar->getCurrent()->link.startsWith ("https://www.corvane.com/"));
    }

    // A new opener with its own record, so the banner's click above cannot be mistaken for one by
    // the close button.
    FakeOpener quiet;
    click (bar->getCloseButton(), { 14, 14 });
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return editor->getPromoBar() == nullptr; }));
    EXPECT_EQ (editor->getHeight(), 300 + 32);
    // An opener started by mistake would need a moment to write its record.
    juce::Thread::sleep (100);
    EXPECT_FALSE (quiet.record.existsAsFile());

    // The showing stored a fresh time, which would otherwise stay in the shared settings for later
    // tests.
    settingsTree().removeProperty ("pb", nullptr);
    closeEditor (p);
}
