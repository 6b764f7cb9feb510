/*
 * Drives the parameter-bound knob, switch and lamp controls with synthetic mouse events and
 * parameter writes, then compares their painted pixels with frames cut from the embedded picture
 * strips. The tests build a PedalRig first and take controls and parameters from it, so the rig
 * has to outlive both. Parameter writes show in a control at once, whereas button clicks, typed
 * text and timers act through the message loop and are waited for with runMessageLoopUntil. The
 * knobs share a single value popup, which the popup tests fetch through a static accessor and
 * follow from press to removal.
 */
#include "ControlTestRig.h"
#include "TestHelpers.h"

#include "effects/circuits/CleanGain.h"

#include <gtest/gtest.h>

using namespace controltest;

namespace
{
// The first knob ends at x = 39 + 83 = 122 and the second starts at 142, so they do not overlap.
// Both are the same size, which lets one local centre point serve for either knob.
const juce::Rectangle<int> knobBounds { 39, 39, 83, 83 };
const juce::Rectangle<int> secondKnobBounds { 142, 39, 83, 83 };
} // namespace

TEST (ParamRotaryKnob, ShowsTheFrameOfItsParameterValue)
{
    PedalRig rig;
    auto knob = rig.knob ("volumeParam", knobBounds);
    auto& volume = rig.parameter ("volumeParam");

    struct Case
    {
        float value;
        int frame;
    };
    // Frames run from 0 to 104, so 0.5 gives 0.5 * 104 = 52. The value 0.001 gives about 0.1 and
    // must still show frame 1: plain rounding would leave a slightly opened knob looking fully
    // closed.
    for (const auto& c : { Case { 0.0f, 0 }, Case { 0.001f, 1 }, Case { 0.5f, 52 }, Case { 1.0f, 104 } })
    {
        SCOPED_TRACE (c.value);
        volume.setValueNotifyingHost (c.value);

        const auto shot = snapshot (*knob);
        EXPECT_TRUE (samePixels (shot, frameAt (EmbeddedResourceIds::knobStrip, c.frame, knob->getLocalBounds())));
        // The neighbouring frame must differ, otherwise a strip of identical pictures would pass
        // the check above. Frame 0 has no predecessor and is compared with frame 1.
        EXPECT_FALSE (samePixels (shot, frameAt (EmbeddedResourceIds::knobStrip, c.frame == 0 ? 1 : c.frame - 1,
                                                 knob->getLocalBounds())));
    }
}

TEST (ParamRotaryKnob, DragWheelAndDoubleClickDriveTheBoundEffectParameter)
{
    PedalRig rig;
    auto knob = rig.knob ("volumeParam", knobBounds);
    auto& volume = rig.parameter ("volumeParam");
    // The volume parameter is expected to pass its value on to this effect parameter, so the test
    // reads both after a gesture to see that the whole chain moved.
    auto* gain = rig.effectParameter (pdb::CleanGain::typeUid, 1, "gain");
    ASSERT_NE (gain, nullptr);

    volume.setValueNotifyingHost (0.2f);
    auto& slider = knob->getSlider();
    const auto before = snapshot (*knob);

    // Half the 250-pixel drag travel, right and up counting alike.
    const juce::Point<float> start (40.0f, 40.0f);
    // The drag goes 75 pixels right and 50 up (negative y), together 125 of 250, which adds 0.5 to
    // the starting 0.2 and gives 0.7.
    slider.mouseDown (mouseEvent (slider, start, start));
    slider.mouseDrag (mouseEvent (slider, start + juce::Point<float> (75.0f, -50.0f), start));
    slider.mouseUp (mouseEvent (slider, start + juce::Point<float> (75.0f, -50.0f), start, 1, {}));

    EXPECT_NEAR (volume.getValue(), 0.7f, 1e-4f);
    EXPECT_NEAR (gain->getValue(), 0.7f, 1e-4f);
    EXPECT_FALSE (samePixels (before, snapshot (*knob)));
    // 0.7 * 104 = 72.8, which lands on frame 73.
    EXPECT_TRUE (samePixels (snapshot (*knob), frameAt (EmbeddedResourceIds::knobStrip, 73, knob->getLocalBounds())));

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    // Only the direction of the wheel step is checked, since its size depends on the slider's own
    // scaling.
    slider.mouseWheelMove (mouseEvent (slider, start, start, 0, {}), wheel);
    EXPECT_GT (volume.getValue(), 0.7f);

    slider.mouseDoubleClick (mouseEvent (slider, start, start, 2));
    EXPECT_NEAR (volume.getValue(), volume.getDefaultValue(), 1e-6f);
    EXPECT_NEAR (gain->getValue(), gain->getDefaultValue(), 1e-6f);
}

