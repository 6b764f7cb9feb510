// Starting audio and switching the oversampling, with the factory chain at 48 kHz in blocks of
// 256 as a player would: silence stays silent, and an oversampler that a sound comes back to
// starts as fresh as one it never left.

#include "Fixtures.h"

#include "effects/OversamplingSelector.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace testhelpers;

namespace
{
constexpr double deviceRate = 48000.0;
constexpr int deviceBlock = 256;

/** How long silence is watched after a start or a switch: a circuit that starts away from its
    resting point takes its high-passes' time, some 200 ms, to fall below -80 dBFS. */
constexpr double watchSeconds = 0.3;

/** Silence may leave nothing above -80 dBFS. */
constexpr float quietestDb = -80.0f;

using Selector = pdb::OversamplingSelector;

/** Chooses an oversampler by its table index, factor + 5 x mode. */
void choose (cmn::PluginProcessor& p, int index)
{
    setPlain (p, "os_factor", (float) (index % Selector::numFactors));
    setPlain (p, "os_mode", (float) (index / Selector::numFactors));
}

juce::String nameOf (int index)
{
    using OC = cmn::OversamplingChoices;
    return OC::getFactorName ((OC::Factor) (index % Selector::numFactors)) + " "
           + OC::getModeName ((OC::Mode) (index / Selector::numFactors));
}

/** The loudest sample, in dBFS, of what silence gives for watchSeconds. */
float peakDbOfSilence (cmn::PluginProcessor& p)
{
    const auto blocks = (int) std::ceil (watchSeconds * deviceRate / deviceBlock);
    const auto out = run (p, 2, deviceBlock, blocks, [] (int, int) { return 0.0f; });
    return juce::Decibels::gainToDecibels (out.getMagnitude (0, out.getNumSamples()), -200.0f);
}

/** Blocks of a 110 Hz tone at -12 dBFS, its phase counted from the start of block `from`. */
juce::AudioBuffer<float> playTone (cmn::PluginProcessor& p, int from, int blocks)
{
    const auto amplitude = juce::Decibels::decibelsToGain (-12.0);
    const auto first = from * deviceBlock;
    return run (p, 2, deviceBlock, blocks, [=] (int, int i)
                {
                    return (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * 110.0 * (first + i) / deviceRate));
                });
}
} // namespace

TEST (OversamplingSwitch, SilenceStaysSilentAfterEveryStartAndEverySwitch)
{
    MudHowlProcessor p;
    applyChain (p, factoryChain());

    for (int index = 0; index < Selector::numChoices; ++index)
    {
        SCOPED_TRACE ("start at " + nameOf (index));
        choose (p, index);
        p.prepareToPlay (deviceRate, deviceBlock);
        EXPECT_LT (peakDbOfSilence (p), quietestDb);
        p.releaseResources();
    }

    choose (p, 0);
    p.prepareToPlay (deviceRate, deviceBlock);
    int current = 0;
    auto switchTo = [&] (int index)
    {
        SCOPED_TRACE ("switch from " + nameOf (current) + " to " + nameOf (index));
        choose (p, index);
        current = index;
        EXPECT_LT (peakDbOfSilence (p), quietestDb);
    };

    // Every ordered pair: from each choice out to every later one and back (and on to the next
    // choice to start from, one switch more).
    for (int a = 0; a < Selector::numChoices; ++a)
    {
        if (current != a)
            switchTo (a);
        for (int b = a + 1; b < Selector::numChoices; ++b)
        {
            switchTo (b);
            switchTo (a);
        }
    }
    p.releaseResources();
}

TEST (OversamplingSwitch, AnOversamplerComeBackToWhilePlayingStartsAsFreshAsANewOne)
{
    // One player starts at `home`, switches away and comes back; another starts away and
    // arrives at home for the first time at the same moment. Every node is prepared afresh at a
    // switch, so from there both must give the same samples: an oversampler that resumed the
    // filter state it held when it was left would play that moment's signal into this one.
    struct Case
    {
        int home, away;
    };
    for (const auto [home, away] : { Case { 1, 4 }, Case { 7, 0 }, Case { 3, 8 } })
    {
        SCOPED_TRACE (nameOf (home) + " and " + nameOf (away));
        constexpr int leg = 40; // blocks, about 0.2 s

        MudHowlProcessor back;
        applyChain (back, factoryChain());
        choose (back, home);
        back.prepareToPlay (deviceRate, deviceBlock);
        playTone (back, 0, leg);
        choose (back, away);
        playTone (back, leg, leg);
        choose (back, home);
        const auto cameBack = playTone (back, 2 * leg, leg);

        MudHowlProcessor first;
        applyChain (first, factoryChain());
        choose (first, away);
        first.prepareToPlay (deviceRate, deviceBlock);
        playTone (first, 0, 2 * leg);
        choose (first, home);
        const auto arrived = playTone (first, 2 * leg, leg);

        int differing = 0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < arrived.getNumSamples(); ++i)
                differing += cameBack.getSample (ch, i) != arrived.getSample (ch, i) ? 1 : 0;
        EXPECT_EQ (differing, 0);
        EXPECT_GT (arrived.getMagnitude (0, arrived.getNumSamples()), 0.01f);

        back.releaseResources();
        first.releaseResources();
    }
}
