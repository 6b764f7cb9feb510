#include "controls/LevelFader.h"
#include "look/DisplayTick.h"
#include "look/GLVectorContext.h"
#include "processor/LevelMeasurer.h"
#include "processor/VolumeFaderParameter.h"

#include "ControlTestRig.h"
#include "look/CvLook.h"
#include "look/RenderTestHelpers.h"
#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using cmn::LevelFader;

namespace
{
/** Feeds one block of numChannels channels, every sample at the level in dB
    (-100 or below: silence). */
void feed (LevelMeasurer& m, int numChannels, float db)
{
    juce::AudioBuffer<float> block (numChannels, 64);
    block.clear();
    if (db > -100.0f)
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), juce::Decibels::decibelsToGain (db), 64);
    m.process (block, 64);
}

/** A fader without a render manager, 120 x 28 as in the status bar. */
struct FaderRig
{
    LevelFader fader { nullptr, true };
    LevelMeasurer::Ptr measurer { new LevelMeasurer() };

    FaderRig()
    {
        fader.setSize (120, 28);
        fader.setLevelMeasurer (measurer);
    }

    /** One tick after a block of that many channels at that level. */
    void tick (int numChannels, float db)
    {
        feed (*measurer, numChannels, db);
        fader.updateMeter();
    }
};
} // namespace

//==============================================================================
// Texts and snapping follow dB(p) = 20 ln(p) + 6: 0 dB at p = e^-0.3.
TEST (LevelFader, TextsAndSnapsFollowTheFaderLaw)
{
    LevelFader fader (nullptr, true);
    auto& slider = fader.getSlider();
    slider.setPrefix ("Inp: ");

    struct Case
    {
        double position;
        const char* text;
        double snapped;
    };
    const auto p = [] (double db) { return std::exp ((db - 6.0) * 0.05); };
    const Case cases[] = {
        { 0.0, "Inp: -inf", 0.0 },
        { 1.0, "Inp: +6.0 dB", p (6.0) },
        { 0.7408, "Inp: 0 dB", cvb::VolumeFaderParameter::zeroDbPosition },
        { p (0.09), "Inp: 0 dB", cvb::VolumeFaderParameter::zeroDbPosition },
        { p (0.12), "Inp: +0.1 dB", cvb::VolumeFaderParameter::zeroDbPosition },
        { p (-0.2), "Inp: -0.2 dB", p (-0.2) },
        { p (-12.34), "Inp: -12.3 dB", p (-12.3) },
        { p (-120.0), "Inp: -inf", 0.0 },  // a drag below -100 dB lands at 0
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (slider.getTextFromValue (c.position), juce::String (c.text));
        EXPECT_NEAR (slider.snapValue (c.position, juce::Slider::absoluteDrag), c.snapped, 1e-9);
    }

    // The parameter that the fader moves reads the same level.
    EXPECT_NEAR (cvb::VolumeFaderParameter::positionToDb ((float) p (-12.3), -96.0), -12.3f, 1e-4f);
    EXPECT_NEAR (cvb::VolumeFaderParameter::positionToDb (cvb::VolumeFaderParameter::zeroDbPosition, LevelFader::minusInfinityDb), 0.0f, 1e-6f);
    EXPECT_EQ (cvb::VolumeFaderParameter::dbToPosition (0.0), cvb::VolumeFaderParameter::zeroDbPosition);
}

