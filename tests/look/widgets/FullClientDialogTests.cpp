/*
 * Opens dialogs over a parent component and checks how they are laid out, how they close and what
 * their callbacks hear. Dialog::show puts the dialog among the parent's children, where dialogsOf
 * finds it, and an Answer records calls, the result and the callback's deletion. Closing by a
 * button, a key or a posted command is finished by the message loop, so the tests run it until the
 * dialog is gone; closeAllDialogs and endOpenEditorDialogs are checked without running it. Tests
 * that click or drag need a real window and so a display.
 */
#include "editor/EditorTestHelpers.h"

#include "app/StndlDialogs.h"
#include "look/widgets/FullClientDialog.h"

#include <gtest/gtest.h>

using namespace editortest;
using Dialog = cmn::FullClientDialog;

namespace
{
using Rect = juce::Rectangle<int>;

/** A parent in a window on the desktop, so that clicks take the real road. */
struct OnScreenParent
{
    // The default size matters to the drag test, whose coordinates assume 600 by 500. It is set in
    // the body, once the window has been built around the parent.
    OnScreenParent (int w = 600, int h = 500) { parent.setSize (w, h); }

    // Has to stand before the window, which is built from it and is destroyed first.
    juce::Component parent;
    TestWindow window { parent };
};

// Callers release the result into Dialog::show, which takes a plain pointer, so the test no longer
// owns it from then on.
std::unique_ptr<juce::Component> plainContent (int w, int h)
{
    auto c = std::make_unique<juce::Component>();
    c->setSize (w, h);
    return c;
}

// Returns a pointer that owns nothing and is good only while the dialog is open.
Dialog::MessageBox* showQuestion (juce::Component& parent, Answer& answer)
{
    auto box = std::make_unique<Dialog::MessageBox> (
        "Replace it?", std::vector<std::pair<juce::String, int>> { { "Okay", 1 }, { "Cancel", 0 } }, "H");
    box->setCallback (answer.make());
    // Taken before release(), which leaves box empty.
    auto* shown = box.get();
    // The braces hold, in order, whether there is a Dismiss button, whether a click outside may
    // close the dialog, and how strongly the parent is dimmed.
    Dialog::show (&parent, "Question", box.release(), { true, false, 0.5f });
    return shown;
}

// False means that a dialog was still there when the wait ran out.
bool gone (juce::Component& parent)
{
    return testhelpers::runMessageLoopUntil ([&] { return dialogsOf (parent).isEmpty(); });
}
} // namespace

// Each label gets its own window and Answer, so the count of one round cannot hide a missing or
// doubled call in the other.
TEST (FullClientDialog, MessageBoxAnswersOnceWithThePressedButtonsResult)
{
    MUDHOWL_REQUIRE_DISPLAY();

    for (const auto& [label, expected] : { std::pair<juce::String, int> { "Okay", 1 }, { "Cancel", 0 } })
    {
        SCOPED_TRACE (label);
        OnScreenParent screen;
        Answer answer;
        auto* box = showQuestion (screen.parent, answer);

        // The first pair is the top button; the box is 270 wide.
        auto* okay = buttonLabelled (*box, "Okay");
        auto* cancel = buttonLabelled (*box, "Cancel");
        ASSERT_TRUE (okay != nullptr && cancel != nullptr);
        EXPECT_LT (okay->getY(), cancel->getY());
        EXPECT_EQ (box->getWidth(), 270);

        auto* pressed = buttonLabelled (*box, label);
        click (*pressed, pressed->getLocalBounds().getCentre());
        // Pressed again before the test waits for the dialog to go: a second click on a box that
        // is closing must not raise the count above 1.
        click (*pressed, pressed->getLocalBounds().getCentre());
        EXPECT_TRUE (gone (screen.parent));
        EXPECT_EQ (answer.calls, 1);
        EXPECT_EQ (answer.result, expected);
        EXPECT_TRUE (answer.deleted);
    }
}

