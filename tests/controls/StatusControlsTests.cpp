/*
 * Exercises the status bar's choice selectors, input selector, call-out buttons and CPU meter
 * against a real processor and its editor. A test creates an EditorRig, attaches a control to the
 * editor, then changes the value from one side (a click, a slider move or a parameter write,
 * sometimes from another thread) and checks the other side. Changes from outside reach the
 * controls on the message thread, so the tests poll with runMessageLoopUntil, or call settle when
 * there is no condition to wait for. Pop-up contents are owned by the test or by a call-out box,
 * and pointers into them end with that owner.
 */
#include "TestHelpers.h"
#include "editor/EditorTestHelpers.h"

#include "constants/Icons.h"
#include "controls/CPUMeter.h"
#include "controls/DryWetControl.h"
#include "controls/InputSelector.h"
#include "controls/OsControl.h"
#include "processor/PercentParameter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace editortest;

namespace
{
/** The product editor on a real processor, closed as a host closes it. */
struct EditorRig
{
    MudHowlProcessor processor;
    cmn::PluginEditor* editor = nullptr;

    EditorRig()
    {
        // The cast gives null both when no editor was made and when it is of another type.
        // Throwing here fails the test at once, before anything dereferences the pointer.
        editor = dynamic_cast<cmn::PluginEditor*> (processor.createEditorIfNeeded());
        if (editor == nullptr)
            throw std::runtime_error ("no editor");
    }

    // The destructor body runs before the members are destroyed, so the editor is closed while its
    // processor still exists.
    ~EditorRig() { closeEditor (processor); }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        // The result is dereferenced unchecked, so the id must be one that the processor's tree
        // has.
        return *processor.getParameterTree().getParameter (id);
    }

    /** Lets pending asynchronous updates run. */
    static void settle()
    {
        // Several short passes are made because an update may post another one that only a later
        // pass delivers. Together they take about 25 ms.
        for (int i = 0; i < 5; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
};

/** A mouse event on c at its centre with the given buttons held. */
juce::MouseEvent mouseAt (juce::Component& c, juce::ModifierKeys mods)
{
    // The current position and the mouse-down position are the same point, and the last argument
    // says the mouse was not dragged, so the event reads as a plain single click.
    const auto pos = c.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, pos, now, 1,
                             false);
}

void releaseOn (juce::Component& c)
{
    // The handlers are called directly, so neither the real pointer nor a window takes part. The
    // press carries the left button and the release carries no button.
    c.mouseDown (mouseAt (c, juce::ModifierKeys::leftButtonModifier));
    c.mouseUp (mouseAt (c, {}));
}
} // namespace

