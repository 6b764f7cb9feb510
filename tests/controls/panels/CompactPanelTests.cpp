/*
 * Checks the compact plate, the pedal face on it and their controls by running them against a real
 * processor and editor instead of mocks. Most tests build a FaceRig, which owns the processor,
 * opens its editor and finds knobs, the toggle and parameters by type or ID. A test then acts on
 * one side, such as a slider, a parameter or an audio block, and reads the result on the other.
 * Synchronous effects are read at once, while those that travel through the message queue need
 * settle() or runMessageLoopUntil() first. The last part puts the editor in a real window and
 * counts what gets repainted.
 */
#include "TestHelpers.h"
#include "editor/EditorTestHelpers.h"

#include "constants/ThemeColourTable.h"
#include "controls/ParamRotaryKnob.h"
#include "controls/ParamSwitch.h"
#include "controls/panels/MudHowlControlPanelCompact.h"
#include "controls/panels/MudHowlCtrlPanel.h"
#include "effects/EffectBase.h"
#include "effects/EffectsChain.h"
#include "look/Contrast.h"
#include "presets/PresetManager.h"
#include "processor/IAppAdapter.h"
#include "processor/VolumeFaderParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace editortest;
using Rect = juce::Rectangle<int>;
using Panel = cmn::PluginControlPanelCompact;

namespace
{
/** The product editor on a real processor, prepared for 48 kHz stereo blocks. */
struct FaceRig
{
    MudHowlProcessor processor;
    cmn::PluginEditor* editor = nullptr;
    MudHowlControlPanelCompact* panel = nullptr;
    MudHowlCtrlPanel* face = nullptr;

    FaceRig()
    {
        // The channel layout, rate and block size are set before prepareToPlay, and play() uses
        // the same 480-sample blocks.
        processor.setPlayConfigDetails (2, 2, 48000.0, 480);
        processor.prepareToPlay (48000.0, 480);
        editor = dynamic_cast<cmn::PluginEditor*> (processor.createEditorIfNeeded());
        // GoogleTest's ASSERT macros cannot be used in a constructor, so a missing editor throws.
        // A missing panel or face is left null instead, for the test to ASSERT on before using it.
        if (editor == nullptr)
            throw std::runtime_error ("no editor");
        panel = dynamic_cast<MudHowlControlPanelCompact*> (editor->getCompactPanel());
        face = panel != nullptr ? dynamic_cast<MudHowlCtrlPanel*> (panel->getEmbeddedPanel()) : nullptr;
    }

    ~FaceRig()
    {
        // The editor refers to the processor, and the processor is a member destroyed after this
        // body, so the editor has to be closed here first.
        closeEditor (processor);
        processor.releaseResources();
    }

    // Returns a reference, so an unknown ID throws instead of giving null. The search goes by
    // parameter ID and skips parameters that are not ranged.
    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        for (auto* p : processor.getParameters())
            if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (p); r != nullptr && r->getParameterID() == id)
                return *r;
        throw std::runtime_error (("no parameter " + id).toStdString());
    }

    // Reads face without a check, so a test must assert that face is not null before calling this.
    // An ID with no knob gives null.
    cmn::ParamRotaryKnob* knob (const juce::String& id) const
    {
        for (auto* c : face->getControls())
            if (auto* k = dynamic_cast<cmn::ParamRotaryKnob*> (c); k != nullptr && k->getParamID() == id)
                return k;
        return nullptr;
    }

    // Takes the first ParamSwitch among the face's controls, without looking at its ID. It needs a
    // non-null face, like knob().
    cmn::ParamSwitch* toggle() const
    {
        for (auto* c : face->getControls())
            if (auto* s = dynamic_cast<cmn::ParamSwitch*> (c))
                return s;
        return nullptr;
    }

    /** Runs blocks of a 440 Hz sine of that peak (0: silence) through processBlock. */
    void play (float peak, int blocks, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, 480);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            // The phase moves once per sample, outside the channel loop, so the channels carry the
            // same signal. One block of 480 samples holds 440 * 480 / 48000 = 4.4 cycles, enough
            // for a single block to come very close to the peak.
            for (int i = 0; i < buffer.getNumSamples(); ++i, phase += juce::MathConstants<double>::twoPi * 440.0 / 48000.0)
                for (int ch = 0; ch < channels; ++ch)
                    buffer.setSample (ch, i, peak * (float) std::sin (phase));
            // processBlock works in place, which is why the buffer is filled again for every
            // block.
            processor.processBlock (buffer, midi);
        }
    }

    static void settle()
    {
        // Gives the message loop about 25 ms in five short runs, so that an update which posts a
        // further update is also delivered. It waits for no condition; where a definite result is
        // expected, runMessageLoopUntil() is used.
        for (int i = 0; i < 5; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    // In radians, kept between calls to play() so that the sine runs on without a jump at a block
    // or call boundary.
    double phase = 0.0;
};

/** The effect parameter a knob parameter drives, by the product's knob table. */
juce::RangedAudioParameter* boundEffectParameter (MudHowlProcessor& p, const juce::String& knobId)
{
    // A row names the effect by UID and instance number, as the same effect type can be in the
    // chain more than once. The result points into an effect now in the chain, so look it up again
    // after a preset load, which replaces the effects.
    for (const auto& row : MudHowlProcessor::getCtrlParamTable())
        if (row.ctrlParamId == knobId)
            for (auto* effect : p.getEffectsChain()->getEffects())
                if (effect->getUid() == row.effectUid && effect->getInstanceNumber() == row.effectInst)
                    return dynamic_cast<juce::RangedAudioParameter*> (effect->getParameters().getParameter (row.effectParamId));
    // Reached when the table has no row for the knob or the chain lacks the effect that the row
    // names. A parameter that is not ranged also gives null, through the cast above.
    return nullptr;
}

/** Exposes the base layout's rounding rule. */
struct RoundingProbe : cmn::PluginControlPanel
{
    using cmn::PluginControlPanel::boundsFromRelative;
};
} // namespace