// The box is as tall as its text needs: a short gap, never an empty band,
// between the last line and the first button.
TEST (FullClientDialog, MessageBoxHeightFollowsItsText)
{
    // The texts are chosen to wrap to different numbers of lines, and the boxes are measured
    // without being shown, so no display is needed.
    const struct
    {
        const char* what;
        juce::String text;
        int buttons;
    } cases[] = {
        { "one line, one button", "Preset name must not be empty", 1 },
        { "two lines, two buttons", "You are about to overwrite an existing preset! Are you sure you want to continue?", 2 },
        { "a paragraph, one button",
          "No internet sites seem to be accessible from your computer. Before trying again, please check that your "
          "network is working correctly, and make sure that any firewall/security software installed on your "
          "machine isn't blocking your web connection.", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<std::pair<juce::String, int>> pairs { { "Okay", 1 } };
        if (c.buttons == 2)
            pairs.push_back ({ "Cancel", 0 });
        Dialog::MessageBox box (c.text, pairs, "G");

        const auto textHeight = (int) std::ceil (box.getTextHeight());
        EXPECT_EQ (box.getWidth(), 270);
        // For a text 15 pixels high, one button gives 110 + 15 + 34 = 159 and two give 193. The
        // text height is rounded up first, so a part of a pixel counts as a whole one.
        EXPECT_EQ (box.getHeight(), 110 + textHeight + 34 * c.buttons);

        const auto textBottom = box.getTextArea().getY() + textHeight;
        // The list of buttons runs from the bottom up: its last entry is the top button, and its
        // first is the lowest, used below for the gap to the box's edge.
        const auto firstButtonTop = box.getButtons().getLast()->getY();
        EXPECT_EQ (firstButtonTop - textBottom, 16);
        EXPECT_GE (box.getTextArea().getHeight(), textHeight) << "the text is not cut";
        EXPECT_EQ (box.getHeight() - box.getButtons().getFirst()->getBottom(), 16);
    }
}

// Escape on a question is its Cancel button; on a box without one, and on
// any other dialog with a Dismiss button, it closes at once, unarmed or not.
TEST (FullClientDialog, EscapeAnswersCancelOrClosesAtOnce)
{
    MUDHOWL_REQUIRE_DISPLAY();
    OnScreenParent screen;
    const juce::KeyPress escape (juce::KeyPress::escapeKey);

    Answer question;
    showQuestion (screen.parent, question);
    EXPECT_TRUE (dialogsOf (screen.parent).getFirst()->keyPressed (escape));
    EXPECT_TRUE (gone (screen.parent));
    // The dialog may be gone before its callback has run, so the answer is waited for separately.
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return question.calls == 1; }));
    EXPECT_EQ (question.result, 0);

    Answer information;
    // This box has an Okay button only. Escape must not count as pressing it, so the callback
    // stays silent.
    Dialog::showMessageBox (&screen.parent, "Saved.", information.make(), "Okay", nullptr);
    EXPECT_TRUE (dialogsOf (screen.parent).getFirst()->keyPressed (escape));
    EXPECT_TRUE (gone (screen.parent));
    EXPECT_EQ (information.calls, 0) << "closed as by its Dismiss button";

    auto early = Dialog::show (&screen.parent, "Info", plainContent (200, 100).release(), { true, true, 0.5f });
    // Makes sure the dialog is not yet armed for outside clicks, as the case is about Escape
    // working before that.
    ASSERT_FALSE (early->closesOnOutsideClick());
    EXPECT_TRUE (early->keyPressed (escape));
    EXPECT_TRUE (gone (screen.parent));

    auto fixed = Dialog::show (&screen.parent, "Fixed", plainContent (200, 100).release(), { false, false, 0.5f });
    EXPECT_TRUE (fixed->keyPressed (escape)) << "kept from the editor behind it";
    // The condition is never true, so the loop runs its full 100 ms and a close that comes late
    // would still be noticed.
    testhelpers::runMessageLoopUntil ([] { return false; }, 100);
    EXPECT_EQ (dialogsOf (screen.parent).size(), 1) << "a dialog without a Dismiss button stays";
    cmn::closeAllDialogs (screen.parent);
}

