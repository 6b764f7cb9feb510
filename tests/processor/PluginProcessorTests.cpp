/*
 * Drives the product's processor as a host would: parameter identity and fader laws, startup and
 * teardown, and saving and restoring the whole state. Parameter changes reach the smoothed targets
 * through a pending update on the message thread, so tests call handleUpdateNowIfNeeded() before
 * they read a target. The state tests alter one processor, hand its saved data to another and
 * compare parameters, effect chain, view mode and preset. Where a second thread restores, the test
 * thread plays the message thread, and whether it runs the loop before or after the join is the
 * point of the test. Settings are shared between processors, so a test that changes them has to
 * leave usable values behind.
 */
#include "Fixtures.h"
#include "TestHelpers.h"

#include "effects/ChainAudioStage.h"
#include "effects/ParamForwardManager.h"
#include "presets/UIState.h"
#include "processor/BoolParameter.h"
#include "processor/NonParamsValueTreeState.h"
#include "processor/PercentParameter.h"
#include "processor/SettingsFile.h"
#include "processor/VolumeFaderParameter.h"

#include <gtest/gtest.h>

#include <thread>

using namespace testhelpers;

namespace
{
/** A processor built on the framework without a forwarding manager factory. */
class BareProcessor final : public cmn::PluginProcessor
{
public:
    BareProcessor() : cmn::PluginProcessor ({}) {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void prepareToPlayHook (double, int) override {}
    void releaseResourcesHook() override {}
    void processBlockHook (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
};

/** The product processor, counting the change map's hook calls. */
class CountingProcessor final : public MudHowlProcessor
{
public:
    // Does not call the base hook, so nothing the base would do on a change happens in this class.
    void smoothedParameterUpdated (const juce::String& id) override { ++updates[id]; }
    std::map<juce::String, int> updates;
};

// Reads where the ramp is heading, not where it is now, so no audio has to run first. An id
// without an entry makes at() throw.
float targetOf (const cmn::PluginProcessor& p, const juce::String& id)
{
    return p.getSmoothedParameters().at (id).value.getTargetValue();
}

juce::String readLog (const cmn::PluginProcessor& p)
{
    return p.getLogFile().loadFileAsString();
}
} // namespace

//==============================================================================
TEST (FrameworkParameters, TenParametersInOrderWithTheirClassesAndDefaults)
{
    // The rows are matched by index, so the order is part of what is checked. The size is only a
    // lower bound, as more parameters may follow these ten. The level default 0.7408182 is the
    // fader position of unity gain, not a gain itself.
    MudHowlProcessor p;
    const auto& params = p.getParameters();
    ASSERT_GE (params.size(), 10);

    struct Row { const char* id; const char* name; float defaultPlain; };
    const Row rows[] = {
        { "bypass", "Bypass", 0.0f },
        { "in_mode", "Mode", 0.0f },
        { "in_level", "In Gain", 0.7408182f },
        { "out_level", "Out Gain", 0.7408182f },
        { "dry_wet", "Dry/Wet Proportion", 1.0f },
        { "os_factor", "Oversampling Factor", 0.0f },
        { "os_mode", "Oversampling Mode", 0.0f },
        { "os_render_same", "Same settings for rendering", 1.0f },
        { "os_render_factor", "Rendering Factor", 0.0f },
        { "os_render_mode", "Rendering Mode", 0.0f },
    };

    for (int i = 0; i < 10; ++i)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), rows[i].id) << i;
        EXPECT_EQ (param->getName (100), rows[i].name) << i;
        EXPECT_EQ (param->getVersionHint(), 100) << i;
        EXPECT_NEAR (rawValue (p, rows[i].id), rows[i].defaultPlain, 1e-6f) << rows[i].id;
    }

    EXPECT_NE (dynamic_cast<cvb::BoolParameter*> (params[0]), nullptr);
    EXPECT_NE (dynamic_cast<cvb::VolumeFaderParameter*> (params[2]), nullptr);
    EXPECT_NE (dynamic_cast<cvb::PercentParameter*> (params[4]), nullptr);
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (params[5])->choices,
               juce::StringArray ({ "Off", "2x", "4x", "8x", "16x" }));
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (params[6])->choices,
               juce::StringArray ({ "Min. Phase", "Linear Phase" }));
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (params[1])->choices,
               juce::StringArray ({ "Stereo", "Left", "Right", "Mono" }));
    // Compares pointers: the host's bypass has to be the very parameter listed first, not another
    // one with the same meaning.
    EXPECT_EQ (p.getBypassParameter(), params[0]);
}