TEST (ParameterChoiceSelector, JoinedButtonsSetTheChoiceAndFollowItOnTheMessageThreadOnly)
{
    MUDHOWL_REQUIRE_DISPLAY();
    EditorRig rig;
    cmn::StatusBarButton::ParameterChoiceSelector selector (*rig.editor, "os_factor");
    auto& mode = dynamic_cast<juce::AudioParameterChoice&> (rig.parameter ("os_factor"));
    const auto& buttons = selector.getButtons();

    // Three choices are the least this test can use: it selects the last one and then index 1, and
    // the two must differ.
    ASSERT_GE (mode.choices.size(), 3);
    ASSERT_EQ (buttons.size(), mode.choices.size());
    EXPECT_EQ (selector.getName(), mode.getName (64));
    EXPECT_EQ (selector.getBounds(), juce::Rectangle<int> (0, 0, 100, 28));

    // Joined buttons of (w - 8) / n pixels from x = 4, the remainder left free.
    selector.setSize (162, 28);
    // The integer division drops the remainder: with three choices, 154 / 3 = 51, so the buttons
    // cover 153 pixels and one stays free at the right.
    const auto bw = 154 / buttons.size();
    for (int i = 0; i < buttons.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (buttons[i]->getBounds(), juce::Rectangle<int> (4 + i * bw, 4, bw, 20));
        EXPECT_EQ (buttons[i]->getButtonText(), mode.choices[i]);
        EXPECT_EQ (buttons[i]->getToggleState(), i == 0);
        EXPECT_EQ (buttons[i]->isConnectedOnLeft(), i > 0);
        EXPECT_EQ (buttons[i]->isConnectedOnRight(), i < buttons.size() - 1);
    }

    int changes = 0;
    selector.onChange = [&] { ++changes; };

    // A click sets the parameter as one gesture and moves the selection.
    buttons.getLast()->triggerClick();
    // triggerClick only posts the click, so the loop has to run before the parameter and the
    // buttons can be read.
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return changes == 1; }));
    EXPECT_EQ (mode.getIndex(), buttons.size() - 1);
    EXPECT_TRUE (buttons.getLast()->getToggleState());
    EXPECT_FALSE (buttons[0]->getToggleState());
    EXPECT_EQ (changes, 1);

    // A change from another thread leaves the buttons alone until the message
    // thread runs; then they show the value as it is by then.
    std::thread other ([&] { mode.setValueNotifyingHost (mode.convertTo0to1 (1.0f)); });
    other.join();
    // join guarantees that the parameter has already changed, but no message has been dispatched
    // since, so the old button must still be on.
    EXPECT_TRUE (buttons.getLast()->getToggleState());
    EditorRig::settle();
    EXPECT_TRUE (buttons[1]->getToggleState());
    EXPECT_FALSE (buttons.getLast()->getToggleState());
    // onChange also reports changes made from outside, not just clicks on the selector.
    EXPECT_EQ (changes, 2);

    // Clicking the current choice sets the same value again and keeps it.
    buttons[1]->triggerClick();
    // The third call shows that a click on the selected button still reports, although the
    // parameter's value stays the same.
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return changes == 3; }));
    EXPECT_EQ (mode.getIndex(), 1);
    EXPECT_TRUE (buttons[1]->getToggleState());
}

TEST (ParameterChoiceSelector, AnOnOffParameterIsOneUntitledToggleAndAnUnknownIdIsEmpty)
{
    MUDHOWL_REQUIRE_DISPLAY();
    EditorRig rig;
    auto& same = rig.parameter ("os_render_same");

    cmn::StatusBarButton::ParameterChoiceSelector toggle (*rig.editor, "os_render_same");
    ASSERT_EQ (toggle.getButtons().size(), 1);
    EXPECT_EQ (toggle.getButtons()[0]->getButtonText(), "Same settings for rendering");
    // The button already carries the parameter's name as its text, so the selector's own name
    // stays empty and no title is repeated above it.
    EXPECT_TRUE (toggle.getName().isEmpty());
    EXPECT_TRUE (toggle.getButtons()[0]->getToggleState());
    EXPECT_TRUE (toggle.isParameterOn());

    toggle.getButtons()[0]->triggerClick();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return same.getValue() == 0.0f; }));
    // The wait above ends as soon as the parameter is 0; the button may need a further pass to
    // catch up.
    EditorRig::settle();
    EXPECT_FALSE (toggle.getButtons()[0]->getToggleState());
    EXPECT_FALSE (toggle.isParameterOn());

    cmn::StatusBarButton::ParameterChoiceSelector nothing (*rig.editor, "no_such_parameter");
    EXPECT_TRUE (nothing.getButtons().isEmpty());
    EXPECT_EQ (nothing.getParameter(), nullptr);
    // With no parameter behind it the selector answers "on", so callers get a usable state without
    // testing for null first.
    EXPECT_TRUE (nothing.isParameterOn());
}