TEST (ParamRotaryKnob, ATwoValuedParameterFlipsOnAClickAsOneGesture)
{
    PedalRig rig;
    auto knob = rig.knob ("bypass", knobBounds);
    auto& bypass = rig.parameter ("bypass");
    // The waits below look for 1 after the first click and 0 after the second, so the parameter
    // has to start at 0.
    ASSERT_EQ (bypass.getValue(), 0.0f);

    struct GestureCount : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override {}
        // Starts and ends are counted apart, so a gesture left open or one opened twice would show
        // up as unequal or wrong counts.
        void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended) += 1; }
        int begun = 0, ended = 0;
    } gestures;
    bypass.addListener (&gestures);

    click (knob->getSlider());
    EXPECT_EQ (bypass.getValue(), 0.0f) << "the flip waits for the message loop";
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return bypass.getValue() == 1.0f; }));
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);

    click (knob->getSlider());
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return bypass.getValue() == 0.0f; }));

    // The counter is a local that is destroyed before the rig, so the parameter must drop its
    // pointer here.
    bypass.removeListener (&gestures);
}

TEST (ParamRotaryKnob, OnePopupAtATimeShowingOnlyItsOwnKnobsValue)
{
    PedalRig rig;
    auto volumeKnob = rig.knob ("volumeParam", knobBounds);
    auto toneKnob = rig.knob ("toneParam", secondKnobBounds);
    auto& volume = rig.parameter ("volumeParam");
    auto& tone = rig.parameter ("toneParam");
    using Popup = cmn::ParamRotaryKnob::PopupDisplayComponent;

    const auto centre = volumeKnob->getLocalBounds().getCentre().toFloat();
    // The press is not followed by a release, which keeps the popup open for all the checks below.
    volumeKnob->getSlider().mouseDown (mouseEvent (volumeKnob->getSlider(), centre, centre));

    auto* popup = cmn::ParamRotaryKnob::getSharedPopup();
    ASSERT_NE (popup, nullptr);
    EXPECT_EQ (&popup->getOwner(), volumeKnob.get());
    // The popup is a child of the face and not of the knob, so it can lie outside the knob's
    // bounds. It also means that the positions compared below share one coordinate space.
    EXPECT_EQ (popup->getParentComponent(), &rig.face);
    EXPECT_TRUE (popup->isVisible());
    EXPECT_EQ (popup->getText(), volume.getText (volume.getValue(), 0));
    EXPECT_EQ (popup->getLabel().getText(), popup->getText());
    EXPECT_LT (popup->getBounds().getCentreY(), volumeKnob->getY()) << "the bubble sits above its knob";
    EXPECT_EQ (popup->getBounds().getCentreX(), volumeKnob->getBounds().getCentreX());

    // Automation of another knob leaves this popup alone; its own knob's moves show.
    const auto shown = popup->getText();
    tone.setValueNotifyingHost (0.9f);
    EXPECT_EQ (popup->getText(), shown);
    EXPECT_EQ (popup->getLabel().getText(), shown);
    volume.setValueNotifyingHost (0.1f);
    // No message loop runs between the write and this check, so the popup text has to follow its
    // parameter synchronously.
    EXPECT_EQ (popup->getText(), volume.getText (0.1f, 0));

    // Pressing the other knob replaces the popup.
    const juce::Component::SafePointer<Popup> first (popup);
    // This press deletes the first popup, after which the raw popup pointer dangles. The
    // SafePointer turns null instead and so proves the deletion.
    toneKnob->getSlider().mouseDown (mouseEvent (toneKnob->getSlider(), centre, centre));
    EXPECT_EQ (first.getComponent(), nullptr);
    ASSERT_NE (cmn::ParamRotaryKnob::getSharedPopup(), nullptr);
    EXPECT_EQ (&cmn::ParamRotaryKnob::getSharedPopup()->getOwner(), toneKnob.get());
    int popups = 0;
    // Counting the face's children catches an old popup that was replaced in the shared pointer
    // but left on screen.
    for (auto* child : rig.face.getChildren())
        popups += dynamic_cast<Popup*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (popups, 1);

    // Destroying any knob removes it.
    volumeKnob.reset();
    // The popup belonged to toneKnob at this point, yet destroying volumeKnob is enough to take it
    // away.
    EXPECT_EQ (cmn::ParamRotaryKnob::getSharedPopup(), nullptr);
}