TEST (FrameworkParameters, ChangeMapTargetsFollowTheParametersOnTheMessageThread)
{
    CountingProcessor p;
    // Delivers what is still pending from construction, so the targets below are the defaults
    // after the fader law.
    p.handleUpdateNowIfNeeded();

    EXPECT_NEAR (targetOf (p, "in_level"), 1.0f, 1e-6f);
    EXPECT_NEAR (targetOf (p, "out_level"), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ (targetOf (p, "dry_wet"), 1.0f);
    EXPECT_FLOAT_EQ (targetOf (p, "os_factor"), 0.0f);
    EXPECT_FLOAT_EQ (targetOf (p, "os_render_same"), 1.0f);
    EXPECT_FLOAT_EQ (targetOf (p, "bypass"), 0.0f);

    p.updates.clear();
    // Four changes before one update must collapse into one hook call that carries the last value:
    // position 1.0 gives a gain of 1.9952623, which is +6 dB.
    for (float v : { 0.1f, 0.3f, 0.5f, 1.0f })
        setPlain (p, "in_level", v);
    p.handleUpdateNowIfNeeded();

    EXPECT_EQ (p.updates["in_level"], 1);
    EXPECT_NEAR (targetOf (p, "in_level"), 1.9952623f, 1e-5f);

    // Same value again: no new ramp, but the hook still hears it.
    p.updates.clear();
    // Calls the listener method directly, so the check does not depend on whether setting a
    // parameter to its present value is reported at all.
    p.parameterChanged ("in_level", 1.0f);
    p.handleUpdateNowIfNeeded();
    EXPECT_EQ (p.updates["in_level"], 1);

    // An ID without an entry is ignored.
    p.parameterChanged ("no_such_id", 1.0f);
    p.handleUpdateNowIfNeeded();
}

// The ramp length follows the prepared rate: 50 ms at 48000 Hz is 2400 samples, so it is still
// moving after 2399 and done one later. Preparing has to come before the change for that length to
// apply.
TEST (FrameworkParameters, RampsLastFiftyMillisecondsAfterPrepare)
{
    MudHowlProcessor p;
    p.prepareToPlay (48000.0, 256);
    setPlain (p, "dry_wet", 0.5f);
    p.handleUpdateNowIfNeeded();

    // This is a copy, so skipping through it leaves the processor's own ramp where it was.
    auto ramp = p.getSmoothedParameters().at ("dry_wet").value;
    ramp.skip (2399);
    EXPECT_TRUE (ramp.isSmoothing());
    ramp.skip (1);
    EXPECT_FALSE (ramp.isSmoothing());
    EXPECT_FLOAT_EQ (ramp.getCurrentValue(), 0.5f);
    p.releaseResources();
}

// The level points fit a gain of 6 + 20 ln(x) dB: x = 1 gives +6 dB, x = 0.7408182 gives 6 - 6 = 0
// dB, and x = 0.5 gives about -7.86 dB, a gain of 0.4044. The id picks the law: dry_wet and
// os_factor come back unchanged.
TEST (FrameworkParameters, FaderLawsAtTheirReferencePoints)
{
    MudHowlProcessor p;
    struct Case { const char* id; float x; float gain; };
    const Case cases[] = {
        { "in_level", 1.0f, 1.9952623f },
        { "in_level", 0.7408182f, 1.0f },
        { "out_level", 0.5f, 0.4044388f },
        { "in_level", 0.0f, 0.0f },
        { "out_level", 0.004f, 0.0f },
        { "dry_wet", 0.3f, 0.3f },
        { "os_factor", 3.0f, 3.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (p.gainFromFaderValue (c.id, c.x), c.gain, 2e-6f) << c.id << " " << c.x;

    // The audio path's law gives -96 dB, not silence, at 0.
    EXPECT_NEAR (cvb::VolumeFaderParameter::gainOf (0.0f), 1.5848932e-5f, 1e-9f);
    EXPECT_NEAR (cvb::VolumeFaderParameter::gainOf (0.7408182f), 1.0f, 1e-6f);
    EXPECT_NEAR (cvb::VolumeFaderParameter::gainOf (1.0f), 1.9952623f, 1e-5f);
    // Just above 0 this law does give silence, so position 0 is not its quietest point.
    EXPECT_EQ (cvb::VolumeFaderParameter::gainOf (0.0049f), 0.0f);
}

// The bypass delay is held within 0 to 1024 samples: 17 passes unchanged, 5000 becomes 1024 and -3
// becomes 0. The latency told to the host is checked for the ordinary value only.
TEST (FrameworkParameters, LatencyCallbackSetsHostLatencyAndClampedBypassDelay)
{
    MudHowlProcessor p;
    p.prepareToPlay (48000.0, 64);

    p.latencyChanged (17);
    EXPECT_EQ (p.getLatencySamples(), 17);
    EXPECT_FLOAT_EQ (p.getBypassDelay(), 17.0f);

    p.latencyChanged (5000);
    EXPECT_FLOAT_EQ (p.getBypassDelay(), 1024.0f);
    p.latencyChanged (-3);
    EXPECT_FLOAT_EQ (p.getBypassDelay(), 0.0f);
    p.releaseResources();
}

//==============================================================================
TEST (ProcessorLifecycle, WithoutAFactoryTheDefaultForwardingManagerHas500Parameters)
{
    BareProcessor p;
    auto* manager = p.getForwardManager();
    ASSERT_NE (manager, nullptr);
    EXPECT_EQ (manager->getNumForwardingParameters(), 500);
    EXPECT_EQ (manager->getForwardingParameter (0)->getParameterID(), "forward_param_0");
    EXPECT_EQ (manager->getForwardingParameter (499)->getParameterID(), "forward_param_499");
}

TEST (ProcessorLifecycle, StartsWithTheFactoryPresetLoadedAndNoUndoHistory)
{
    MudHowlProcessor p;
    // Read straight after construction, so every line expected below must already have been
    // written to the file by then.
    const auto log = readLog (p);

    EXPECT_TRUE (log.contains ("Register factory presets: 1"));
    EXPECT_TRUE (log.contains ("Default preset: UID = '"));
    EXPECT_TRUE (log.contains ("Version: "));
    EXPECT_TRUE (log.contains ("Plugin Info: "));
    EXPECT_FALSE (log.contains ("Unknown default preset!!!"));

    auto* pm = p.getPresetManager();
    ASSERT_NE (pm, nullptr);
    EXPECT_NE (pm->currentPreset, nullptr);
    // Loading the default preset at startup must not be something the user can undo.
    EXPECT_FALSE (p.getUndoManager().canUndo());
    EXPECT_TRUE (p.getUIState() != nullptr);
    EXPECT_EQ (p.getNonParamsState()->state.getType().toString(), "ui_state");

    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (5), "");
    // There is one program, so index 3 is out of range; the request must not mark the preset as
    // changed.
    p.setCurrentProgram (3);
    EXPECT_FALSE (pm->isDirty());
}

TEST (ProcessorLifecycle, ViewModeAndViewScaleComeFromTheSettings)
{
    auto settings = cmn::SettingsFile::getInstance();
    auto& tree = settings->getSettingsTree();

    // With no stored view mode, construction has to write the default 0 to the settings as well as
    // to the processor's own state.
    tree.removeProperty ("view_mode", nullptr);
    // A scale this close to 1 counts as unscaled, so the state gets no view_scale property; 1.5
    // below is carried over.
    tree.setProperty ("view_scale", 1.0005, nullptr);
    {
        MudHowlProcessor p;
        EXPECT_EQ ((int) tree.getProperty ("view_mode"), 0);
        // The fallback of -1 tells a missing property from a stored 0.
        EXPECT_EQ ((int) p.getNonParamsState()->state.getProperty ("view_mode", -1), 0);
        EXPECT_FALSE (p.getNonParamsState()->state.hasProperty ("view_scale"));
    }

    tree.setProperty ("view_scale", 1.5, nullptr);
    {
        MudHowlProcessor p;
        EXPECT_DOUBLE_EQ ((double) p.getNonParamsState()->state.getProperty ("view_scale"), 1.5);
    }
    // The settings outlive this test, so the scale goes back to 1 for processors made later.
    tree.setProperty ("view_scale", 1.0, nullptr);
}

// The file, the weak reference and the meter are declared outside the inner scope so they can be
// examined once the processor has gone.
TEST (ProcessorLifecycle, DestructionEndsTheLogAndClearsWeakReferences)
{
    juce::File logFile;
    juce::WeakReference<cmn::PluginProcessor> weak;
    LevelMeasurer::Ptr heldByMeter;
    {
        MudHowlProcessor p;
        weak = &p;
        logFile = p.getLogFile();
        heldByMeter = p.getOutputLevelMeasurer();
        EXPECT_NE (weak.get(), nullptr);
    }
    EXPECT_EQ (weak.get(), nullptr);
    EXPECT_TRUE (logFile.loadFileAsString().trimEnd().endsWith ("Exiting gracefully..."));
    EXPECT_EQ (heldByMeter->getReferenceCount(), 1); // the meter's reference keeps it alive
}

//==============================================================================
namespace
{
class ProcessorStateTest : public ::testing::Test
{
protected:
    static std::unique_ptr<juce::XmlElement> chainOf (cmn::PluginProcessor& p)
    {
        return pdb::EffectsChain::writeState (*p.getEffectsChain(), false);
    }

    static std::unique_ptr<juce::XmlElement> stateXml (cmn::PluginProcessor& p)
    {
        // Unpacks the saved block to its text before parsing; the result is null when that text is
        // not XML, so callers check it first.
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return juce::parseXML (cvb::Preset::decodeBlob (block));
    }

    /** A processor with a clean gain chain, changed parameters and a changed preset. */
    static void makeDistinct (MudHowlProcessor& p)
    {
        applyChain (p, cleanGainChain());
        p.getEffectsChain()->getEffects()[0]->getParameters().getParameter ("gain")->setValueNotifyingHost (0.25f);
        setPlain (p, "in_level", 0.5f);
        setPlain (p, "os_factor", 2.0f);
        setPlain (p, "in_mode", 3.0f);
        p.getNonParamsState()->state.setProperty ("view_mode", 2, nullptr);
        p.getPresetManager()->setDirty (true);
    }

    // Expects a to have been through makeDistinct(), since the view mode is compared with the
    // fixed value 2. The ASSERT leaves only this helper, not the calling test.
    static void expectSame (MudHowlProcessor& a, MudHowlProcessor& b)
    {
        for (auto* id : { "in_level", "os_factor", "in_mode", "dry_wet" })
            EXPECT_FLOAT_EQ (rawValue (a, id), rawValue (b, id)) << id;
        // With false, the order of attributes counts too, so the two chains must be written
        // identically.
        EXPECT_TRUE (chainOf (a)->isEquivalentTo (chainOf (b).get(), false));
        EXPECT_EQ ((int) b.getNonParamsState()->state.getProperty ("view_mode"), 2);
        ASSERT_NE (b.getPresetManager()->currentPreset, nullptr);
        EXPECT_EQ (a.getPresetManager()->currentPreset->uid, b.getPresetManager()->currentPreset->uid);
        EXPECT_EQ (a.getPresetManager()->isDirty(), b.getPresetManager()->isDirty());
        // A restore must not leave a step that would undo it.
        EXPECT_FALSE (b.getUndoManager().canUndo());
    }
};
} // namespace

TEST_F (ProcessorStateTest, SavedStateHasItsPartsInOrder)
{
    MudHowlProcessor p;
    const auto xml = stateXml (p);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "state");
    EXPECT_EQ (xml->getStringAttribute ("state_version"), "1.0.0");

    juce::StringArray tags;
    for (auto* child : xml->getChildIterator())
        tags.add (child->getTagName());
    EXPECT_EQ (tags, juce::StringArray ({ "ui_state", "Parameters", "effect_chain", "Preset_State" }));
    EXPECT_EQ (xml->getChildByName ("Preset_State")->getStringAttribute ("preset_dirty"), "0");
}

// There is no smaller form for a single program: both calls must give the same bytes.
TEST_F (ProcessorStateTest, CurrentProgramStateIsTheWholeState)
{
    MudHowlProcessor p;
    juce::MemoryBlock whole, program;
    p.getStateInformation (whole);
    p.getCurrentProgramStateInformation (program);
    EXPECT_EQ (whole, program);
}

TEST_F (ProcessorStateTest, RestoreOnANewProcessorGivesTheSameProcessor)
{
    MudHowlProcessor a;
    makeDistinct (a);
    juce::MemoryBlock block;
    a.getStateInformation (block);

    MudHowlProcessor b;
    b.setStateInformation (block.getData(), (int) block.getSize());
    expectSame (a, b);
}

// This processor also takes the bare XML text, unlike PluginBase, whose default restore accepts
// only JUCE's packed form.
TEST_F (ProcessorStateTest, PlainXmlRestoresLikeTheBlob)
{
    MudHowlProcessor a;
    makeDistinct (a);
    const auto text = stateXml (a)->toString();

    MudHowlProcessor b;
    b.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    expectSame (a, b);
}

TEST_F (ProcessorStateTest, RestoreFromAnotherThreadWaitsForTheMessageThread)
{
    MudHowlProcessor a;
    makeDistinct (a);
    juce::MemoryBlock block;
    a.getStateInformation (block);

    MudHowlProcessor b;
    std::atomic<bool> done { false };
    std::thread host ([&] {
        b.setStateInformation (block.getData(), (int) block.getSize());
        done = true;
    });

    // The loop has to run before the join: the restore waits for the message thread, which is this
    // one, so joining first would block both.
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return done.load(); }, 4000));
    host.join();
    // No further messages are handled after the join, so the restore must have been complete when
    // the call returned.
    expectSame (a, b);
}

