/*
 * Plays generated signals through MudHowlProcessor and compares the output and the reported
 * latency with values worked out in the test. The usual order is to load a chain, set parameters,
 * prepare and then run blocks. The run helper numbers samples on from block to block, so an
 * expected value follows from the sample index alone. Cases that must not inherit smoothing, delay
 * lines or latency build their own processor instead of using the fixture's.
 */
#include "Fixtures.h"
#include "TestHelpers.h"

#include "effects/ChainAudioStage.h"
#include "effects/OversamplingSelector.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace testhelpers;

namespace
{
// Loads the chain before each test but leaves the prepare to the test body, so parameters can be
// in place first. TearDown also runs after a failed ASSERT, which releases resources when a test
// stops early.
class ProcessorAudioTest : public ::testing::Test
{
protected:
    void SetUp() override { applyChain (p, straightChain()); }
    void TearDown() override { p.releaseResources(); }

    void prepare (double rate = 48000.0, int block = 64) { p.prepareToPlay (rate, block); }

    MudHowlProcessor p;
};

// Depends on nothing but its arguments, so expected samples can be recomputed bit for bit. At the
// default 0.01 radians per sample a full cycle takes about 628 samples.
float sine (int i, float frequency = 0.01f) { return 0.5f * std::sin ((float) i * frequency); }
} // namespace

TEST_F (ProcessorAudioTest, BypassGivesTheInputBackSampleForSample)
{
    applyChain (p, cleanGainChain());
    p.getEffectsChain()->getEffects()[0]->getParameters().getParameter ("gain")->setValueNotifyingHost (0.1f);
    setPlain (p, "os_factor", 2.0f);
    setPlain (p, "bypass", 1.0f);
    prepare();

    const auto out = run (p, 2, 64, 20, [] (int ch, int i) { return sine (i + ch * 7); });
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), sine (i + ch * 7)) << ch << " " << i;
}

TEST_F (ProcessorAudioTest, InputModesFeedTheStageAsChosen)
{
    for (const auto& c : inputModeCases())
    {
        MudHowlProcessor q;
        applyChain (q, straightChain());
        setPlain (q, "in_mode", (float) c.mode);
        q.prepareToPlay (48000.0, 32);
        // Unequal constant levels tell the modes apart: left is 0.2, right 0.6, their mean 0.4 and
        // their sum 0.8. The first 127 samples leave time to settle.
        const auto out = run (q, c.hostChannels, 32, 4, [] (int ch, int) { return ch == 0 ? 0.2f : 0.6f; });
        const auto last = out.getNumSamples() - 1;
        EXPECT_NEAR (out.getSample (0, last), c.expected0, 1e-6f) << "mode " << c.mode << " channels " << c.hostChannels;
        if (c.hostChannels > 1)
        {
            EXPECT_NEAR (out.getSample (1, last), c.expected1, 1e-6f) << "mode " << c.mode;
        }
        q.releaseResources();
    }
}

TEST_F (ProcessorAudioTest, InputAndOutputGainFollowTheFaderLaw)
{
    setPlain (p, "in_level", 1.0f);       // +6 dB
    setPlain (p, "out_level", 0.7408182f); // 0 dB
    prepare();

    // +6 dB is a factor of 10^(6/20) = 1.9952623, so the constant 0.25 should settle at about
    // 0.4988.
    const auto out = run (p, 2, 64, 4, [] (int, int) { return 0.25f; });
    EXPECT_NEAR (out.getSample (0, out.getNumSamples() - 1), 0.25f * 1.9952623f, 1e-5f);
}