TEST (LevelFader, DoubleClickReturnsToZeroDecibels)
{
    LevelFader fader (nullptr, true);
    auto& slider = fader.getSlider();
    slider.setValue (0.2);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::MouseEvent e (source, {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider, juce::Time::getCurrentTime(),
                              {}, juce::Time::getCurrentTime(), 2, false);
    slider.mouseDoubleClick (e);
    EXPECT_DOUBLE_EQ (slider.getValue(), cvb::VolumeFaderParameter::zeroDbPosition);
}

namespace
{
/** Where the slider's cap is drawn along its track: the first and last pixel
    painted on the line through the track's middle. */
juce::Range<int> drawnCap (LevelFader::VolumeSlider& slider)
{
    const auto image = controltest::snapshot (slider);
    const auto length = slider.isHorizontal() ? image.getWidth() : image.getHeight();
    int first = -1, last = -1;
    for (int i = 0; i < length; ++i)
    {
        const auto pixel = slider.isHorizontal() ? image.getPixelAt (i, image.getHeight() / 2) : image.getPixelAt (image.getWidth() / 2, i);
        if (pixel.getAlpha() > 128)
        {
            first = first < 0 ? i : first;
            last = i;
        }
    }
    return { first, last + 1 };
}
} // namespace

// A press anywhere on the cap keeps the level, and a drag carries the cap with
// the pointer, pixel for pixel; a press on the track away from the cap brings
// the cap's centre under the pointer. Lying as in the status bar, and upright.
TEST (LevelFader, APressedCapStaysAndADraggedCapKeepsToThePointer)
{
    const auto look = cmn::CvLook::getSharedInstance();
    constexpr float drag = 10.0f;

    for (const auto horizontal : { true, false })
    {
        SCOPED_TRACE (horizontal ? "horizontal" : "upright");
        LevelFader fader (nullptr, horizontal);
        fader.setLookAndFeel (look.get());
        fader.setSize (horizontal ? 120 : 28, horizontal ? 28 : 160);
        auto& slider = fader.getSlider();
        const auto middle = (float) (horizontal ? slider.getHeight() : slider.getWidth()) / 2.0f;
        const auto at = [&] (float along) { return horizontal ? juce::Point<float> (along, middle) : juce::Point<float> (middle, along); };
        const auto press = [&] (juce::Point<float> from, juce::Point<float> to)
        {
            slider.mouseDown (controltest::mouseEvent (slider, from, from));
            slider.mouseDrag (controltest::mouseEvent (slider, to, from));
            slider.mouseUp (controltest::mouseEvent (slider, to, from, 1, {}));
        };

        for (const auto db : { 6.0, 0.0, -20.0 })
        {
            SCOPED_TRACE (juce::String (db) + " dB");
            slider.setValue (cvb::VolumeFaderParameter::dbToPosition (db));
            const auto value = slider.getValue();
            const auto cap = drawnCap (slider);
            ASSERT_GT (cap.getLength(), 4);

            for (const auto along : { cap.getStart() + 1, (cap.getStart() + cap.getEnd()) / 2, cap.getEnd() - 2 })
            {
                press (at ((float) along + 0.5f), at ((float) along + 0.5f));
                EXPECT_EQ (slider.getValue(), value) << "pressed " << along - cap.getStart() << " px into the cap";
            }

            // Towards the quiet end, which lies left or down.
            const auto grip = at ((float) cap.getStart() + 2.5f);
            press (grip, grip + (horizontal ? juce::Point<float> (-drag, 0.0f) : juce::Point<float> (0.0f, drag)));
            const auto moved = drawnCap (slider).getStart() - cap.getStart();
            EXPECT_NEAR (std::abs (moved), drag, 1.0f) << "the cap moved " << moved << " px";
        }

        // Well away from the cap, which stands low now: a quarter of the length from the loud end.
        const auto length = (float) (horizontal ? slider.getWidth() : slider.getHeight());
        const auto target = horizontal ? length * 3.0f / 4.0f : length / 4.0f;
        ASSERT_FALSE (drawnCap (slider).expanded (2).contains ((int) target));
        press (at (target), at (target));
        const auto cap = drawnCap (slider);
        EXPECT_NEAR ((float) (cap.getStart() + cap.getEnd()) / 2.0f, target, 1.0f);

        fader.setLookAndFeel (nullptr);
    }
}

//==============================================================================
TEST (LevelFader, OneBarPerChannelUpToTwoAndNoneWithoutAMeasurer)
{
    FaderRig rig;
    auto& fader = rig.fader;
    EXPECT_EQ (fader.getNumBars(), 0);
    EXPECT_TRUE (fader.isUpdating());
    EXPECT_EQ (rig.measurer->getNumClients(), 1);

    // Thumb 63 x 74 drawn 28 high: the bars keep half its width clear at each
    // end, 3 pixels above and below, and a quarter bar between and around them.
    rig.tick (1, -20.0f);
    ASSERT_EQ (fader.getNumBars(), 1);
    EXPECT_EQ (fader.getBar (0)->getBounds(), juce::Rectangle<int> (12, 7, 96, 15));
    EXPECT_EQ (fader.getBar (0)->getParentComponent(), &fader);
    EXPECT_EQ (fader.getIndexOfChildComponent (fader.getBar (0)), 0) << "bars lie behind the slider";

    rig.tick (2, -20.0f);
    ASSERT_EQ (fader.getNumBars(), 2);
    EXPECT_EQ (fader.getBar (0)->getBounds(), juce::Rectangle<int> (12, 5, 96, 8));
    EXPECT_EQ (fader.getBar (1)->getBounds(), juce::Rectangle<int> (12, 15, 96, 8));

    rig.tick (6, -20.0f);
    EXPECT_EQ (fader.getNumBars(), 2);

    rig.tick (1, -20.0f);
    EXPECT_EQ (fader.getNumBars(), 1);

    fader.setLevelMeasurer (nullptr);
    EXPECT_EQ (fader.getNumBars(), 0);
    EXPECT_FALSE (fader.isUpdating());
    EXPECT_EQ (rig.measurer->getNumClients(), 0);
    EXPECT_EQ (fader.getNumChildComponents(), 1) << "only the slider is left";
}

TEST (LevelFader, DeletingTheFaderLeavesNoClientBehind)
{
    LevelMeasurer::Ptr measurer (new LevelMeasurer());
    {
        LevelFader fader (nullptr, true);
        fader.setLevelMeasurer (measurer);
        EXPECT_EQ (measurer->getNumClients(), 1);
    }
    EXPECT_EQ (measurer->getNumClients(), 0);
    feed (*measurer, 2, 0.0f);  // would touch a deleted client
}

// A single 0 dB peak: the bar jumps to e^-0.3, falls by 3 % a tick and shows
// nothing once it is below 0.01; a peak over +5.6 dB keeps the lamp lit 22 ticks.
TEST (LevelFader, PeaksRiseAtOnceAndFallByTheDecayRule)
{
    FaderRig rig;
    rig.tick (1, 0.0f);
    auto* bar = rig.fader.getBar (0);
    ASSERT_NE (bar, nullptr);
    EXPECT_NEAR (bar->level.load(), cvb::VolumeFaderParameter::zeroDbPosition, 1e-5);
    EXPECT_EQ (bar->clip.load(), 0.0f);

    auto expected = (float) cvb::VolumeFaderParameter::zeroDbPosition;
    int ticks = 0;
    while (bar->level.load() > 0.0f && ticks < 1000)
    {
        rig.fader.updateMeter();
        expected = expected > 0.01f ? expected * 0.97f : 0.0f;
        ++ticks;
        ASSERT_NEAR (bar->level.load(), expected, 1e-5f) << "tick " << ticks;
    }
    // 0.7408 * 0.97^142 is the first value below 0.01; the tick after shows nothing.
    EXPECT_EQ (ticks, 143);

    rig.tick (1, 6.0f);
    EXPECT_EQ (bar->clip.load(), 1.0f);
    for (int i = 0; i < 22; ++i)
        rig.fader.updateMeter();
    EXPECT_GT (bar->clip.load(), 0.5f);
    rig.fader.updateMeter();
    EXPECT_LT (bar->clip.load(), 0.5f);

    rig.tick (1, 5.5f);
    EXPECT_LT (bar->clip.load(), 0.5f) << "+5.5 dB does not clip";
}

//==============================================================================
// The bar itself, drawn by a render manager: the strip up to the level, the
// background beyond it and the red lamp at the loud end.
TEST (LevelFader, BarDrawsTheStripUpToItsLevelOnTheRenderThread)
{
    MUDHOWL_REQUIRE_DISPLAY();
    using namespace rendertest;

    DesktopTarget target;
    ProbeManager manager (true);
    LevelFader owner (&manager, true);
    const juce::Colour background (0xff203040);
    owner.setBarBackground (background);

    LevelFader::LevelBar bar (owner);
    bar.setBounds (20, 40, 160, 20);
    target.addAndMakeVisible (bar);
    manager.registerNvgRenderer (&bar);
    bar.level = 0.5f;
    manager.attachTo (target);

    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return bar.isTextureReady(); }, 10000));
    ASSERT_TRUE (manager.waitForFrames (3));

    const auto at = [&] (int x) { return manager.pixelAt (20 + x, 50); };
    const auto isStripGreen = [] (juce::Colour c) { return c.getGreen() > c.getRed() && c.getGreen() > c.getBlue(); };

    EXPECT_TRUE (isStripGreen (at (5))) << at (5).toDisplayString (true);
    EXPECT_TRUE (isStripGreen (at (70))) << at (70).toDisplayString (true);
    expectColour (at (82), background, 0, "just beyond half the bar: 160 * 0.5 - 1 pixels are filled");
    expectColour (at (155), background, 0, "no lamp without a clip");
    expectColour (manager.pixelAt (100, 38), juce::Colour (0xff555555), 0, "above the bar");

    // Full scale with a clip: amber at the loud end, the lamp over its last 4 pixels.
    bar.level = 1.0f;
    bar.clip = 1.0f;
    ASSERT_TRUE (manager.waitForFrames (3));
    const auto loud = at (150);
    EXPECT_GT (loud.getRed(), loud.getGreen()) << loud.toDisplayString (true);
    EXPECT_GT (loud.getGreen(), loud.getBlue()) << loud.toDisplayString (true);
    expectColour (at (157), juce::Colour (0xffff0000), 0, "clip lamp");
    expectColour (at (155), loud, 40, "left of the lamp the strip goes on");

    // A new size uploads a new texture and still fills the bar.
    bar.setSize (80, 10);
    bar.clip = 0.0f;
    ASSERT_TRUE (manager.waitForFrames (3));
    EXPECT_TRUE (isStripGreen (manager.pixelAt (22, 45)));
    EXPECT_FALSE (manager.pixelAt (97, 45) == background);

    manager.detach();
    EXPECT_FALSE (bar.isTextureReady());
    manager.unregisterNvgRenderer (&bar);
}