TEST_F (ProcessorStateTest, DamagedOrHostileDataLeavesAWorkingProcessor)
{
    MudHowlProcessor p;
    applyChain (p, cleanGainChain());
    const auto before = chainOf (p);

    juce::MemoryBlock good;
    p.getStateInformation (good);

    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    juce::Random random (1234);
    std::vector<juce::MemoryBlock> inputs;
    inputs.emplace_back();                                    // empty
    inputs.emplace_back (good.getData(), good.getSize() / 2); // truncated blob
    {
        juce::MemoryBlock huge (good);
        huge[6] = (char) 0xff; // claims an enormous text
        huge[7] = (char) 0xff;
        huge[8] = (char) 0xff;
        huge[9] = (char) 0x7f;
        inputs.push_back (huge);
    }
    {
        juce::MemoryBlock noise (4096);
        for (size_t i = 0; i < noise.getSize(); ++i)
            noise[i] = (char) random.nextInt (256);
        inputs.push_back (noise);
    }
    // Some of these are well-formed but lack an effect_chain, and must leave the present chain as
    // it is.
    for (const char* text : { "<state><ui_state/></state>", "<state><Parameters/></state>", "<<<<", "<state/>",
                              "<state>x<?pi?>y</state>" })
        inputs.emplace_back (text, std::strlen (text));
    {
        // Deep enough to exhaust the stack of a recursive reader.
        const auto deep = juce::String::repeatedString ("<a>", 300000);
        inputs.emplace_back (deep.toRawUTF8(), deep.getNumBytesAsUTF8());
    }

    // The inputs all go to one processor with nothing reset in between, so the checks below cover
    // their combined effect.
    for (auto& input : inputs)
        p.setStateInformation (input.getData(), (int) input.getSize());

    EXPECT_TRUE (chainOf (p)->isEquivalentTo (before.get(), false));

    // An intact chain is not enough: the processor also has to prepare and pass finite, audible
    // sound.
    p.prepareToPlay (48000.0, 128);
    const auto out = run (p, 2, 128, 8, [] (int, int i) { return 0.5f * std::sin ((float) i * 0.05f); });
    EXPECT_TRUE (allFinite (out));
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.1f);

    // Good data must still be accepted after all the refused inputs.
    p.setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_TRUE (chainOf (p)->isEquivalentTo (before.get(), false));
    p.releaseResources();
}