// The numbers fit together: the background stops at 448 of 478 px, which leaves a 30 px row at the
// bottom, and the status controls at y 450 with height 28 end exactly at 478.
TEST (CompactPanel, ThePlateAndThePedalFacePlaceEveryChildByTheirTables)
{
    MUDHOWL_REQUIRE_DISPLAY();
    FaceRig rig;
    ASSERT_NE (rig.panel, nullptr);
    ASSERT_NE (rig.face, nullptr);
    auto& panel = *rig.panel;

    EXPECT_EQ (panel.getLocalBounds(), Rect (0, 0, 869, 478));
    EXPECT_EQ (panel.getBackgroundArea(), Rect (0, 0, 869, 448));
    EXPECT_FALSE (panel.isStatusBarVisible());
    EXPECT_TRUE (panel.isOpaque());

    struct Row { const char* name; juce::Component* child; Rect bounds; };
    for (const auto& r : { Row { "pedal face", rig.face, { 253, 29, 364, 378 } },
                           Row { "input meter", &panel.getInputMeter(), { 101, 66, 47, 305 } },
                           Row { "input fader", &panel.getInputFader(), { 43, 59, 47, 345 } },
                           Row { "output meter", &panel.getOutputMeter(), { 727, 66, 47, 305 } },
                           Row { "output fader", &panel.getOutputFader(), { 786, 59, 47, 345 } },
                           Row { "input selector", &panel.getInputSelector(), { 220, 452, 100, 24 } },
                           Row { "dry/wet", &panel.getDryWetControl(), { 360, 450, 56, 28 } },
                           Row { "oversampling", &panel.getOsControl(), { 456, 450, 56, 28 } },
                           Row { "cpu", &panel.getCPUMeter(), { 552, 450, 56, 28 } } })
    {
        // Names the row in a failure message. The checks are EXPECTs, so one misplaced child does
        // not hide the others.
        SCOPED_TRACE (r.name);
        EXPECT_EQ (r.child->getBounds(), r.bounds);
        EXPECT_TRUE (r.child->isVisible());
    }
    // The button exists on this plate but stays hidden, unlike on the base plate in the next test.
    // Here the pedal's own toggle shows the bypass state.
    EXPECT_FALSE (panel.getBypassButton().isVisible());

    // The pedal face at its natural size: knobs, toggle and lamp by its table.
    const auto& controls = rig.face->getControls();
    // Fatal, because the lookups below search this list.
    ASSERT_EQ (controls.size(), 5);
    for (const auto& [id, bounds] : { std::pair { "volumeParam", Rect (39, 39, 83, 83) },
                                      std::pair { "toneParam", Rect (142, 39, 83, 83) },
                                      std::pair { "sustainParam", Rect (245, 39, 84, 83) } })
    {
        SCOPED_TRACE (id);
        auto* knob = rig.knob (id);
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->getBounds(), bounds);
        // A width of 0 means that the knob has no value box beside it.
        EXPECT_EQ (knob->getSlider().getTextBoxWidth(), 0);
        EXPECT_EQ (knob->popupOutlineColour, juce::Colour (0xffc0c0c0));
    }
    ASSERT_NE (rig.toggle(), nullptr);
    EXPECT_EQ (rig.toggle()->getBounds(), Rect (40, 222, 45, 83));
    ASSERT_NE (rig.face->getLamp(), nullptr);
    EXPECT_EQ (rig.face->getLamp()->getBounds(), Rect (288, 248, 31, 31));

    // The face's picture lets presses through to the plate; its controls take theirs.
    bool self = true, children = false;
    // Both flags are outputs and start as the opposite of what is expected, so the checks cannot
    // pass on their initial values.
    rig.face->getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);
}