TEST (ParamRotaryKnob, PopupGoesItsTimeAfterRelease)
{
    PedalRig rig;
    auto knob = rig.knob ("toneParam", knobBounds);
    // A short time keeps the test quick. It is set before the press so that it already holds when
    // the release starts the timer.
    knob->popupTime = 30;
    auto& slider = knob->getSlider();
    const auto centre = knob->getLocalBounds().getCentre().toFloat();

    slider.mouseDown (mouseEvent (slider, centre, centre));
    ASSERT_NE (cmn::ParamRotaryKnob::getSharedPopup(), nullptr);
    // While the button is held the popup has no time limit; the countdown begins with the release.
    EXPECT_FALSE (cmn::ParamRotaryKnob::getSharedPopup()->isHideTimerRunning());

    slider.mouseUp (mouseEvent (slider, centre, centre, 1, {}));
    EXPECT_TRUE (cmn::ParamRotaryKnob::getSharedPopup()->isHideTimerRunning());
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([] { return cmn::ParamRotaryKnob::getSharedPopup() == nullptr; }));
}

TEST (ParamRotaryKnob, TypingIntoThePopupSetsTheValue)
{
    PedalRig rig;
    auto knob = rig.knob ("volumeParam", knobBounds);
    auto& volume = rig.parameter ("volumeParam");
    auto& slider = knob->getSlider();
    const auto centre = knob->getLocalBounds().getCentre().toFloat();

    slider.mouseDown (mouseEvent (slider, centre, centre));
    auto* popup = cmn::ParamRotaryKnob::getSharedPopup();
    ASSERT_NE (popup, nullptr);

    popup->getLabel().showEditor();
    auto* editor = popup->getLabel().getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText ("6 dB");
    // Passing false keeps the typed text and commits it; true would discard it.
    popup->getLabel().hideEditor (false);

    // Ending the edit starts the hide timer by itself: this test sends no mouse release.
    EXPECT_TRUE (popup->isHideTimerRunning());
    // The typed text is applied through the message loop. The normalised value is converted back
    // to the parameter's own range, so the result can be compared with the 6 that was typed.
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return std::abs (volume.convertFrom0to1 (volume.getValue()) - 6.0f) < 1e-3f; }));
}