namespace
{
/** A click through the dry path alone and through the wet path alone, at every factor. */
void checkClickAlignment (int mode)
{
    for (int factor = 0; factor < 5; ++factor)
    {
        auto peakFor = [&] (float wet)
        {
            MudHowlProcessor q;
            applyChain (q, straightChain());
            setPlain (q, "os_factor", (float) factor);
            setPlain (q, "os_mode", (float) mode);
            setPlain (q, "dry_wet", wet);
            q.prepareToPlay (48000.0, 64);
            // The click sits at index 100, inside the second block, and the 1024 samples rendered
            // leave room for a latency of up to 923 before the peak would fall off the end.
            const auto out = run (q, 2, 64, 16, [] (int, int i) { return i == 100 ? 1.0f : 0.0f; });
            const auto latency = q.getLatencySamples();
            q.releaseResources();
            return std::pair { peakIndex (out, 0), latency };
        };

        const auto [dryPeak, latency] = peakFor (0.0f);
        const auto [wetPeak, wetLatency] = peakFor (1.0f);

        EXPECT_EQ (latency, referenceLatency (factor, mode));
        EXPECT_EQ (dryPeak, 100 + latency) << "factor " << factor << " mode " << mode;
        // A linear-phase filter has a symmetric impulse response, so its peak lands exactly on its
        // delay. A minimum-phase filter delays frequencies by different amounts, and its peak need
        // not fall on a whole-sample latency, hence the tolerance of one.
        if (mode == 1)
            EXPECT_EQ (wetPeak, dryPeak) << "factor " << factor;
        else
            EXPECT_LE (std::abs (wetPeak - dryPeak), 1) << "factor " << factor;
    }
}
} // namespace

TEST (ProcessorClickAlignment, LinearPhaseWetArrivesExactlyWithTheDelayedDry)
{
    checkClickAlignment (1);
}

TEST (ProcessorClickAlignment, MinimumPhaseWetPeaksWithinOneSampleOfTheDelayedDry)
{
    checkClickAlignment (0);
}

TEST_F (ProcessorAudioTest, ReportedLatencyFollowsAnOversamplingSwitchFromTheAudioThread)
{
    prepare();
    EXPECT_EQ (p.getLatencySamples(), 0);

    setPlain (p, "os_factor", 3.0f);
    setPlain (p, "os_mode", 1.0f);
    // The block runs off the message thread, so the new latency may reach the host only once the
    // message loop has run.
    std::thread audio ([&] { run (p, 2, 64, 2, [] (int, int i) { return sine (i); }); });
    audio.join();

    const auto expected = referenceLatency (3, 1);
    EXPECT_TRUE (testhelpers::runMessageLoopUntil ([&] { return p.getLatencySamples() == expected; }));
    EXPECT_FLOAT_EQ (p.getBypassDelay(), (float) expected);
}

TEST_F (ProcessorAudioTest, NonFiniteOrOverloadedOutputMutesTheBlockAndTheSoundReturns)
{
    applyChain (p, cleanGainChain());
    setPlain (p, "os_factor", 1.0f);
    setPlain (p, "dry_wet", 0.5f);
    prepare (48000.0, 64);
    run (p, 2, 64, 4, [] (int, int i) { return sine (i); });

    // The spikes of 300 come out of the filters and the mix well above 100.
    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 300.0f, -300.0f })
    {
        // One bad sample at index 10 has to silence all 64 samples on both channels, including the
        // ten that came before it.
        const auto muted = run (p, 2, 64, 1, [bad] (int, int i) { return i == 10 ? bad : sine (i); });
        EXPECT_EQ (muted.getMagnitude (0, 0, 64), 0.0f) << bad;
        EXPECT_EQ (muted.getMagnitude (1, 0, 64), 0.0f) << bad;

        const auto after = run (p, 2, 64, 8, [] (int, int i) { return sine (i); });
        EXPECT_TRUE (allFinite (after)) << bad;
        // Only the second half of the 512 samples is measured, which leaves 256 samples for
        // recovery. The input sine reaches its full 0.5 there, near index 471.
        EXPECT_GT (after.getMagnitude (0, 256, 256), 0.2f) << bad;
    }

    // Just below the limit passes untouched, once the dry path has moved to the new latency.
    setPlain (p, "os_factor", 0.0f);
    run (p, 1, 64, 10, [] (int, int) { return 0.0f; });
    const auto loud = run (p, 1, 64, 2, [] (int, int i) { return i == 70 ? 99.99f : 0.0f; });
    EXPECT_NEAR (loud.getMagnitude (0, 0, 128), 99.99f, 0.01f);
}

TEST_F (ProcessorAudioTest, BlockWhileTheGraphIsEditedPassesThroughUnprocessed)
{
    // The input boost makes processed samples differ from the input, so equality shows that the
    // block was passed through.
    setPlain (p, "in_level", 1.0f);
    prepare();

    juce::AudioBuffer<float> out;
    {
        // The hold lasts until the end of this scope, and the audio thread is joined inside it, so
        // both blocks run while the graph is held. The output buffer lives outside the scope to be
        // compared afterwards.
        const pdb::EffectsChain::BlockHold editing (*p.getEffectsChain());
        ASSERT_TRUE (editing.isHeld());
        std::thread audio ([&] { out = run (p, 2, 64, 2, [] (int, int i) { return sine (i); }); });
        audio.join();
    }
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), sine (i));
}