TEST (CompactPanel, TheBasePlateAndTheLayoutRoundingRule)
{
    MUDHOWL_REQUIRE_DISPLAY();
    FaceRig rig;
    Panel plate (*rig.editor, -1, 0.5f);
    // 2660 x 605 at 0.5, the half pixel rounded to even as JUCE rounds.
    EXPECT_EQ (plate.getLocalBounds(), Rect (0, 0, 1330, 302));
    // Lays the children out explicitly before their bounds are read. The expected values go
    // through the same rounding function as the layout, and the fixed numbers further down pin
    // that function itself.
    plate.resized();
    EXPECT_EQ (plate.getInputFader().getBounds(), RoundingProbe::boundsFromRelative ({ 0.024812, 0.140496, 0.0214286, 0.755372 }, 1330, 302));
    EXPECT_TRUE (plate.getBypassButton().isVisible());
    EXPECT_EQ (plate.getBypassButton().getName(), "bypass_btn");
    EXPECT_EQ (plate.getDisplayArea(), RoundingProbe::boundsFromRelative ({ 0.103008, 0.0662252, 0.790977, 0.827815 }, 1330, 302));

    // Left and top rounded down, right and bottom rounded up.
    EXPECT_EQ (RoundingProbe::boundsFromRelative ({ 0.25, 0.5, 0.5, 0.25 }, 100, 100), Rect (25, 50, 50, 25));
    // Left is 25.5, rounded down to 25, and right is 75.5, rounded up to 76, which gives a width
    // of 51 instead of 50. The case above falls on whole pixels and so does not grow.
    EXPECT_EQ (RoundingProbe::boundsFromRelative ({ 0.255, 0.255, 0.5, 0.5 }, 100, 100), Rect (25, 25, 51, 51));

    // The bypass picture follows "bypass".
    auto& bypass = rig.parameter ("bypass");
    // The value is normalised, so 1 means bypassed. The button picks it up through the message
    // loop, hence the wait.
    bypass.setValueNotifyingHost (1.0f);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return plate.getBypassButton().getToggleState(); }));
}

TEST (PedalFace, KnobsDriveTheirEffectParametersInTheChainAndFollowThem)
{
    MUDHOWL_REQUIRE_DISPLAY();
    FaceRig rig;
    ASSERT_NE (rig.face, nullptr);

    for (const auto* id : { "volumeParam", "toneParam", "sustainParam" })
    {
        SCOPED_TRACE (id);
        auto* knob = rig.knob (id);
        auto* effectParameter = boundEffectParameter (rig.processor, id);
        ASSERT_NE (knob, nullptr);
        ASSERT_NE (effectParameter, nullptr);
        auto& slider = knob->getSlider();

        // Knob to chain.
        slider.setValue (slider.proportionOfLengthToValue (0.8), juce::sendNotificationSync);
        EXPECT_NEAR (effectParameter->getValue(), 0.8f, 1e-3f);

        // Chain to knob (an undo, a preset, the host).
        effectParameter->setValueNotifyingHost (0.25f);
        ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return std::abs (slider.valueToProportionOfLength (slider.getValue()) - 0.25) < 1e-3; }));
    }
}

