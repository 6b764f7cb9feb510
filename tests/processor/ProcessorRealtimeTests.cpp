/*
 * Counts heap allocations made inside the processing calls while parameters and oversampling
 * choices change, and expects none, since an allocation can stall the audio thread. Only the
 * processor calls are wrapped in the counter; parameter moves, buffer filling and preparation
 * happen outside it and do not affect the sum. The last test feeds non-finite input instead and
 * checks that sound returns without another prepare.
 */
#include "AllocationCounter.h"
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <string>

using namespace testhelpers;

namespace
{
struct Change
{
    const char* id;
    float plain;
};

/** Moves parameters between blocks as a user or host would. */
void moveParameters (MudHowlProcessor& p, int block)
{
    // The periods 5, 3, 7, 4 and 11 share no factor, so a combination comes back only after 4620
    // blocks, more than a test plays here.
    const Change changes[] = {
        { "in_level", 0.5f + 0.3f * (float) (block % 5) / 5.0f },
        { "out_level", 0.6f + 0.1f * (float) (block % 3) },
        { "dry_wet", (float) (block % 7) / 6.0f },
        { "in_mode", (float) (block % 4) },
        { "bypass", block % 11 == 0 ? 1.0f : 0.0f },
    };
    for (const auto& c : changes)
        setPlain (p, c.id, c.plain);

    // Each knob runs one step ahead of the one before it, cycling from 0.0 to 0.9; the check skips
    // an index without a parameter.
    for (int k = 0; k < 3; ++k)
        if (auto* knob = p.getForwardManager()->getForwardingParameter (k))
            knob->setValueNotifyingHost ((float) ((block + k) % 10) / 10.0f);
}
} // namespace

class ProcessorRealtimeAtFactor : public ::testing::TestWithParam<std::pair<int, int>>
{
};

TEST_P (ProcessorRealtimeAtFactor, ProcessBlockAllocatesNothingWhileParametersMove)
{
    const auto [factor, mode] = GetParam();
    const auto chain = factoryChain();
    ASSERT_GT (chain.getNumChildElements(), 2);

    MudHowlProcessor p;
    applyChain (p, chain);
    // Set before the prepare, so switching stays out of this test, which measures steady
    // processing under moving parameters.
    setPlain (p, "os_factor", (float) factor);
    setPlain (p, "os_mode", (float) mode);
    p.prepareToPlay (48000.0, 128);

    juce::AudioBuffer<float> block (2, 128);
    juce::MidiBuffer midi;
    long allocations = 0;
    const int blocks = factor >= 3 ? 1000 : 2000;

    for (int b = 0; b < blocks; ++b)
    {
        moveParameters (p, b);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 128; ++i)
                block.setSample (ch, i, 0.3f * std::sin ((float) (b * 128 + i) * 0.02f));

        allocations += testhelpers::countAllocations ([&] { p.processBlock (block, midi); });
    }

    EXPECT_EQ (allocations, 0);
    p.releaseResources();
}

INSTANTIATE_TEST_SUITE_P (EveryChoice, ProcessorRealtimeAtFactor,
                          ::testing::Values (std::pair { 0, 0 }, std::pair { 1, 0 }, std::pair { 2, 0 }, std::pair { 3, 0 },
                                             std::pair { 4, 0 }, std::pair { 0, 1 }, std::pair { 1, 1 }, std::pair { 2, 1 },
                                             std::pair { 3, 1 }, std::pair { 4, 1 }),
                          [] (const auto& choice) {
                              return "factor" + std::to_string (choice.param.first)
                                     + (choice.param.second == 1 ? "Linear" : "MinPhase");
                          });

TEST (ProcessorRealtime, OversamplingSwitchOnTheAudioThreadAllocatesNothing)
{
    MudHowlProcessor p;
    p.prepareToPlay (48000.0, 128);
    applyChain (p, factoryChain()); // effects added after the prepare

    juce::AudioBuffer<float> block (2, 128);
    juce::MidiBuffer midi;
    block.clear();
    // This first block after the chain was loaded is left uncounted, so work done once at the
    // start does not enter the sum.
    p.processBlock (block, midi);

    // Every node is prepared again for the new rate inside the switching block, and the
    // dry and host-bypass paths move to the new latency over the blocks after it.
    setPlain (p, "dry_wet", 0.5f);
    long allocations = 0;
    // The order jumps up and down and returns to 4, so both higher and lower rates are switched to
    // and a factor already used is chosen again.
    for (int factor : { 1, 4, 2, 3, 0, 4 })
    {
        setPlain (p, "os_factor", (float) factor);
        allocations += testhelpers::countAllocations ([&]
        {
            p.processBlock (block, midi);
            p.processBlockBypassed (block, midi);
            p.processBlock (block, midi);
        });
    }
    EXPECT_EQ (allocations, 0);
    p.releaseResources();
}

TEST (ProcessorSafety, ANonFiniteInputDoesNotSilenceThePedalUntilTheNextPrepare)
{
    for (int factor : { 0, 2 })
    {
        MudHowlProcessor p;
        applyChain (p, factoryChain());
        setPlain (p, "os_factor", (float) factor);
        p.prepareToPlay (48000.0, 128);

        auto tone = [] (int, int i) { return 0.3f * std::sin ((float) i * 0.03f); };
        run (p, 2, 128, 20, tone);

        // Both bad values go through the same processor with no prepare between them, so the
        // second round starts from whatever the first left behind.
        for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
        {
            const auto muted = run (p, 2, 128, 1, [bad] (int, int i) { return i == 5 ? bad : 0.1f; });
            EXPECT_EQ (muted.getMagnitude (0, 0, 128), 0.0f);

            const auto after = run (p, 2, 128, 40, tone);
            EXPECT_TRUE (allFinite (after)) << "factor " << factor;
            // Measured from sample 2560 of 5120, so the chain has 20 blocks to recover.
            EXPECT_GT (after.getMagnitude (0, 20 * 128, 20 * 128), 0.01f) << "factor " << factor;
        }
        p.releaseResources();
    }
}