// A callback that is never called must still be deleted, or each dismissed question would leak
// one.
TEST (FullClientDialog, DismissAndParentLossNeverAnswer)
{
    MUDHOWL_REQUIRE_DISPLAY();
    OnScreenParent screen;
    Answer answer;
    showQuestion (screen.parent, answer);
    auto* dialog = dialogsOf (screen.parent).getFirst();
    ASSERT_NE (dialog, nullptr);
    EXPECT_FLOAT_EQ (dialog->getDimLevel(), 0.5f);

    auto* dismiss = dialog->getDismissButton();
    ASSERT_NE (dismiss, nullptr);
    EXPECT_EQ (dismiss->getTooltip(), "Dismiss");
    click (*dismiss, dismiss->getLocalBounds().getCentre());
    EXPECT_TRUE (gone (screen.parent));
    EXPECT_EQ (answer.calls, 0);
    EXPECT_TRUE (answer.deleted);

    // Closing every dialog from code deletes them at once, unanswered.
    Answer second;
    showQuestion (screen.parent, second);
    cmn::closeAllDialogs (screen.parent);
    EXPECT_TRUE (dialogsOf (screen.parent).isEmpty());
    EXPECT_TRUE (second.deleted);
    // Gives a call already posted the time to arrive after the dialog's deletion.
    testhelpers::runMessageLoopUntil ([] { return false; }, 50);
    EXPECT_EQ (second.calls, 0);
}

TEST (FullClientDialog, OutsideClickClosesOnlyOnceArmed)
{
    MUDHOWL_REQUIRE_DISPLAY();
    OnScreenParent screen;
    // Read before the dialog opens, so the time measured below cannot come out shorter than the
    // real wait.
    const auto opened = juce::Time::getMillisecondCounter();
    auto dialog = Dialog::show (&screen.parent, "Info", plainContent (200, 100).release(), { true, true, 0.5f });
    ASSERT_NE (dialog, nullptr);

    // Early clicks on the veil bring the dialog forward instead.
    click (screen.parent, { 5, 5 });
    testhelpers::runMessageLoopUntil ([] { return false; }, 100);
    // The handle turns null once its dialog is deleted, so this proves that the dialog is still
    // alive.
    EXPECT_NE (dialog, nullptr);

    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return dialog->closesOnOutsideClick(); }, 4000));
    // Allows 50 ms for timer inaccuracy. The subtraction is unsigned and so stays right if the
    // millisecond counter wraps round in between.
    EXPECT_GE (juce::Time::getMillisecondCounter() - opened, (juce::uint32) Dialog::outsideClickArmingMs - 50);
    click (screen.parent, { 5, 5 });
    EXPECT_TRUE (gone (screen.parent));

    // Without the Dismiss button nothing outside ever closes it.
    auto fixed = Dialog::show (&screen.parent, "Fixed", plainContent (200, 100).release(), { false, true, 0.5f });
    ASSERT_NE (fixed, nullptr);
    EXPECT_FALSE (fixed->closesOnOutsideClick());
    cmn::closeAllDialogs (screen.parent);
}