TEST (PedalFace, ReloadingThePresetLeavesEachKnobAndItsFrameAtTheLoadedValue)
{
    MUDHOWL_REQUIRE_DISPLAY();
    FaceRig rig;
    ASSERT_NE (rig.face, nullptr);
    auto* manager = rig.processor.getPresetManager();
    ASSERT_NE (manager, nullptr);
    ASSERT_NE (manager->defaultPreset, nullptr);

    // The first load gives the reference values. They are read after settling, so that updates
    // posted by the load have arrived.
    manager->loadPreset (*manager->defaultPreset);
    FaceRig::settle();
    std::map<juce::String, float> loaded;
    for (const auto* id : { "volumeParam", "toneParam", "sustainParam" })
        loaded[id] = rig.parameter (id).getValue();

    // Turn every knob away, then load the same preset again: the knob
    // parameters are unbound and bound again to the new effects.
    for (const auto* id : { "volumeParam", "toneParam", "sustainParam" })
        rig.knob (id)->getSlider().setValue (rig.knob (id)->getSlider().proportionOfLengthToValue (0.05), juce::sendNotificationSync);

    // The knobs now stand at 0.05, so a knob that missed the reload would show up as a difference
    // from the stored values, unless the preset held about 0.05 itself.
    manager->loadPreset (*manager->defaultPreset);
    FaceRig::settle();

    for (const auto* id : { "volumeParam", "toneParam", "sustainParam" })
    {
        SCOPED_TRACE (id);
        auto* knob = rig.knob (id);
        // The frame query belongs to KnobSlider. Casting to a reference throws std::bad_cast if
        // the slider is of another type, which fails the test.
        auto& slider = dynamic_cast<cmn::ParamRotaryKnob::KnobSlider&> (knob->getSlider());
        // Looked up after the reload, since the effects were replaced and an earlier pointer would
        // refer to a removed one.
        auto* effectParameter = boundEffectParameter (rig.processor, id);
        ASSERT_NE (effectParameter, nullptr);

        EXPECT_NEAR (rig.parameter (id).getValue(), loaded[id], 1e-4f);
        EXPECT_NEAR (effectParameter->getValue(), loaded[id], 1e-4f);
        const auto proportion = slider.valueToProportionOfLength (slider.getValue());
        EXPECT_NEAR (proportion, loaded[id], 1e-3);
        const auto lastFrame = knob->getStrip()->getNumFrames() - 1;
        // The frame is rounded up: with 101 frames the last index is 100, and a proportion of
        // 0.255 gives 25.5 and so frame 26. The step through float matters because ceil turns a
        // tiny excess over a whole number into the next frame.
        EXPECT_EQ (slider.getFrameToShow(), (int) std::ceil (lastFrame * (double) (float) proportion));

        // Still bound: the knob moves the new effect's parameter.
        slider.setValue (slider.proportionOfLengthToValue (0.6), juce::sendNotificationSync);
        EXPECT_NEAR (effectParameter->getValue(), 0.6f, 1e-3f);
    }
}

TEST (PedalFace, ToggleAndLampFollowBypassFromAnotherThreadWithOneLampUpdate)
{
    MUDHOWL_REQUIRE_DISPLAY();
    FaceRig rig;
    ASSERT_NE (rig.face, nullptr);
    auto* lamp = rig.face->getLamp();
    auto* toggle = rig.toggle();
    ASSERT_NE (lamp, nullptr);
    ASSERT_NE (toggle, nullptr);
    auto& bypass = rig.parameter ("bypass");

    // Active: lamp lit, lever up.
    EXPECT_EQ (lamp->getFrameIndex(), 1);
    EXPECT_FALSE (toggle->getButton().getToggleState());
    // Delivers updates still pending from building the editor, so that they do not count towards
    // the single update expected later.
    FaceRig::settle();
    const auto updatesBefore = rig.face->getLampUpdateCount();

    // Ten changes on another thread, the last one bypassing: nothing moves
    // until the message thread runs, then the lamp is set once.
    std::thread host ([&]
    {
        // Even steps write 0 and odd steps write 1, so the last step, i = 9, leaves the effect
        // bypassed.
        for (int i = 0; i < 10; ++i)
            bypass.setValueNotifyingHost (i % 2 == 0 ? 0.0f : 1.0f);
    });
    // This thread is blocked in join() and dispatches no messages, so the next two checks see the
    // state before any update. Joining also has to come before the captured locals go out of
    // scope.
    host.join();
    EXPECT_EQ (rig.face->getLampUpdateCount(), updatesBefore);
    EXPECT_EQ (lamp->getFrameIndex(), 1);

    FaceRig::settle();
    // The ten writes collapse into one lamp update that shows the final value, not one update per
    // write.
    EXPECT_EQ (rig.face->getLampUpdateCount(), updatesBefore + 1);
    EXPECT_EQ (lamp->getFrameIndex(), 0);
    EXPECT_TRUE (toggle->getButton().getToggleState());

    // The toggle switches the effect back on and the lamp lights.
    toggle->getButton().triggerClick();
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return lamp->getFrameIndex() == 1; }));
    EXPECT_EQ (bypass.getValue(), 0.0f);
}