TEST (InputSelector, ListsTheInputModesAndBindsInMode)
{
    MUDHOWL_REQUIRE_DISPLAY();
    EditorRig rig;
    cmn::InputSelector selector (*rig.editor);
    auto* box = selector.getComboBox();
    ASSERT_NE (box, nullptr);

    ASSERT_EQ (box->getNumItems(), 4);
    for (const auto& [index, name] : { std::pair { 0, "Stereo" }, std::pair { 1, "Left" }, std::pair { 2, "Right" }, std::pair { 3, "Mono" } })
    {
        EXPECT_EQ (box->getItemText (index), name);
        // Item ids are one above the index because a JUCE combo box uses id 0 for "nothing
        // selected".
        EXPECT_EQ (box->getItemId (index), index + 1);
    }
    EXPECT_EQ (box->getProperties()["Style"].toString(), "InputSelector");
    EXPECT_EQ (box->getTooltip(), "Input channels");

    auto& mode = dynamic_cast<juce::AudioParameterChoice&> (rig.parameter ("in_mode"));
    // Id 4 is index 3, "Mono". The synchronous notification lets the parameter be read on the next
    // line without running the loop.
    box->setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (mode.getCurrentChoiceName(), "Mono");

    // In this direction, from parameter to box, the change is waited for. convertTo0to1 turns
    // choice index 1 into the normalised value that the parameter expects.
    mode.setValueNotifyingHost (mode.convertTo0to1 (1.0f));
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return box->getText() == "Left"; }));

    // A selector made later shows the parameter's value, and leaves it alone.
    cmn::InputSelector later (*rig.editor);
    // Running the loop gives the new box a chance to send its initial selection back. The mode
    // must still be index 1 afterwards.
    EditorRig::settle();
    EXPECT_EQ (later.getComboBox()->getText(), "Left");
    EXPECT_EQ (mode.getIndex(), 1);
}