// A dialog too tall for its parent enlarges it, and the old size comes back when the last dialog
// goes, not when the tall one does.
TEST (FullClientDialog, SecondDialogAddsNoVeilAndTheParentGetsItsSizeBack)
{
    MUDHOWL_REQUIRE_DISPLAY();
    juce::Component parent;
    parent.setSize (500, 500);

    auto tall = Dialog::show (&parent, "Tall", plainContent (300, 600).release(), { true, false, 0.5f });
    ASSERT_NE (tall, nullptr);
    // Content 600 high with 25 above and below needs 650, more than the parent's 500, so the
    // height grows. The width of 300 fits, and 500 stays.
    EXPECT_EQ (parent.getBounds(), Rect (0, 0, 500, 650));
    EXPECT_EQ (tall->getBounds(), Rect (0, 0, 500, 650));
    EXPECT_EQ (tall->getContent()->getBounds(), Rect (100, 25, 300, 600));
    // The frame reaches 20 beyond the content on each side: 100 - 20 = 80, 25 - 20 = 5, 300 + 40 =
    // 340 and 600 + 40 = 640.
    EXPECT_EQ (tall->getFrame(), Rect (80, 5, 340, 640));

    auto small = Dialog::show (&parent, "Small", plainContent (100, 50).release(), { true, false, 0.5f });
    ASSERT_NE (small, nullptr);
    // It asked for 0.5 as well, but a second veil over the first would darken the parent twice.
    EXPECT_FLOAT_EQ (small->getDimLevel(), 0.0f);

    // The parent stays enlarged while a dialog remains, then comes back.
    tall->postCommandMessage (Dialog::dismissCommandId);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return tall == nullptr; }));
    EXPECT_EQ (parent.getHeight(), 650);
    small->postCommandMessage (Dialog::dismissCommandId);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return small == nullptr; }));
    EXPECT_EQ (parent.getBounds(), Rect (0, 0, 500, 500));
}

TEST (FullClientDialog, ContentDragsByItsFrameButStaysClearOfTheEdges)
{
    MUDHOWL_REQUIRE_DISPLAY();
    OnScreenParent screen;
    auto dialog = Dialog::show (&screen.parent, "Drag", plainContent (200, 100).release(), { true, false, 0.5f });
    ASSERT_NE (dialog, nullptr);
    auto* content = dialog->getContent();
    // Centred in 600 by 500: (600 - 200) / 2 = 200 across and (500 - 100) / 2 = 200 down.
    EXPECT_EQ (content->getBounds(), Rect (200, 200, 200, 100));

    // Grabbed by the margin around the content.
    drag (*dialog, { 190, 250 }, { 90, 280 });
    // The pointer went 100 left and 30 down, and the content moved by as much.
    EXPECT_EQ (content->getBounds(), Rect (100, 230, 200, 100));

    drag (*dialog, { 90, 250 }, { -400, -400 });
    // Held 20 from the left and top edges, which is the width of the frame, so the margin can
    // still be grabbed there.
    EXPECT_EQ (content->getPosition(), juce::Point<int> (20, 20));

    drag (*dialog, { 15, 50 }, { 2000, 2000 });
    // To the right and below, the limit is the parent's own corner, with no 20 kept free for the
    // frame.
    EXPECT_EQ (content->getBounds().getBottomRight(), juce::Point<int> (600, 500));
    cmn::closeAllDialogs (screen.parent);
}

// Null content is refused: nothing is added to the parent, and the caller gets null back, which it
// has to expect.
TEST (FullClientDialog, ShowWithoutContentShowsNothing)
{
    juce::Component parent;
    parent.setSize (300, 300);
    EXPECT_EQ (Dialog::show (&parent, "None", nullptr, {}), nullptr);
    EXPECT_TRUE (dialogsOf (parent).isEmpty());
}

TEST (FullClientDialog, QuittingTheApplicationEndsEveryOpenDialogAtOnce)
{
    MUDHOWL_REQUIRE_DISPLAY();
    OnScreenParent screen;
    Answer answer;
    showQuestion (screen.parent, answer);
    ASSERT_EQ (dialogsOf (screen.parent).size(), 1);

    // Takes no parent, so it finds the open dialogs by itself. The checks follow without running
    // the message loop, as a quitting program may not run it again.
    cmn::endOpenEditorDialogs();
    EXPECT_TRUE (dialogsOf (screen.parent).isEmpty());
    EXPECT_TRUE (answer.deleted);
    EXPECT_EQ (answer.calls, 0);
}