// The message loop is not run in this test. Calling update() by hand stands for one meter tick,
// which makes the tick counts below exact.
TEST (CompactPanel, MetersShowTheLevelOfASineAndFallAfterIt)
{
    MUDHOWL_REQUIRE_DISPLAY();
    FaceRig rig;
    ASSERT_NE (rig.panel, nullptr);
    auto& in = rig.panel->getInputMeter();
    auto& out = rig.panel->getOutputMeter();

    // A sine of peak 0.5 (-6 dB) shows at exp((-6 - 6) / 20) on two bars.
    rig.play (0.5f, 5);
    in.update();
    out.update();
    ASSERT_EQ (in.getNumBars(), 2);
    ASSERT_EQ (out.getNumBars(), 2);
    // Worked through: 0.5 is -6.02 dB, less 6 is -12.02, times 0.05 is -0.601, and exp(-0.601) is
    // about 0.548. Full height, 1.0, lies at +6 dB.
    const auto expected = std::exp ((juce::Decibels::gainToDecibels (0.5f) - 6.0f) * 0.05f);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (in.getBar (ch)->level.load(), expected, 0.01f);
        // The output has a loose lower bound because its level depends on what the effects make of
        // the sine, whereas the input is compared with the exact figure.
        EXPECT_GT (out.getBar (ch)->level.load(), 0.05f);
        EXPECT_LT (in.getBar (ch)->clip.load(), 0.5f);
    }
    // In a meter 47 px wide, a 2 px margin on both sides leaves 43. Two bars with a 4 px gap get
    // 19 each, with one pixel over.
    EXPECT_EQ (in.getBar (0)->getBounds(), Rect (2, 1, 19, 303));
    EXPECT_EQ (in.getBar (1)->getBounds(), Rect (25, 1, 19, 303));

    // Silence: 3 % less a tick, then nothing once below 1 %.
    rig.play (0.0f, 1);
    const auto before = in.getBar (0)->level.load();
    in.update();
    EXPECT_NEAR (in.getBar (0)->level.load(), before * 0.97f, 1e-5f);
    // Falling by 3 % a tick from about 0.55, the level passes 0.01 after some 132 ticks, so 200
    // are ample. It is then set to exactly 0, which allows the equality check.
    for (int i = 0; i < 200; ++i)
    {
        rig.play (0.0f, 1);
        in.update();
    }
    EXPECT_EQ (in.getBar (0)->level.load(), 0.0f);

    // A full-scale peak (+6 dB on this scale) lights the clip mark, which goes
    // out after 23 quiet ticks.
    rig.play (2.0f, 1);
    in.update();
    EXPECT_EQ (in.getBar (0)->clip.load(), 1.0f);
    // No new audio is played here, so the mark just decays. The counts fit 3 % a tick: 0.97^22 is
    // about 0.512, still above the 0.5 limit, and 0.97^23 is about 0.496, below it.
    for (int i = 0; i < 22; ++i)
        in.update();
    EXPECT_GT (in.getBar (0)->clip.load(), 0.5f);
    in.update();
    EXPECT_LT (in.getBar (0)->clip.load(), 0.5f);
}

TEST (CompactPanel, AMeterFollowsTheChannelCountOfItsMeasurer)
{
    MUDHOWL_REQUIRE_DISPLAY();
    FaceRig rig;
    LevelMeasurer::Ptr measurer (new LevelMeasurer());
    Panel::LevelMeter meter (*rig.panel, measurer, {});
    meter.setSize (47, 305);
    // The meter registers itself with the measurer when it is built. It is declared after the
    // measurer, so it is also destroyed first.
    EXPECT_EQ (measurer->getNumClients(), 1);

    juce::AudioBuffer<float> stereo (2, 64), mono (1, 64);
    // A new AudioBuffer holds undefined samples, so both are cleared before they are measured.
    stereo.clear();
    mono.clear();
    measurer->process (stereo, 64);
    meter.update();
    EXPECT_EQ (meter.getNumBars(), 2);
    measurer->process (mono, 64);
    // The change from two channels to one reaches the bars in update(). The single bar then takes
    // the full 43 px between the margins.
    meter.update();
    EXPECT_EQ (meter.getNumBars(), 1);
    EXPECT_EQ (meter.getBar (0)->getBounds(), Rect (2, 1, 43, 303));

    // Without a measurer: no bars, and it still paints.
    Panel::LevelMeter empty (*rig.panel, nullptr, {});
    empty.setSize (20, 100);
    empty.update();
    EXPECT_EQ (empty.getNumBars(), 0);
    EXPECT_TRUE (empty.createComponentSnapshot (empty.getLocalBounds()).isValid());
}