TEST_F (ProcessorStateTest, UnderAnAaxHostARestoreFromAnotherThreadDoesNotWait)
{
    MudHowlProcessor a;
    makeDistinct (a);
    juce::MemoryBlock block;
    a.getStateInformation (block);

    // Set before b is constructed, because a JUCE processor takes its wrapper type at
    // construction; a keeps the ordinary one.
    const ScopedWrapperType aax (juce::AudioProcessor::wrapperType_AAX);
    MudHowlProcessor b;

    // The message thread is not serving while the host thread restores.
    std::thread host ([&] { b.setStateInformation (block.getData(), (int) block.getSize()); });
    // Joining before any message is handled is the test itself: a restore that waited for the
    // message thread would never return here.
    host.join();

    // The call has returned, but the chain changes only once the message loop runs, so the
    // comparison is polled.
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return chainOf (a)->isEquivalentTo (chainOf (b).get(), false); }));
}

TEST_F (ProcessorStateTest, UnderAnAuv3HostEveryRestoreIsFollowedByAParameterInfoNotice)
{
    const ScopedWrapperType auv3 (juce::AudioProcessor::wrapperType_AudioUnitv3);
    MudHowlProcessor p;
    ParameterInfoCounter counter;
    p.addListener (&counter);

    const char unreadable[] = "not a state";
    p.setStateInformation (unreadable, (int) sizeof (unreadable));
    // Counted after the restore call returns, so only a notice delivered later by the message loop
    // satisfies the wait. The data is no state at all, and the notice is still due.
    const auto before = counter.count;

    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return counter.count > before; }, 2000));
    // The counter is destroyed before p, so it has to be unregistered first.
    p.removeListener (&counter);
}