TEST (DryWetControl, ShowsTheProportionAndItsSliderChangesItUndoably)
{
    MUDHOWL_REQUIRE_DISPLAY();
    EditorRig rig;
    auto& dryWet = dynamic_cast<cvb::PercentParameter&> (rig.parameter ("dry_wet"));
    cmn::DryWetControl button (*rig.editor);
    EXPECT_EQ (button.getIcon(), cmn::Icons::dryWet);
    EXPECT_EQ (button.getTooltip(), "Dry/Wet");
    EXPECT_EQ (button.getText(), "100%");

    // A change elsewhere (a preset, the host's thread) reaches the text.
    std::thread other ([&] { dryWet.setValueNotifyingHost (0.37f); });
    other.join();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return button.getText() == "37%"; }));

    // content owns the pop-up, and popup and slider only point into it, so both are valid until
    // content is reset.
    auto content = button.createButtonCallOut();
    auto* popup = dynamic_cast<cmn::DryWetControl::ButtonPopup*> (content.get());
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (0, 0, 212, 64));
    auto& slider = popup->getSelector();
    EXPECT_EQ (slider.getName(), "Dry/Wet Proportion");
    EXPECT_EQ (slider.getBounds(), juce::Rectangle<int> (4, 28, 204, 28));
    EXPECT_NEAR (slider.getValue(), 0.37, 1e-6);

    // The thumb is 0.7 of the height tall, 12 pixels narrower than that.
    const auto thumb = slider.getThumbBounds();
    EXPECT_NEAR (thumb.getHeight(), 19.6f, 1e-4f);
    EXPECT_NEAR (thumb.getWidth(), 7.6f, 1e-4f);
    // The thumb's centre travels between 18 pixels from either end of the 204-pixel slider, a
    // range of 168. At 0.37 that is 18 + 62.16 = 80.16.
    EXPECT_NEAR (thumb.getCentreX(), 18.0f + 0.37f * (204.0f - 36.0f), 1e-3f);

    // A move in the slider is one undoable step; a double click returns to the default.
    auto& undo = rig.processor.getUndoManager();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return undo.canUndo(); })); // 37% is in the tree
    // A new transaction separates the slider's move from the earlier change to 37%. Without it a
    // single undo could revert both and miss the 0.37 expected below.
    undo.beginNewTransaction();
    slider.setValue (0.6, juce::sendNotificationSync);
    EXPECT_NEAR (dryWet.get(), 0.6f, 1e-6f);
    // The parameter changes at once, but its undo action is recorded later from the message loop.
    // Undoing before that would find this transaction empty.
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return undo.getNumActionsInCurrentTransaction() > 0; }));
    ASSERT_TRUE (undo.undo());
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return std::abs (dryWet.get() - 0.37f) < 1e-6f; }));

    slider.mouseDoubleClick (mouseAt (slider, juce::ModifierKeys::leftButtonModifier));
    EXPECT_NEAR (dryWet.get(), 1.0f, 1e-6f);

    // Right clicks do not reach the slider.
    slider.setValue (0.5, juce::sendNotificationSync);
    slider.mouseDown (mouseAt (slider, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (slider.isMouseButtonDown());
    EXPECT_NEAR (dryWet.get(), 0.5f, 1e-6f);

    // Closing the pop-up runs its close callback once.
    int closes = 0;
    popup->onClose = [&] { ++closes; };
    // This destroys the pop-up, so popup and slider must not be used from here on.
    content.reset();
    EXPECT_EQ (closes, 1);
}

TEST (OsControl, ShowsTheFactorAndItsPopUpCollapsesWithRenderSame)
{
    MUDHOWL_REQUIRE_DISPLAY();
    EditorRig rig;
    auto& factor = dynamic_cast<juce::AudioParameterChoice&> (rig.parameter ("os_factor"));
    auto& same = rig.parameter ("os_render_same");
    cmn::OsControl button (*rig.editor);
    EXPECT_EQ (button.getIcon(), cmn::Icons::oversampling);
    EXPECT_EQ (button.getTooltip(), "Oversampling");
    EXPECT_EQ (button.getText(), factor.choices[0]);

    // A change while the pop-up is closed reaches the text.
    factor.setValueNotifyingHost (factor.convertTo0to1 (2.0f));
    // The button listens to the parameter itself, so its text is right even if no pop-up has been
    // opened yet.
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return button.getText() == factor.choices[2]; }));

    auto content = button.createButtonCallOut();
    auto* popup = dynamic_cast<cmn::OsControl::ButtonPopup*> (content.get());
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getFullHeight(), 264);
    // The last row starts at 228 and is 28 tall, so it ends at 256 and 8 more pixels make 264.
    // Collapsed, the pop-up ends 4 pixels below the switch: 116 + 28 + 4 = 148.
    EXPECT_EQ (popup->getCollapsedHeight(), 148);
    EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (0, 0, 170, 148));

    // Titles above the choice rows, none above the switch.
    struct Row { int index; int top; const char* title; };
    for (const auto& r : { Row { 0, 28, "Oversampling Factor" }, Row { 1, 84, "Oversampling Mode" }, Row { 2, 116, "" },
                           Row { 3, 172, "Rendering Factor" }, Row { 4, 228, "Rendering Mode" } })
    {
        // All five rows keep their positions while the pop-up is collapsed. The rendering rows at
        // 172 and 228 simply lie below its height of 148, so expanding changes the height and
        // moves no row.
        SCOPED_TRACE (r.index);
        EXPECT_EQ (popup->getSelector (r.index).getBounds(), juce::Rectangle<int> (4, r.top, 162, 28));
        EXPECT_EQ (popup->getSelector (r.index).getName(), r.title);
    }

    // Turning the switch off shows the rendering rows, one loop pass later.
    popup->getSelector (2).getButtons()[0]->triggerClick();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return popup->getHeight() == 264; }));
    // The switch is turned back on through the parameter this time, so the pop-up has to follow
    // the value and not only its own clicks.
    same.setValueNotifyingHost (1.0f);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return popup->getHeight() == 148; }));
}

TEST (OsControl, TheFactorChosenInThePopUpSetsTheProcessorsLatency)
{
    MUDHOWL_REQUIRE_DISPLAY();
    EditorRig rig;
    rig.processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    rig.processor.prepareToPlay (48000.0, 256);
    // The baseline is read after prepareToPlay, with the factor still at its initial choice, so a
    // later difference comes from the click.
    const auto baseLatency = rig.processor.getLatencySamples();

    cmn::OsControl button (*rig.editor);
    auto content = button.createButtonCallOut();
    auto& factorRow = dynamic_cast<cmn::OsControl::ButtonPopup&> (*content).getSelector (0);
    factorRow.getButtons()[2]->triggerClick();

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // The click arrives through the message loop, and audio blocks are processed between the
    // passes, so the new factor can take effect from either side before the latency is read.
    const auto changed = testhelpers::runMessageLoopUntil ([&]
    {
        // processBlock writes its output into the same buffer, so it is cleared to feed silence
        // again on the next pass.
        buffer.clear();
        rig.processor.processBlock (buffer, midi);
        return rig.processor.getLatencySamples() != baseLatency;
    });
    EXPECT_TRUE (changed);
    EXPECT_GT (rig.processor.getLatencySamples(), baseLatency);
    rig.processor.releaseResources();
}