TEST (CompactPanel, FadersShowSnapAndResetOnTheFaderLaw)
{
    MUDHOWL_REQUIRE_DISPLAY();
    FaceRig rig;
    // The fader's value is a position from 0 to 1, with position = exp((dB - 6) / 20). So 0 dB is
    // exp(-0.3) = 0.7408182, +6 dB is 1, and position 0 reads as -inf.
    auto& fader = rig.panel->getInputFader();
    using Law = cvb::VolumeFaderParameter;

    for (const auto& [position, text] : { std::pair { 0.7408182, "0 dB" }, std::pair { 1.0, "+6.0 dB" }, std::pair { 0.0, "-inf" },
                                          std::pair { Law::dbToPosition (-12.3), "-12.3 dB" } })
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (fader.getTextFromValue (position), text);
    }

    // Three snapping rules: 0.12 dB is drawn to 0 dB, where rounding to tenths would give 0.1. At
    // the bottom of the range, -96.04 dB becomes exactly 0, the -inf position. Elsewhere the value
    // goes to the nearest tenth, -12.34 to -12.3.
    EXPECT_EQ (fader.snapValue (Law::dbToPosition (0.12), juce::Slider::absoluteDrag), Law::dbToPosition (0.0));
    EXPECT_EQ (fader.snapValue (Law::dbToPosition (-96.04), juce::Slider::absoluteDrag), 0.0);
    EXPECT_NEAR (fader.snapValue (Law::dbToPosition (-12.34), juce::Slider::absoluteDrag), Law::dbToPosition (-12.3), 1e-9);

    // Bound to "in_level", which holds the position; a double click is 0 dB.
    auto& inLevel = rig.parameter ("in_level");
    fader.setValue (0.3, juce::sendNotificationSync);
    // The parameter stores a normalised value, so it is converted back to its own range before
    // being compared with the fader's position.
    EXPECT_NEAR (inLevel.convertFrom0to1 (inLevel.getValue()), 0.3f, 1e-4f);
    // A hand-made event with a click count of 2 and no drag, passed straight to the handler, so no
    // real pointer is needed.
    fader.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                              0.0f, &fader, &fader, juce::Time(), {}, juce::Time(), 2, false));
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return std::abs (inLevel.convertFrom0to1 (inLevel.getValue()) - 0.7408182f) < 1e-4f; }));
}

TEST (ControlPanel, TheSeasonalDecorationGoesByTheLocalDate)
{
    MUDHOWL_REQUIRE_DISPLAY();
    FaceRig rig;
    // The clock is a static shared by every panel. It is put back at the end, since a fixed date
    // would otherwise decorate panels built later. The loop uses EXPECTs, so a failed check still
    // reaches that line.
    const auto savedClock = cmn::PluginControlPanel::currentDate;

    struct Case { int month; int day; int resource; };
    // juce::Time counts months from 0, so 11 is December and 9 is October. The cases sit on both
    // sides of a boundary: 20 and 21 December, 20 and 21 October, then 31 December and 1 November.
    for (const auto& c : { Case { 11, 20, 0 }, Case { 11, 21, cmn::PluginControlPanel::winterDecorationId },
                           Case { 11, 31, cmn::PluginControlPanel::winterDecorationId },
                           Case { 9, 21, cmn::PluginControlPanel::autumnDecorationId }, Case { 9, 20, 0 }, Case { 10, 1, 0 } })
    {
        SCOPED_TRACE (juce::String (c.day) + "/" + juce::String (c.month + 1));
        // Noon in local time keeps the date well away from midnight.
        const juce::Time date (2026, c.month, c.day, 12, 0, 0, 0, true);
        EXPECT_EQ (cmn::PluginControlPanel::decorationResourceFor (date), c.resource);

        // Set before the face is built, so that the new face sees the test date. Its size has to
        // stay the same with or without a decoration.
        cmn::PluginControlPanel::currentDate = [date] { return date; };
        MudHowlCtrlPanel face (*rig.editor);
        EXPECT_EQ (face.getSeasonalDecoration() != nullptr, c.resource != 0);
        EXPECT_EQ (face.getLocalBounds(), Rect (0, 0, 364, 378));
    }

    cmn::PluginControlPanel::currentDate = savedClock;
}

