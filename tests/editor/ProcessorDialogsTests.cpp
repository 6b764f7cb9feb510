/*
 * Checks how questions, errors and notifications handed to a processor turn into dialogs inside
 * its open editor. A request travels through the message queue, so the tests run the message loop
 * before they look for a dialog or click its buttons. What comes back is read from an Answer,
 * which shows the number of calls, the result and whether the callback was deleted unused.
 */
#include "EditorTestHelpers.h"

#include <gtest/gtest.h>

#include <thread>

using namespace editortest;

namespace
{
/** Lets queued messages run for a while. */
void settle (int ms = 100)
{
    // The condition is never true, so the loop runs for the whole time, and the false it ends with
    // is ignored.
    testhelpers::runMessageLoopUntil ([] { return false; }, ms);
}
} // namespace

TEST (ProcessorDialogs, AQuestionFromAnotherThreadAppearsInTheOpenEditor)
{
    MUDHOWL_REQUIRE_DISPLAY();
    ProductEditorOnScreen open;
    auto& p = open.processor;
    auto* editor = open.editor;
    ASSERT_NE (editor, nullptr);

    Answer answer;
    std::thread asker ([&] { p.showAskUser ("Overwrite the preset?", answer.make(), "Okay"); });
    // The message loop is not running during the join, so showAskUser has to return without
    // waiting for the message thread, or the test would hang here.
    asker.join();

    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! dialogsOf (*editor).isEmpty(); }));
    auto* dialog = dialogsOf (*editor).getFirst();
    EXPECT_EQ (dialog->getName(), "Corvane-MudHowl");
    auto* box = messageBoxOf (dialog);
    ASSERT_NE (box, nullptr);
    auto* cancel = buttonLabelled (*box, "Cancel");
    ASSERT_NE (cancel, nullptr);
    ASSERT_NE (buttonLabelled (*box, "Okay"), nullptr);

    click (*cancel, cancel->getLocalBounds().getCentre());
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return dialogsOf (*editor).isEmpty(); }));
    EXPECT_EQ (answer.calls, 1);
    // Cancel answers 0, where the "Okay" of the error below answers 1.
    EXPECT_EQ (answer.result, 0);

    // An error shows with "Okay"; a successful result shows nothing.
    Answer quiet, error;
    p.showErrorMessage (juce::Result::ok(), quiet.make());
    p.showErrorMessage (juce::Result::fail ("Unable to load preset!"), error.make());
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! dialogsOf (*editor).isEmpty(); }));
    // Gives a second, unwanted box time to appear before the count.
    settle();
    ASSERT_EQ (dialogsOf (*editor).size(), 1);
    auto* okay = buttonLabelled (*messageBoxOf (dialogsOf (*editor).getFirst()), "Okay");
    ASSERT_NE (okay, nullptr);
    click (*okay, okay->getLocalBounds().getCentre());
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return error.calls == 1; }));
    EXPECT_EQ (error.result, 1);
    EXPECT_TRUE (quiet.deleted);
    EXPECT_EQ (quiet.calls, 0);
}

TEST (ProcessorDialogs, NothingIsShownWithoutAnEditorNorForAnEmptyQuestion)
{
    MUDHOWL_REQUIRE_DISPLAY();
    MudHowlProcessor p;

    Answer early, empty;
    p.showAskUser ("Delete this preset?", early.make(), "Okay");
    p.showAskUser ({}, empty.make(), "Okay");
    // Delivers the questions while there is still no editor. If they stayed queued, the editor
    // opened below could receive them.
    settle();

    // Opening an editor afterwards does not bring the question back.
    auto* editor = p.createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    settle();
    EXPECT_TRUE (dialogsOf (*editor).isEmpty());
    EXPECT_TRUE (early.deleted);
    EXPECT_TRUE (empty.deleted);
    EXPECT_EQ (early.calls + empty.calls, 0);

    // A notification needs the editor; without one the content stays the caller's.
    auto content = std::make_unique<juce::Component>();
    content->setSize (100, 100);
    // release() gives up the test's ownership, because a notification that is shown takes the
    // content over.
    EXPECT_TRUE (p.showEditorNotification ("Note", content.release(), true, true));
    ASSERT_EQ (dialogsOf (*editor).size(), 1);
    EXPECT_FLOAT_EQ (dialogsOf (*editor).getFirst()->getDimLevel(), 0.25f);
    EXPECT_EQ (dialogsOf (*editor).getFirst()->getName(), "Note");
    closeEditor (p);

    // Lives on the stack, so a refused call must neither keep nor delete it.
    juce::Component kept;
    EXPECT_FALSE (p.showEditorNotification ("Note", &kept, true, true));

    // A question posted just before the processor goes is dropped with it.
    Answer late;
    {
        // No message loop runs in this block, so the question is still queued when the processor
        // is destroyed. The open editor rules out a missing editor as the reason for the drop.
        MudHowlProcessor shortLived;
        shortLived.createEditorIfNeeded();
        shortLived.showAskUser ("Too late?", late.make(), "Okay");
    }
    settle();
    EXPECT_TRUE (late.deleted);
    EXPECT_EQ (late.calls, 0);
}
