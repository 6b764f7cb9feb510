/*
 * Pushes audio block by block through a ChainAudioStage and checks the output for input modes,
 * gain faders, dry/wet mix and oversampling latency. Each stage test builds a StageRig, sets
 * parameters, calls prepareAudio so that those values are in force from the first sample, then
 * feeds generated samples through run and reads the collected output. Latency reported through the
 * callback lands in the rig, where it is compared with what the stage and the chain say
 * themselves. The last test asks an OversamplingSelector alone which choice it takes live and
 * offline.
 */
#include "Fixtures.h"

#include "constants/ParamIDs.h"
#include "effects/AddOrRemoveConnection.h"
#include "effects/ChainAudioStage.h"
#include "effects/OversamplingSelector.h"
#include "effects/registry/EffectRegistry.h"
#include "processor/VolumeFaderParameter.h"

#include <gtest/gtest.h>

using namespace testhelpers;

namespace
{
/** The stage on a bare framework parameter tree and a chain whose input node feeds
    its output node, or nothing when unconnected. */
struct StageRig
{
    explicit StageRig (bool connected = true)
    {
        // The undo manager takes ownership of the action given to perform, so nothing here deletes
        // it.
        if (connected)
            processor.undoManager.perform (new pdb::AddOrRemoveConnection (
                chain, { &chain.getInputNode(), 0, &chain.getOutputNode(), 0 }, false, true));
    }

    juce::AudioBuffer<float> run (int numChannels, int blockSize, int numBlocks, const std::function<float (int, int)>& fill)
    {
        return testhelpers::run ([this] (auto& block, auto& midi) { stage.processAudio (block, midi, {}); },
                                 numChannels, blockSize, numBlocks, fill);
    }

    // Order matters: the chain is built on the processor, and the stage on both, with a callback
    // that writes reportedLatency. Members are destroyed in reverse, so the stage goes before
    // everything it refers to.
    StandInProcessor processor { cmn::PluginProcessor::createParameterLayout() };
    pdb::EffectsChain chain { processor, pdb::EffectRegistry::getEntries() };
    // No real latency is negative, so a report that never came cannot pass for a latency of 0.
    int reportedLatency = -1;
    pdb::ChainAudioStage stage { chain, processor.parameters, [this] (int latency) { reportedLatency = latency; } };
};
} // namespace

TEST (ChainAudioStage, InputModesFeedTheChainAsChosen)
{
    for (const auto& c : inputModeCases())
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode << ", " << c.hostChannels << " host channels");
        StageRig rig;
        rig.processor.setParam (cmn::ParamIDs::inMode, (float) c.mode);
        rig.stage.prepareAudio (48000.0, 32);

        // The channels carry different levels, so a swapped, copied or summed channel shows in the
        // value and not just in the presence of sound.
        const auto out = rig.run (c.hostChannels, 32, 4, [] (int ch, int) { return ch == 0 ? 0.2f : 0.6f; });
        const auto last = out.getNumSamples() - 1;
        EXPECT_NEAR (out.getSample (0, last), c.expected0, 1e-6f);
        if (c.hostChannels > 1)
        {
            EXPECT_NEAR (out.getSample (1, last), c.expected1, 1e-6f);
        }
    }
}

TEST (ChainAudioStage, GainsFollowTheFaderLawAndRampFromWhereTheyWere)
{
    StageRig rig;
    rig.processor.setParam (cmn::ParamIDs::inLevel, 1.0f);  // +6 dB
    rig.processor.setParam (cmn::ParamIDs::outLevel, 0.5f); // -7.86 dB
    rig.stage.prepareAudio (48000.0, 64);

    auto constant = [] (int, int) { return 0.25f; };
    auto out = rig.run (2, 64, 4, constant);
    // 0.25 * 1.9953 * 0.4044 is about 0.2017. The 256 samples are far fewer than the 4800 of a 0.1
    // s ramp at 48 kHz, so this holds only if prepareAudio starts the gains at their targets.
    EXPECT_NEAR (out.getSample (1, 255), 0.25f * 1.9952623f * 0.4044388f, 1e-5f);

    // A move ramps over 0.1 s instead of jumping.
    rig.processor.setParam (cmn::ParamIDs::outLevel, cvb::VolumeFaderParameter::zeroDbValue);
    // One block covers 64 of the 4800 ramp samples. The output must have left 0.2017 but stay
    // below 0.2494, while a jump would give 0.4988 at once.
    out = rig.run (2, 64, 1, constant);
    EXPECT_GT (out.getSample (0, 0), 0.25f * 1.9952623f * 0.4044388f);
    EXPECT_LT (out.getSample (0, 63), 0.25f * 1.9952623f * 0.5f);

    // 100 blocks are 6400 samples, more than the ramp needs, so the last sample sits at the new
    // target.
    out = rig.run (2, 64, 100, constant);
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.25f * 1.9952623f, 1e-5f);
}