TEST (CompactPanel, OnLinuxAPressOnThePlateReachesTheBaseHandlerAndItsDragHook)
{
    MUDHOWL_REQUIRE_DISPLAY();
    WrapperScope scope (true);

    struct DragEditor : TestShellEditor
    {
        using TestShellEditor::TestShellEditor;
        // Records the reported centres instead of moving anything, so the test can check both how
        // often the hook is called and with what.
        void controlPanelDragged (juce::Point<int> centre) override { centres.add (centre); }
        juce::Array<juce::Point<int>> centres;
    };

    ShellTestProcessor p;
    DragEditor editor (p, {});
    editor.setSize (1000, 600);
    MudHowlControlPanelCompact plate (editor);
    editor.addAndMakeVisible (plate);
    plate.setTopLeftPosition (10, 20);
    plate.createParameterControls();

    auto event = [&] (juce::Point<float> pos, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        // The press position is fixed at (100, 100) in every event, so the drag offset is the
        // event's position less that point: (130, 90) gives (30, -10).
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 &plate, &plate, now, { 100.0f, 100.0f }, now, 1, true);
    };

    // No window of its own draws the title bar here, so the plate never moves
    // the window: the press goes to the base, whose drag reports the panel's
    // centre moved by the drag.
    plate.mouseDown (event ({ 100.0f, 100.0f }, juce::ModifierKeys::leftButtonModifier));
    plate.mouseDrag (event ({ 130.0f, 90.0f }, juce::ModifierKeys::leftButtonModifier));
    plate.mouseUp (event ({ 130.0f, 90.0f }, {}));
    ASSERT_EQ (editor.centres.size(), 1);
    // The integer centre of the 869 x 478 plate is (434, 239). It is taken to screen coordinates
    // before the offset is added, so the result does not depend on where the plate lies in the
    // editor.
    EXPECT_EQ (editor.centres[0], plate.localPointToGlobal (juce::Point<int> (869 / 2, 478 / 2)) + juce::Point<int> (30, -10));

    // A right-button drag reaches no hook.
    plate.mouseDown (event ({ 100.0f, 100.0f }, juce::ModifierKeys::rightButtonModifier));
    plate.mouseDrag (event ({ 140.0f, 100.0f }, juce::ModifierKeys::rightButtonModifier));
    // Still the one entry from the left-button drag.
    EXPECT_EQ (editor.centres.size(), 1);

    editor.removeChildComponent (&plate);
}

// The application's reason for having no audio shows as a sign left of the
// status controls, with the reason as its tooltip, and goes when it is taken back.
TEST (CompactPanel, ShowsNoAudioWhileTheApplicationSaysWhy)
{
    MUDHOWL_REQUIRE_DISPLAY();
    auto& published = cmn::getAppAdapter()->audioProblem;
    // The problem text belongs to the application-wide adapter and outlives a single test. It is
    // cleared before the editor is built, and again at the end.
    published = juce::String();
    FaceRig rig;
    ASSERT_NE (rig.panel, nullptr);
    auto& sign = rig.panel->getNoAudioSign();
    EXPECT_FALSE (sign.isVisible()) << "audio runs, or a host: no sign";

    const juce::String reason ("JACK offers no audio device: is the JACK server running?");
    published = reason;
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return sign.isVisible(); }));
    EXPECT_EQ (sign.getTooltip(), reason);
    EXPECT_EQ (sign.getBounds(), Rect (20, 450, 180, 28)) << "from the row's margin to 20 px before the input selector";

    // Drawn in the theme's accent colour, shaded as far as the row needs for text.
    const auto accent = cmn::contrast::shadedInk (sign.findColour (cmn::ThemeColours::toolbarAccentedText),
                                                  sign.findColour (cmn::ThemeColours::toolbarBackground));
    const auto image = sign.createComponentSnapshot (sign.getLocalBounds());
    auto isAccent = [&] (juce::Colour c)
    {
        // Counts nearly solid pixels within 30 steps of the accent in each channel, so the blended
        // edges of the glyphs mostly drop out. The limit of 20 pixels below only shows that
        // something was drawn in this colour.
        return c.getAlpha() > 200 && std::abs (c.getRed() - accent.getRed()) < 30
            && std::abs (c.getGreen() - accent.getGreen()) < 30 && std::abs (c.getBlue() - accent.getBlue()) < 30;
    };
    int accentPixels = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            accentPixels += isAccent (image.getPixelAt (x, y)) ? 1 : 0;
    EXPECT_GT (accentPixels, 20);

    published = juce::String();
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return ! sign.isVisible(); }));
}