TEST (ParamSwitch, TogglesBypassAndFollowsItsValue)
{
    PedalRig rig;
    auto lever = rig.bypassSwitch ({ 40, 222, 45, 83 });
    auto& bypass = rig.parameter ("bypass");
    const auto size = lever->getLocalBounds();

    EXPECT_TRUE (samePixels (snapshot (*lever), frameAt (EmbeddedResourceIds::bypassSwitchStrip, 0, size)));

    // A click flashes the button down, which counts as the pointer over it,
    // until the flash has been painted once.
    lever->getButton().triggerClick();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return bypass.getValue() == 1.0f; }));
    // The picture is discarded; the call is made for its painting, which ends the flash.
    snapshot (*lever);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return lever->getButton().getState() == juce::Button::buttonNormal; }));
    EXPECT_TRUE (samePixels (snapshot (*lever), frameAt (EmbeddedResourceIds::bypassSwitchStrip, 1, size)));

    // Values between the ends show the nearer position: 0.3 gives frame 0 and 0.7 gives frame 1.
    for (const auto& [value, frame] : { std::pair { 0.3f, 0 }, std::pair { 0.7f, 1 } })
    {
        SCOPED_TRACE (value);
        bypass.setValueNotifyingHost (value);
        EXPECT_TRUE (samePixels (snapshot (*lever), frameAt (EmbeddedResourceIds::bypassSwitchStrip, frame, size)));
    }

    // The pointer over it dims the frame.
    lever->getButton().setState (juce::Button::buttonOver);
    // The parameter still holds the 0.7 of the last case, hence frame 1, now drawn with the hover
    // alpha.
    EXPECT_TRUE (samePixels (snapshot (*lever), frameAt (EmbeddedResourceIds::bypassSwitchStrip, 1, size, cmn::ParamSwitch::hoverAlpha)));

    lever->setTooltip ("Switch the effect on or off");
    // The inner button is the component the pointer meets, so a tooltip set on the switch has to
    // be handed on to it.
    EXPECT_EQ (lever->getButton().getTooltip(), "Switch the effect on or off");
}

TEST (ParamControlStatic, LampPaintsBlueLitOrNothingByItsFrame)
{
    PedalRig rig;
    auto lamp = rig.lamp ({ 288, 248, 31, 31 });
    const auto size = lamp->getLocalBounds();
    const juce::Colour blue (cmn::ParamControlBase::fallbackColour);

    EXPECT_FALSE (lamp->isOpaque());
    // Before any frame is set the lamp paints the fallback colour even though it has a strip.
    // Pixel (15, 15) is the centre of its 31 x 31 area.
    EXPECT_EQ (snapshot (*lamp).getPixelAt (15, 15), blue);

    lamp->setFrameIndex (1);
    EXPECT_TRUE (samePixels (snapshot (*lamp), frameAt (EmbeddedResourceIds::lampStrip, 1, size)));
    EXPECT_FALSE (samePixels (snapshot (*lamp), frameAt (EmbeddedResourceIds::lampStrip, 0, size)));

    lamp->setFrameIndex (2);
    // Frame 2 must leave the canvas untouched, so the expected picture is an ARGB image cleared to
    // transparent.
    EXPECT_TRUE (samePixels (snapshot (*lamp), juce::Image (juce::Image::ARGB, size.getWidth(), size.getHeight(), true)));

    // Without a strip the control is an opaque blue block.
    cmn::ParamControlStatic bare (&rig.context, nullptr);
    bare.setSize (10, 10);
    EXPECT_TRUE (bare.isOpaque());
    // Pixel (9, 9) is the last one of the 10 x 10 area, so the fill has to reach the far corner.
    EXPECT_EQ (snapshot (bare).getPixelAt (9, 9), blue);
}

TEST (ParamControls, WithoutTheirPictureKnobAndSwitchStillWork)
{
    PedalRig rig;
    // Both controls are built directly to give them other strips than the rig's helpers would.
    // They are declared after the rig and so are destroyed before the context and parameters they
    // refer to.
    cmn::ParamRotaryKnob knob (rig.context, rig.parameter ("toneParam"), PedalRig::strip (64010));
    cmn::ParamSwitch lever (&rig.context, rig.parameter ("bypass"), PedalRig::strip (13));
    rig.place (knob, knobBounds);
    rig.place (lever, { 40, 222, 45, 83 });

    // The knob falls back to the look's rotary slider; the switch shows nothing.
    EXPECT_FALSE (samePixels (snapshot (knob), juce::Image (juce::Image::ARGB, 83, 83, true)));
    EXPECT_TRUE (samePixels (snapshot (lever), juce::Image (juce::Image::ARGB, 45, 83, true)));

    // The switch paints nothing here, but its button still takes clicks and moves the parameter.
    lever.getButton().triggerClick();
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.parameter ("bypass").getValue() == 1.0f; }));
}