TEST_F (ProcessorAudioTest, HostBypassDelaysByTheReportedLatencyWithoutAGap)
{
    setPlain (p, "os_factor", 2.0f);
    setPlain (p, "os_mode", 1.0f);
    prepare (48000.0, 32);
    const auto latency = p.getLatencySamples();
    ASSERT_GT (latency, 0);

    auto input = [] (int i) { return sine (i, 0.03f); };
    run (p, 2, 32, 4, [&] (int, int i) { return input (i); });

    juce::AudioBuffer<float> block (2, 32);
    juce::MidiBuffer midi;
    for (int i = 0; i < 32; ++i)
        for (int ch = 0; ch < 2; ++ch)
            block.setSample (ch, i, input (128 + i));
    p.processBlockBypassed (block, midi);

    // The first expected sample, input (128 - latency), was fed in earlier through processBlock,
    // so normal processing has to keep the bypass delay line filled. The comparison holds for
    // latencies up to the 128 samples played before.
    for (int i = 0; i < 32; ++i)
        EXPECT_FLOAT_EQ (block.getSample (0, i), input (128 + i - latency)) << i;
}

// A latency reported while the host bypasses moves the bypassed output without a click.
TEST_F (ProcessorAudioTest, HostBypassMovesToANewLatencyWithoutAStep)
{
    prepare();
    using Selector = pdb::OversamplingSelector;
    std::vector<int> latencies;
    // Each index packs factor and mode together: with five factors, index 7 means factor 2 in mode
    // 1.
    for (int index = 0; index < Selector::numChoices; ++index)
        latencies.push_back (referenceLatency (index % Selector::numFactors, index / Selector::numFactors));

    const auto steps = playToneThroughEverySwitch ([&] (auto& block, auto& midi) { p.processBlockBypassed (block, midi); },
                                                   [&] (int index) { p.latencyChanged (latencies[(size_t) index]); },
                                                   Selector::numChoices);

    // A sudden jump of the read position could add a step larger than the tone's own slope; twice
    // that slope leaves room for a gradual move between delays.
    EXPECT_LT (steps.largestStep, 2.0f * steps.toneStep) << steps.where;
}

class ProcessorAudioSweep : public ::testing::TestWithParam<double>
{
};