//==============================================================================
namespace
{
/** Paints nothing of its own; counts the paints that reach the window over it,
    and where they fall. */
struct PaintCounter : juce::Component
{
    PaintCounter()
    {
        // The counter covers the whole window, so it must let clicks through, and it has to stay
        // in front to be painted along with whatever changes beneath it.
        setInterceptsMouseClicks (false, false);
        setAlwaysOnTop (true);
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        // The clip is the part being redrawn. The counter is not opaque, so JUCE paints what lies
        // below and then calls it for the same area. Placed at the editor's origin, it records
        // areas in the editor's coordinates.
        areas.push_back (g.getClipBounds());
        described << g.getClipBounds().toString() << "; ";
    }

    int paints = 0;
    std::vector<juce::Rectangle<int>> areas;
    juce::String described;
};
} // namespace

// The window of the product with silence coming in: once it has settled,
// nothing is drawn, neither by JUCE nor by the render manager. A new value on
// one meter redraws only that meter's bar.
TEST (CompactPanel, ASilentWindowDrawsNothingAndOneMeterValueRedrawsItsBar)
{
    MUDHOWL_REQUIRE_DISPLAY();
    FaceRig rig;
    ASSERT_NE (rig.panel, nullptr);
    auto& editor = *rig.editor;

    PaintCounter counter;
    editor.addAndMakeVisible (counter);
    counter.setBounds (editor.getLocalBounds());
    // Paint calls need a native window, so the editor goes on the desktop with the counter already
    // in place.
    editor.addToDesktop (0);
    editor.setVisible (true);

    // What the audio thread hands the meters while silence plays: every block
    // measured, every sample 0.
    juce::AudioBuffer<float> block (2, 480);
    block.clear();
    const auto measure = [&] {
        rig.processor.getInputLevelMeasurer()->process (block, block.getNumSamples());
        rig.processor.getOutputLevelMeasurer()->process (block, block.getNumSamples());
    };
    // The predicate returns false every time, so this runs for the full number of milliseconds and
    // feeds a silent block on each pass. The result is of no interest here.
    const auto playSilence = [&] (int ms) { testhelpers::runMessageLoopUntil ([&] { measure(); return false; }, ms); };

    // Lets the first paints of the new window pass before the frame count is noted and the counter
    // is reset.
    playSilence (1500);
    ASSERT_EQ (rig.panel->getInputMeter().getNumBars(), 2);
    const auto frames = editor.getRenderManager()->getNumFramesDrawn();
    counter.paints = 0;
    counter.areas.clear();
    counter.described.clear();

    playSilence (2000);
    EXPECT_EQ (editor.getRenderManager()->getNumFramesDrawn(), frames);
    EXPECT_EQ (counter.paints, 0) << "painted " << counter.described;

    // -12 dB on the input's left channel, once.
    block.setSample (0, 100, 0.25f);
    rig.processor.getInputLevelMeasurer()->process (block, block.getNumSamples());
    block.clear();

    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { measure(); return counter.paints > 0; }, 2000));
    // Collects further repaints while the bar falls, so that they are checked too and not just the
    // first one.
    playSilence (200);
    auto& bar = *rig.panel->getInputMeter().getBar (0);
    const auto barArea = editor.getLocalArea (&bar, bar.getLocalBounds());

    // JUCE frees its window buffer after 3 s without a paint and, making a new
    // one, repaints the whole window once; everything else is the bar.
    auto inBar = 0, whole = 0;
    for (const auto& area : counter.areas)
    {
        // An area as large as the window cannot fit inside the bar, so no entry counts twice. If
        // the two counts add up to the number of areas, nothing else was redrawn.
        inBar += barArea.contains (area) ? 1 : 0;
        whole += area == editor.getLocalBounds() ? 1 : 0;
    }
    EXPECT_GE (inBar, 1);
    EXPECT_LE (whole, 1);
    EXPECT_EQ (inBar + whole, (int) counter.areas.size())
        << "painted " << counter.described << "the bar is " << barArea.toString();

    // The counter is a local object that the editor does not own, so it is taken out before both
    // are destroyed.
    editor.removeFromDesktop();
    editor.removeChildComponent (&counter);
}