TEST (StatusBarButton, OpensOneCallOutPerClickInTheEditor)
{
    MUDHOWL_REQUIRE_DISPLAY();
    EditorRig rig;
    TestWindow window (*rig.editor);
    cmn::OsControl button (*rig.editor);
    // The call-out box becomes a child of the editor, so the button has to be placed inside the
    // editor before it is clicked.
    rig.editor->addAndMakeVisible (button);
    button.setBounds (400, 440, 56, 28);

    releaseOn (button);
    auto* box = button.getCallOutBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getParentComponent(), rig.editor);
    EXPECT_TRUE (button.isCallOutShowing());

    // The release that ends the click which dismissed the box opens none.
    box->dismiss();
    button.mouseUp (mouseAt (button, {}));
    // dismiss completes on the message loop, so the box is still there when the stray release
    // arrives. That is how the button can tell this release from a new click.
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return button.getCallOutBox() == nullptr; }));
    EXPECT_FALSE (button.isCallOutShowing());

    // The next click opens a new one.
    releaseOn (button);
    ASSERT_NE (button.getCallOutBox(), nullptr);
    button.getCallOutBox()->dismiss();
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return button.getCallOutBox() == nullptr; }));
    rig.editor->removeChildComponent (&button);

    // A box still open when its button goes (the editor closing) goes with
    // it, before the content could read what the button owned.
    for (auto make : { +[] (cmn::PluginEditor& e) -> std::unique_ptr<cmn::StatusBarButton> { return std::make_unique<cmn::OsControl> (e); },
                       +[] (cmn::PluginEditor& e) -> std::unique_ptr<cmn::StatusBarButton> { return std::make_unique<cmn::CPUMeter> (e); } })
    {
        // make is a plain function pointer: the unary plus converts both lambdas to the same type,
        // which the braced list needs.
        auto another = make (*rig.editor);
        rig.editor->addAndMakeVisible (*another);
        another->setBounds (400, 440, 56, 28);
        releaseOn (*another);
        ASSERT_NE (another->getCallOutBox(), nullptr);
        // The button is destroyed with its box still open. The children are checked straight away,
        // with no loop pass, so the box has to be gone by the time reset returns.
        another.reset();
        for (auto* child : rig.editor->getChildren())
            EXPECT_EQ (dynamic_cast<juce::CallOutBox*> (child), nullptr);
        // Messages still queued for the deleted button or box get their chance to run here, where
        // a stale pointer would be hit.
        EditorRig::settle();
    }
}

TEST (StatusBarButton, TextSetFromAnotherThreadArrivesOnTheMessageThreadOrIsDropped)
{
    MUDHOWL_REQUIRE_DISPLAY();
    EditorRig rig;
    // Held by pointer so that it can be destroyed in the middle of the test, while a text update
    // is still pending.
    auto button = std::make_unique<cmn::CPUMeter> (*rig.editor);

    std::thread other ([&] { button->setButtonTextAsync ("42%"); });
    other.join();
    // The text was handed over on another thread and no message has been dispatched yet, so the
    // label must still be empty.
    EXPECT_TRUE (button->getText().isEmpty());
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return button->getText() == "42%"; }));

    button->setButtonTextAsync ("gone");
    button.reset();
    // Nothing is asserted afterwards: the test passes if the pending update runs, or is cancelled,
    // without touching the deleted button.
    EditorRig::settle();
}