// Each bad value is replaced by its own parameter's default, 1.0 for dry_wet and 0.7408182 for
// in_level, not by zero or a range limit.
TEST_F (ProcessorStateTest, NonNumericParameterValuesInAStateFallBackToDefaults)
{
    MudHowlProcessor p;
    auto xml = stateXml (p);
    ASSERT_NE (xml, nullptr);
    for (auto* param : xml->getChildByName ("Parameters")->getChildIterator())
    {
        if (param->getStringAttribute ("id") == "dry_wet")
            param->setAttribute ("value", "nan");
        if (param->getStringAttribute ("id") == "in_level")
            param->setAttribute ("value", "-inf");
    }
    const auto text = xml->toString();
    p.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());

    EXPECT_FLOAT_EQ (rawValue (p, "dry_wet"), 1.0f);
    EXPECT_NEAR (rawValue (p, "in_level"), 0.7408182f, 1e-6f);

    applyChain (p, straightChain());
    p.prepareToPlay (48000.0, 64);
    const auto out = run (p, 2, 64, 8, [] (int, int i) { return 0.5f * std::sin ((float) i * 0.05f); });
    // Looks only at the last 256 of 512 samples, leaving out the start. At 0.05 radians a sample
    // the sine repeats about every 126 samples, so two full cycles with their peaks fall inside.
    EXPECT_GT (out.getMagnitude (0, 256, 256), 0.3f);
    p.releaseResources();
}