// Nobody ticks the meter by hand here: it rides the shared display tick, one
// fall of 3 % every 40 ms after a peak, every 100 ms once empty, and leaves
// the clock when paused.
TEST (LevelFader, FallsEveryFortyMillisecondsOnTheDisplayTickUntilPaused)
{
    ASSERT_EQ (cmn::DisplayTick::getNumClients(), 0);
    FaderRig rig;
    EXPECT_EQ (cmn::DisplayTick::getIntervalMs(), LevelFader::updateIntervalMs);

    feed (*rig.measurer, 1, 0.0f);
    ASSERT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.fader.getNumBars() == 1 && rig.fader.getBar (0)->level.load() > 0.5f; }));
    const auto top = rig.fader.getBar (0)->level.load();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto falls = [&] { return std::log (rig.fader.getBar (0)->level.load() / top) / std::log (LevelFader::decayPerTick); };

    // Watched for a while, and longer where a loaded machine gave it fewer ticks.
    testhelpers::runMessageLoopUntil ([] { return false; }, 400);
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return falls() >= 2.5; })) << "the meter did not move by itself";
    const auto fallen = falls();
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_LE (fallen, elapsed / LevelFader::updateIntervalMs + 1.5) << "the meter fell faster than every 40 ms";

    // Empty, it looks for a level less often, and a new peak brings the frames back.
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.fader.getBar (0)->level.load() == 0.0f; }, 8000));
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([] { return cmn::DisplayTick::getIntervalMs() == LevelFader::restIntervalMs; }, 200));
    feed (*rig.measurer, 1, 0.0f);
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return rig.fader.getBar (0)->level.load() > 0.5f; }, 500));
    EXPECT_EQ (cmn::DisplayTick::getIntervalMs(), LevelFader::updateIntervalMs);

    rig.fader.setMeterPaused (true);
    EXPECT_EQ (cmn::DisplayTick::getNumClients(), 0);
    EXPECT_EQ (cmn::DisplayTick::getIntervalMs(), 0) << "a paused meter kept the clock going";
    const auto paused = rig.fader.getBar (0)->level.load();
    testhelpers::runMessageLoopUntil ([] { return false; }, 100);
    EXPECT_EQ (rig.fader.getBar (0)->level.load(), paused);
}