TEST (ChainAudioStage, DryWetMixesTheDelayedInputWithTheChainOutput)
{
    // Nothing reaches the output node, so the wet path is silent and only the dry
    // share is heard.
    for (const auto wet : { 0.0f, 0.25f, 1.0f })
    {
        SCOPED_TRACE (wet);
        StageRig rig (false);
        rig.processor.setParam (cmn::ParamIDs::dryWet, wet);
        rig.stage.prepareAudio (48000.0, 64);

        const auto out = rig.run (2, 64, 4, [] (int, int) { return 0.5f; });
        // With wet at 0.25 the dry share gives 0.5 * 0.75 = 0.375. The constant input keeps the
        // result independent of the dry path's delay.
        EXPECT_NEAR (out.getSample (0, 255), 0.5f * (1.0f - wet), 1e-6f);
    }
}

TEST (ChainAudioStage, ReportsTheOversamplerLatencyAndDelaysTheDryPathByIt)
{
    StageRig rig;
    rig.processor.setParam (cmn::ParamIDs::osFactor, 2.0f);
    rig.processor.setParam (cmn::ParamIDs::osMode, 1.0f);
    // Fully dry, so the impulse found below has come through the delay and not through the
    // oversampled chain.
    rig.processor.setParam (cmn::ParamIDs::dryWet, 0.0f);
    rig.stage.prepareAudio (48000.0, 64);

    const auto latency = referenceLatency (2, 1);
    // With a latency of 0 the impulse check further down would pass even if the dry path were not
    // delayed.
    ASSERT_GT (latency, 0);
    EXPECT_EQ (rig.reportedLatency, latency);
    EXPECT_EQ (rig.stage.getOversamplingLatency(), latency);
    EXPECT_EQ (rig.chain.getOversamplingFactor(), 4);

    // The impulse falls in the second block, so the delay also has to carry on correctly across
    // block borders. Its peak moves from 100 to 100 + latency.
    const auto out = rig.run (2, 64, 8, [] (int, int i) { return i == 100 ? 1.0f : 0.0f; });
    EXPECT_EQ (peakIndex (out, 0), 100 + latency);

    // A switch seen in a block on this (the message) thread is reported at once.
    rig.processor.setParam (cmn::ParamIDs::osFactor, 0.0f);
    // No prepareAudio call follows the parameter change; processing a block is what picks up the
    // new factor.
    rig.run (2, 64, 1, [] (int, int) { return 0.0f; });
    EXPECT_EQ (rig.reportedLatency, 0);
    EXPECT_EQ (rig.chain.getOversamplingFactor(), 1);
}

// The dry path follows the new latency without a click: at dry/wet 0 only the dry path sounds.
TEST (ChainAudioStage, TheDryPathMovesToANewLatencyWithoutAStep)
{
    StageRig rig;
    rig.processor.setParam (cmn::ParamIDs::dryWet, 0.0f);
    rig.stage.prepareAudio (48000.0, 64);

    using Selector = pdb::OversamplingSelector;
    const auto steps = playToneThroughEverySwitch (
        [&] (auto& block, auto& midi) { rig.stage.processAudio (block, midi, {}); },
        [&] (int index)
        {
            // Splits the running index into factor and mode, the reverse of factor + numFactors *
            // mode. With five factors, index 7 gives factor 2 and mode 1.
            rig.processor.setParam (cmn::ParamIDs::osFactor, (float) (index % Selector::numFactors));
            rig.processor.setParam (cmn::ParamIDs::osMode, (float) (index / Selector::numFactors));
        },
        Selector::numChoices);

    // The bound scales with toneStep instead of being a fixed level, which leaves room for the
    // tone's own movement while the delay changes.
    EXPECT_LT (steps.largestStep, 2.0f * steps.toneStep) << steps.where;
    // The last switch has long been reached: the dry path is delayed by exactly the latency.
    EXPECT_EQ (rig.reportedLatency, rig.stage.getOversamplingLatency());
}

TEST (OversamplingSelector, TakesTheRenderChoicesOnlyOfflineAndOnlyWhenAskedTo)
{
    StandInProcessor processor { cmn::PluginProcessor::createParameterLayout() };
    processor.setParam (cmn::ParamIDs::osFactor, 2.0f);
    processor.setParam (cmn::ParamIDs::osMode, 1.0f);
    processor.setParam (cmn::ParamIDs::osRenderFactor, 3.0f);
    processor.setParam (cmn::ParamIDs::osRenderMode, 0.0f);
    processor.setParam (cmn::ParamIDs::osRenderSame, 1.0f);
    const pdb::OversamplingSelector selector (processor.parameters);

    // Still realtime, so the live pair counts although the argument is true: factor 2 in mode 1 is
    // index 7.
    EXPECT_EQ (selector.chooseIndex (true), 2 + 5 * 1);

    processor.setNonRealtime (true);
    EXPECT_EQ (selector.chooseIndex (true), 2 + 5 * 1); // "os_render_same" on
    processor.setParam (cmn::ParamIDs::osRenderSame, 0.0f);
    // Now the render pair applies, factor 3 in mode 0, hence index 3 and a factor of 2^3 = 8. The
    // selector was built before these changes, so it has to read the parameters on each call.
    EXPECT_EQ (selector.chooseIndex (true), 3);
    EXPECT_EQ (pdb::OversamplingSelector::factorOf (3), 8);
    // With false the live choice stands even offline and with the "same" switch off.
    EXPECT_EQ (selector.chooseIndex (false), 2 + 5 * 1);
}