TEST_F (ProcessorStateTest, NonNumericEffectParameterValuesFallBackToDefaults)
{
    MudHowlProcessor p;
    applyChain (p, cleanGainChain());
    auto xml = stateXml (p);
    ASSERT_NE (xml, nullptr);

    int changed = 0;
    // The chain's effects each keep a Parameters element of their own, apart from the processor's,
    // so the search goes one level deeper here.
    for (auto* effect : xml->getChildByName ("effect_chain")->getChildIterator())
        if (auto* params = effect->getChildByName ("Parameters"))
            for (auto* param : params->getChildIterator())
                if (param->getStringAttribute ("id") == "gain")
                {
                    param->setAttribute ("value", "nan");
                    ++changed;
                }
    // Makes sure the edit hit exactly one value; otherwise the test could pass on an unaltered
    // state.
    ASSERT_EQ (changed, 1);

    const auto text = xml->toString();
    p.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    // The bad value must not cost the effect its place in the chain; only the value is replaced.
    ASSERT_EQ (p.getEffectsChain()->getEffects().size(), 1);

    p.prepareToPlay (48000.0, 64);
    const auto out = run (p, 2, 64, 8, [] (int, int i) { return 0.5f * std::sin ((float) i * 0.05f); });
    EXPECT_TRUE (allFinite (out));
    EXPECT_GT (out.getMagnitude (0, 256, 256), 0.1f);
    p.releaseResources();
}