// The bars are drawn in frames of their own: silence asks for none, a change
// asks for one, and a steady level stops asking once the bar stands.
TEST (LevelFader, AsksForAFrameOnlyWhenABarChanges)
{
    MUDHOWL_REQUIRE_DISPLAY();
    using namespace rendertest;

    DesktopTarget target;
    ProbeManager manager;
    LevelFader fader (&manager, true);
    LevelMeasurer::Ptr measurer { new LevelMeasurer() };
    fader.setBounds (10, 10, 120, 28);
    target.addAndMakeVisible (fader);
    fader.setLevelMeasurer (measurer);
    fader.setMeterPaused (true);  // the test ticks by hand
    manager.attachTo (target);

    // Nothing asked for and not begun, and every frame begun is drawn.
    const auto idle = [&] { return ! manager.isFrameAwaited() && manager.getNumFramesDrawn() == manager.frames.load(); };

    // Ticks a display tick apart; whatever a tick asked for is drawn before
    // the next, however long a loaded machine takes to draw it.
    const auto framesOverTicks = [&] (int ticks, float db) {
        EXPECT_TRUE (testhelpers::runMessageLoopUntil (idle, 5000));
        const auto first = manager.frames.load();
        for (int i = 0; i < ticks; ++i)
        {
            feed (*measurer, 2, db);
            fader.updateMeter();
            testhelpers::runMessageLoopUntil ([] { return false; }, 40);
            EXPECT_TRUE (testhelpers::runMessageLoopUntil (idle, 5000));
        }
        return manager.frames.load() - first;
    };

    feed (*measurer, 2, -100.0f);
    fader.updateMeter();
    ASSERT_EQ (fader.getNumBars(), 2);
    ASSERT_TRUE (manager.waitForFrames (1));

    // Silence as the measurer reports it: every sample 0, its -96 dB floor.
    EXPECT_EQ (framesOverTicks (25, -100.0f), 0);
    EXPECT_EQ (fader.getBar (0)->level.load(), 0.0f);

    EXPECT_GE (framesOverTicks (1, -12.0f), 1);
    EXPECT_EQ (framesOverTicks (10, -12.0f), 0) << "a steady level kept asking for frames";
    EXPECT_GE (framesOverTicks (1, -30.0f), 1) << "the fall from a louder peak asks for frames";

    manager.detach();
}