TEST (CPUMeter, ShowsTheLoadAsAPercentageAndKeepsBothHistories)
{
    MUDHOWL_REQUIRE_DISPLAY();
    EditorRig rig;
    // The processor hands out its measurer as const, but the test has to register render times
    // itself to get a known load.
    auto& load = const_cast<juce::AudioProcessLoadMeasurer&> (rig.processor.getLoadMeasurer());
    cmn::CPUMeter meter (*rig.editor);
    EXPECT_EQ (meter.getIcon(), cmn::Icons::cpuMeter);
    EXPECT_EQ (meter.getTooltip(), "CPU usage");
    EXPECT_TRUE (meter.getText().isEmpty());

    // A long tick before any sample reads the zero-filled ring.
    meter.updateLongHistory();
    // The text is refreshed by the long tick, which is why it was empty until now.
    EXPECT_EQ (meter.getText(), "0%");

    // Blocks that take three times their real-time length: an overrun shows 100%.
    load.reset (48000.0, 480);
    // A block of 480 samples at 48000 Hz lasts 10 ms, so 30 ms is three times real time. The
    // measurer smooths its reading, so it takes a run of blocks to climb to the limit.
    for (int i = 0; i < 40; ++i)
        load.registerRenderTime (30.0, 480);
    // These check the measurer, not the meter: the percentages below mean something only if the
    // load really stands at its maximum and overruns were counted.
    ASSERT_GE (load.getLoadAsProportion(), 0.999);
    ASSERT_GT (load.getXRunCount(), 0);
    meter.sampleLoad();
    meter.updateLongHistory();
    EXPECT_EQ (meter.getText(), "100%");
    EXPECT_EQ (meter.getRecentHistory().latest(), 100.0f);
    EXPECT_EQ (meter.getLongHistory().latest(), 100.0f);

    // A quarter of the block time settles at 25%.
    for (int i = 0; i < 200; ++i)
        load.registerRenderTime (2.5, 480);
    // 2.5 ms of 10 ms is 25%. One new sample is enough to change the text although the recent ring
    // still holds 100 and many zeros, so the reading is neither the peak nor the average of the
    // whole ring.
    meter.sampleLoad();
    meter.updateLongHistory();
    EXPECT_EQ (meter.getText(), "25%");

    // The rings wrap: 256 recent and 512 long samples.
    for (int i = 0; i < 600; ++i)
    {
        meter.sampleLoad();
        meter.updateLongHistory();
    }
    const auto recent = meter.getRecentHistory();
    // writeCount goes on counting past the ring's size. Two earlier samples plus 600 make 602, and
    // the long history had three earlier ticks, hence 603. Both exceed their sizes of 256 and 512,
    // so both rings have wrapped.
    EXPECT_EQ (recent.writeCount, 602u);
    EXPECT_EQ (recent.values.size(), 256u);
    EXPECT_EQ (meter.getLongHistory().values.size(), 512u);
    EXPECT_EQ (meter.getLongHistory().writeCount, 603u);
}

TEST (CPUMeter, ThePopUpGraphsRepaintOnlyWhileItIsOpen)
{
    MUDHOWL_REQUIRE_DISPLAY();
    EditorRig rig;
    cmn::CPUMeter meter (*rig.editor);

    auto content = meter.createButtonCallOut();
    auto* popup = dynamic_cast<cmn::CPUMeter::CPUMeterPopup*> (content.get());
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (popup->getBounds(), juce::Rectangle<int> (0, 0, 212, 150));
    // The upper graph ends at 26 + 50 = 76, which leaves 20 pixels before the lower one at 96.
    // That one ends at 146, 4 pixels above the bottom edge.
    EXPECT_EQ (popup->getRecentGraph().getBounds(), juce::Rectangle<int> (0, 26, 212, 50));
    EXPECT_EQ (popup->getLongGraph().getBounds(), juce::Rectangle<int> (0, 96, 212, 50));

    // The graphs draw the track and the curve without touching past the rings.
    meter.sampleLoad();
    meter.updateLongHistory();
    // The snapshot makes the graphs paint without a window, at a point where the rings hold one
    // real sample and are otherwise still at their initial zeros.
    const auto image = popup->createComponentSnapshot (popup->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getWidth(), 212);

    // After closing, the ticks go on filling the histories for the next pop-up.
    content.reset();
    meter.sampleLoad();
    meter.updateLongHistory();
    // One sample came before the pop-up closed and one after it, so a count of 2 shows that the
    // meter records without a pop-up and does not reach for the deleted graphs.
    EXPECT_EQ (meter.getRecentHistory().writeCount, 2u);
    EXPECT_EQ (meter.getLongHistory().writeCount, 2u);
}
