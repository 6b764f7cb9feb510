/*
 * Exercises what a processor inherits from PluginBase, using a minimal subclass with one "gain"
 * parameter and no audio work. The cases run from the static bus layout check, through the answers
 * given to a host, to state round trips and host programs backed by presets. The preset manager is
 * absent until installPresetManager() is called, so one class serves both the single nameless
 * program and the preset list. Tests read the raw gain to tell whether a state or preset was
 * applied.
 */
#include "processor/plugin/PluginBase.h"

#include "TestHelpers.h"

#include <gtest/gtest.h>

namespace
{
/** A processor that keeps every default of the base. */
class BaseOnlyProcessor final : public cvb::PluginBase<BaseOnlyProcessor>
{
public:
    // The base is constructed before undoManager, so only the member's address may be used while
    // the base constructor runs.
    BaseOnlyProcessor()
        : PluginBase (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo())
                                       .withOutput ("Output", juce::AudioChannelSet::stereo()),
                      &undoManager, makeLayout())
    {
    }

    // Static because it runs while the base's arguments are evaluated, before any member of this
    // object exists.
    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        // The default of 0.5 differs from every gain the tests set, so an applied value shows.
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "gain", 1 }, "Gain", 0.0f, 1.0f, 0.5f));
        return layout;
    }

    void installPresetManager() { presetManager = std::make_unique<cvb::PresetManager> (parameters, *this); }

    void releaseResources() override {}
    void process (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    juce::UndoManager undoManager;
};

// Mirrors the XML of JUCE's parameter tree: a PARAM child holds the id and the plain value. The
// child belongs to state, so p is not deleted here.
cvb::Preset makePreset (const juce::String& name, float gain)
{
    juce::XmlElement state ("Parameters");
    auto* p = state.createNewChildElement ("PARAM");
    p->setAttribute ("id", "gain");
    p->setAttribute ("value", gain);
    return cvb::Preset (name, "Corvane", state, "Test", {});
}