// Faders come and go, bars with them, while frames render: every deletion returns.
TEST (LevelFader, DeletingFadersWhileFramesRenderNeverHangs)
{
    MUDHOWL_REQUIRE_DISPLAY();
    using namespace rendertest;
    const Watchdog watchdog ("deleting level faders while frames render", 60);

    DesktopTarget target;
    ProbeManager manager;
    manager.attachTo (target);
    LevelMeasurer::Ptr measurer (new LevelMeasurer());
    std::mt19937 random (99);
    int drawn = 0;

    for (int round = 0; round < 30; ++round)
    {
        std::vector<std::unique_ptr<LevelFader>> faders;
        for (int i = 0; i < 4; ++i)
        {
            auto f = std::make_unique<LevelFader> (&manager, true);
            f->setBounds (5, 5 + 22 * i, 150, 20);
            target.addAndMakeVisible (*f);
            f->setLevelMeasurer (measurer);
            faders.push_back (std::move (f));
        }

        feed (*measurer, 2, -6.0f);
        for (auto& f : faders)
            f->updateMeter();

        testhelpers::runMessageLoopUntil ([] { return false; }, (int) (random() % 30));
        for (auto& f : faders)
            for (int b = 0; b < f->getNumBars(); ++b)
                drawn += f->getBar (b)->isTextureReady() ? 1 : 0;

        std::shuffle (faders.begin(), faders.end(), random);
        if (round % 3 == 0)
            faders.front()->setLevelMeasurer (nullptr);
        faders.clear();
    }

    EXPECT_EQ (measurer->getNumClients(), 0);
    EXPECT_GT (drawn, 0) << "no bar was ever drawn: the test proves nothing";
}