TEST_P (ProcessorAudioSweep, BlockSizesGiveFiniteContinuousOutput)
{
    const auto rate = GetParam();
    {
        for (const auto& [maxBlock, factor] : { std::pair { 1, 4 }, std::pair { 64, 2 }, std::pair { 4096, 1 }, std::pair { 512, 4 } })
        {
            MudHowlProcessor p;
            applyChain (p, straightChain());
            setPlain (p, "os_factor", (float) factor);
            p.prepareToPlay (rate, maxBlock);

            // Blocks of varying length up to the prepared maximum.
            juce::Random random (7);
            juce::AudioBuffer<float> block (2, maxBlock);
            juce::MidiBuffer midi;
            int position = 0;
            float previous = 0.0f, largestStep = 0.0f;
            // Radians per sample: at 48000 Hz this is about 0.0576, which makes the step limit
            // below about 0.0317.
            const float frequency = 440.0f * juce::MathConstants<float>::twoPi / (float) rate;
            while (position < 6000)
            {
                const auto n = 1 + random.nextInt (maxBlock);
                block.setSize (2, n, false, false, true);
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        block.setSample (ch, i, 0.5f * std::sin ((float) (position + i) * frequency));
                p.processBlock (block, midi);
                for (int i = 0; i < n; ++i)
                {
                    const auto s = block.getSample (0, i);
                    ASSERT_TRUE (std::isfinite (s)) << rate << " " << maxBlock;
                    // Early samples are left out so that start-up transients do not count as
                    // steps. The previous sample carries over between blocks, so a jump at a block
                    // edge is caught too.
                    if (position + i > 2048)
                        largestStep = juce::jmax (largestStep, std::abs (s - previous));
                    previous = s;
                }
                position += n;
            }

            // A 440 Hz sine of 0.5 never moves by more than 0.5 * 2 pi f / fs per sample.
            EXPECT_LT (largestStep, 1.1f * 0.5f * frequency) << rate << " " << maxBlock;
            p.releaseResources();
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, ProcessorAudioSweep, ::testing::Values (44100.0, 48000.0, 96000.0, 192000.0),
                          [] (const auto& choice) { return std::to_string ((int) choice.param) + "Hz"; });

TEST (ProcessorLongBlocks, ABlockLongerThanPreparedRunsInPreparedSizePieces)
{
    auto makeProcessor = [] {
        auto p = std::make_unique<MudHowlProcessor>();
        applyChain (*p, cleanGainChain());
        setPlain (*p, "os_factor", 4.0f);
        setPlain (*p, "dry_wet", 0.7f);
        p->prepareToPlay (48000.0, 64);
        return p;
    };
    auto signal = [] (int, int i) { return 0.4f * std::sin ((float) i * 0.07f); };

    auto longBlocks = makeProcessor();
    const auto out = run (*longBlocks, 2, 1000, 3, signal);

    // The same signal in the pieces the long blocks are cut into.
    auto pieces = makeProcessor();
    juce::AudioBuffer<float> expected (2, 3000);
    juce::MidiBuffer midi;
    int position = 0;
    for (int b = 0; b < 3; ++b)
    {
        // 1000 is 15 * 64 + 40, so each long block becomes fifteen full pieces and one of 40. The
        // cutting starts afresh with each long block; no piece spans two of them.
        for (int start = 0; start < 1000; start += 64)
        {
            const auto n = juce::jmin (64, 1000 - start);
            juce::AudioBuffer<float> block (2, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, signal (ch, position + i));
            pieces->processBlock (block, midi);
            for (int ch = 0; ch < 2; ++ch)
                expected.copyFrom (ch, position, block, ch, 0, n);
            position += n;
        }
    }

    ASSERT_TRUE (allFinite (out));
    for (int i = 0; i < 3000; ++i)
        ASSERT_FLOAT_EQ (out.getSample (0, i), expected.getSample (0, i)) << i;

    longBlocks->releaseResources();
    pieces->releaseResources();
}

TEST (ProcessorVaryingBlocks, EverySampleOfAGrowingBlockGoesThroughTheEffects)
{
    for (int factor : { 0, 2 })
    {
        MudHowlProcessor p;
        applyChain (p, cleanGainChain());
        auto* gain = p.getEffectsChain()->getEffects()[0]->getParameters().getParameter ("gain");
        gain->setValueNotifyingHost (0.2f);
        setPlain (p, "os_factor", (float) factor);
        p.prepareToPlay (48000.0, 64);

        // A constant input settles the gain smoothing and the filters.
        run (p, 2, 64, 200, [] (int, int) { return 0.5f; });
        const auto settled = run (p, 2, 64, 1, [] (int, int) { return 0.5f; }).getSample (0, 63);
        // If the settled level were close to 0.5, an unprocessed sample could not be told from a
        // processed one.
        ASSERT_GT (std::abs (settled - 0.5f), 0.01f);

        juce::MidiBuffer midi;
        // Sizes grow again after shrinking: if the length of the 10-sample block were kept,
        // samples 10 to 63 of the next one would still be the raw 0.5 and fail.
        for (int n : { 10, 64, 3, 64, 40 })
        {
            juce::AudioBuffer<float> block (2, n);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, n);
            p.processBlock (block, midi);
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR (block.getSample (0, i), settled, 1e-4f) << "factor " << factor << " block " << n << " sample " << i;
        }
        p.releaseResources();
    }
}

TEST_F (ProcessorAudioTest, OfflineRenderingUsesTheRenderChoicesUnlessToldToKeepTheLiveOnes)
{
    setPlain (p, "os_render_same", 0.0f);
    setPlain (p, "os_render_factor", 3.0f);
    setPlain (p, "os_render_mode", 1.0f);
    prepare();
    // The live settings report no latency, so the value expected after the offline run can come
    // only from the render choices.
    ASSERT_EQ (p.getLatencySamples(), 0);

    p.setNonRealtime (true);
    run (p, 2, 64, 2, [] (int, int i) { return sine (i); }); // on the message thread: reported at once
    EXPECT_EQ (p.getLatencySamples(), referenceLatency (3, 1));

    setPlain (p, "os_render_same", 1.0f);
    run (p, 2, 64, 2, [] (int, int i) { return sine (i); });
    EXPECT_EQ (p.getLatencySamples(), 0);
    p.setNonRealtime (false);
}