// With withInput false the layout has no input bus at all and in is ignored; a disabled set still
// counts as a bus.
juce::AudioProcessor::BusesLayout layoutOf (juce::AudioChannelSet in, juce::AudioChannelSet out, bool withInput = true)
{
    juce::AudioProcessor::BusesLayout l;
    if (withInput)
        l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST (PluginBaseBusLayouts, MainOutputMustBeMonoOrStereoAndMatchTheInput)
{
    using S = juce::AudioChannelSet;
    // Matching is not enough: 5.1 to 5.1 is refused, and so is stereo output with a disabled or
    // absent input.
    struct Case { juce::AudioProcessor::BusesLayout layout; bool accepted; };
    const Case cases[] = {
        { layoutOf (S::mono(), S::mono()), true },
        { layoutOf (S::stereo(), S::stereo()), true },
        { layoutOf (S::mono(), S::stereo()), false },
        { layoutOf (S::stereo(), S::mono()), false },
        { layoutOf (S::disabled(), S::stereo()), false },
        { layoutOf ({}, S::stereo(), false), false },
        { layoutOf (S::create5point1(), S::create5point1()), false },
        { layoutOf (S::stereo(), S::disabled()), false },
        { juce::AudioProcessor::BusesLayout {}, false },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (BaseOnlyProcessor::isMainLayoutSupported (cases[i].layout), cases[i].accepted) << "case " << i;
}

TEST (PluginBaseDefaults, AnswersTheHostWithPlainDefaults)
{
    BaseOnlyProcessor p;
    EXPECT_EQ (p.getName(), "Corvane-MudHowl");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getWrapperTypeName(), "Undefined");
    EXPECT_EQ (p.getPresetManager(), nullptr);

    // Without a preset manager: one nameless program.
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    // Nothing is asserted afterwards: the call only has to return with no preset manager there.
    p.setCurrentProgram (0);
}

TEST (PluginBaseDefaults, StateIsTheParameterTreeInJucesPackedForm)
{
    BaseOnlyProcessor a, b;
    // The range is 0 to 1, so the normalised 0.25 is also the plain value read back below.
    a.getParameterTree().getParameter ("gain")->setValueNotifyingHost (0.25f);

    juce::MemoryBlock block;
    a.getStateInformation (block);
    b.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (b.getParameterTree().getRawParameterValue ("gain")->load(), 0.25f);

    // Plain text is not JUCE's packed form and changes nothing.
    const juce::String text ("<Parameters><PARAM id=\"gain\" value=\"0.9\"/></Parameters>");
    b.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    EXPECT_FLOAT_EQ (b.getParameterTree().getRawParameterValue ("gain")->load(), 0.25f);

    // The packed form around hostile text (JUCE's reader would read past its end)
    // or with a size beyond the data is refused and changes nothing.
    testhelpers::LogCapture log;
    for (const juce::String hostile : { "<!DOCTYPE<?>><e>&#x", "<!DOCTYPE<?>><a><?p?>x</a>" })
    {
        juce::MemoryBlock packed;
        // The second word is the text's byte count without the terminating zero, which is appended
        // all the same. Both words are stored little-endian.
        const juce::uint32 header[] = { juce::ByteOrder::swapIfBigEndian (0x21324356u),
                                        juce::ByteOrder::swapIfBigEndian ((juce::uint32) hostile.getNumBytesAsUTF8()) };
        packed.append (header, sizeof (header));
        packed.append (hostile.toRawUTF8(), hostile.getNumBytesAsUTF8() + 1);
        b.setStateInformation (packed.getData(), (int) packed.getSize());
        // Sends the same block again, its length word now claiming 4294967280 bytes.
        static_cast<juce::uint32*> (packed.getData())[1] = 0xfffffff0u;
        b.setStateInformation (packed.getData(), (int) packed.getSize());
    }
    EXPECT_FLOAT_EQ (b.getParameterTree().getRawParameterValue ("gain")->load(), 0.25f);
    // An unchanged gain could also mean the text was read and ignored; the log line shows it was
    // refused.
    EXPECT_TRUE (log.contains ("Refused XML"));
}

class PresetsProgramAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        p.installPresetManager();
        auto& pm = *p.getPresetManager();
        pm.addPreset (makePreset ("First", 0.1f));
        pm.addPreset (makePreset ("Second", 0.2f));
        pm.addPreset (makePreset ("Third", 0.3f));
    }

    float gain() { return p.getParameterTree().getRawParameterValue ("gain")->load(); }

    BaseOnlyProcessor p;
};

TEST_F (PresetsProgramAdapterTest, ProgramsArePresetsInIdOrder)
{
    EXPECT_EQ (p.getNumPrograms(), 3);
    EXPECT_EQ (p.getProgramName (1), "Second");
    EXPECT_EQ (p.getProgramName (3), "");
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (p.getCurrentProgram(), 0); // no current preset

    p.setCurrentProgram (2);
    EXPECT_EQ (p.getCurrentProgram(), 2);
    EXPECT_NEAR (gain(), 0.3f, 1e-6f);

    p.setCurrentProgram (7); // out of range: nothing
    EXPECT_EQ (p.getCurrentProgram(), 2);
}

// A reload would put back the 0.2 of "Second"; the edited 0.9 has to survive.
TEST_F (PresetsProgramAdapterTest, SelectingTheCurrentProgramDoesNotReloadIt)
{
    p.setCurrentProgram (1);
    p.getParameterTree().getParameter ("gain")->setValueNotifyingHost (0.9f);

    p.setCurrentProgram (1);
    EXPECT_NEAR (gain(), 0.9f, 1e-6f);
}

// An installed but empty manager reports 0 programs, where no manager at all reports 1. Selecting
// program 0 is then out of range and must simply return.
TEST (PresetsProgramAdapter, EmptyStoreHasNoPrograms)
{
    BaseOnlyProcessor p;
    p.installPresetManager();
    EXPECT_EQ (p.getNumPrograms(), 0);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.setCurrentProgram (0);
}
