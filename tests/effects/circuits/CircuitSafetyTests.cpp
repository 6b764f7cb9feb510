/*
 * Puts the circuits that the effect registry makes through harsh or revealing signals and checks
 * what comes out. A shared table holds each circuit's uid, category and stress settings; the tests
 * loop over it, create effects by uid and, where sound is needed, call prepare before processing
 * block by block. They look at registration, silence after prepare and after reset, finite output
 * under loud input, and separation of the two channels. A row added to the table joins all of
 * these tests at once.
 */
#include "CircuitTestUtils.h"
#include "effects/registry/EffectRegistry.h"
#include "effects/circuits/BigMuffDrive.h"
#include "effects/circuits/BigMuffTone.h"
#include "effects/circuits/DCBlocker.h"
#include "effects/circuits/Gate.h"
#include "effects/circuits/MuffClipper.h"
#include "effects/circuits/TubeScreamer.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// One circuit under test. The extremes are in the parameters' own units, because setParam converts
// them to the 0 to 1 range before it sets them.
struct Row
{
    const char* uid;
    int category;
    std::vector<std::pair<const char*, float>> extremes; // settings for the stress case
};

const std::vector<Row>& rows()
{
    // n_stages is a zero-based choice, so 3 asks for four stages. A clip value of 1 doubles a
    // diode's exponent and -1 makes it 0, so the MuffClipper row pairs a doubled forward diode
    // with a reverse diode that is off.
    static const std::vector<Row> table {
        { pdb::Gate::typeUid, 0, { { "thresh", -60.0f }, { "attack", 1.0f }, { "makeup", 12.0f } } },
        { pdb::TubeScreamer::typeUid, 1, { { "gain", 1.0f }, { "diode", 1.0f }, { "num_diodes", 0.3f } } },
        { pdb::MuffClipper::typeUid, 1, { { "sustain", 1.0f }, { "harmonics", 1.0f }, { "smoothing", 1.0f },
                                          { "clip1", 1.0f }, { "clip2", -1.0f }, { "level", 1.0f }, { "high_q", 1.0f } } },
        { pdb::BigMuffDrive::typeUid, 1, { { "sustain", 1.0f }, { "harmonics", 1.0f }, { "smoothing", -1.0f },
                                           { "level", 1.0f }, { "n_stages", 3.0f }, { "high_q", 1.0f } } },
        { pdb::BigMuffTone::typeUid, 2, { { "tone", 1.0f }, { "mids", 0.0f }, { "type", 6.0f } } },
    };
    return table;
}
} // namespace

TEST (CircuitRegistry, EveryCircuitIsMadeByItsUid)
{
    // Declared ahead of the effects so that it outlives the ones that are handed its address.
    juce::UndoManager um;
    for (const auto& row : rows())
    {
        const auto* descriptor = pdb::EffectRegistry::find (row.uid);
        // An unknown uid ends the test here, before the null descriptor would be read.
        ASSERT_NE (descriptor, nullptr) << row.uid;
        EXPECT_EQ (descriptor->category, row.category) << row.uid;

        auto effect = pdb::EffectRegistry::create (row.uid, &um);
        ASSERT_NE (effect, nullptr);
        EXPECT_EQ (effect->getUid(), juce::String (row.uid));
        EXPECT_EQ (effect->getCategory(), row.category);
        EXPECT_TRUE (effect->getName().isEmpty());
        EXPECT_EQ (effect->getParameters().getParameter ("on_off")->getParameterID(), "on_off");
        EXPECT_EQ (effect->getParameters().processor.getParameters()[0]->getName (100), "On/Off");
    }

    // The DC blocker has a uid but no registry entry, so it is built directly. Its category, 6, is
    // one that no row of the table uses.
    EXPECT_EQ (pdb::EffectRegistry::find (pdb::DCBlocker::typeUid), nullptr);
    pdb::DCBlocker blocker (nullptr);
    EXPECT_EQ (blocker.getCategory(), 6);
}

TEST (CircuitSafety, SilenceInSilenceOutAfterPrepareAndAfterAReset)
{
    // Straight from prepare, and from the reset that follows a non-finite sample (here after a
    // loud burst), at device rates and at the oversampled rates, up to 16 x 48 kHz: a circuit
    // must start where silence leaves it, whatever time its high-passes would take to get there.
    auto silence = [] (pdb::EffectBase& effect, double rate)
    { return circuittest::peak (circuittest::runEffect (effect, [] (size_t) { return 0.0f; }, (size_t) (0.05 * rate), 256, 2)); };

    // The whole grid repeats under each kernel the processor supports. Effects are made afresh
    // inside the loops, so no circuit state carries over from one combination to the next.
    circuittest::forEachMuffKernel ([&]
    {
        for (const auto& row : rows())
            for (bool extreme : { false, true })
                for (auto rate : { 44100.0, 48000.0, 96000.0, 192000.0, 768000.0 })
                {
                    SCOPED_TRACE (testing::Message() << row.uid << (extreme ? " extreme" : " default") << " at " << rate);
                    auto effect = pdb::EffectRegistry::create (row.uid, nullptr);
                    if (extreme)
                        for (const auto& [id, value] : row.extremes)
                            circuittest::setParam (*effect, id, value);
                    // The extremes are set before this call, so prepare can settle the circuit for
                    // the settings it is about to run with.
                    effect->prepare (rate, 256);
                    EXPECT_LT (silence (*effect, rate), 1.0e-6f);

                    // A square wave that changes sign every 32 samples: -2 for samples 0 to 31, +2
                    // for 32 to 63. Its 1024 samples make four full blocks, which leaves the
                    // filters and stages far from rest before the reset.
                    circuittest::runEffect (*effect, [] (size_t i) { return (i & 32) ? 2.0f : -2.0f; }, 1024, 256, 2);
                    effect->reset();
                    EXPECT_LT (silence (*effect, rate), 1.0e-6f);
                }
    });
}

TEST (CircuitSafety, LoudNoiseNeverGivesANonFiniteSample)
{
    // The fixed seed repeats the same noise on each run. One generator serves all combinations in
    // turn, so adding or reordering rows changes the noise that later ones hear.
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-10.0f, 10.0f);

    for (const auto& row : rows())
        for (bool extreme : { false, true })
            for (auto rate : { 44100.0, 96000.0 })
            {
                auto effect = pdb::EffectRegistry::create (row.uid, nullptr);
                if (extreme)
                    for (const auto& [id, value] : row.extremes)
                        circuittest::setParam (*effect, id, value);
                effect->prepare (rate, 256);

                juce::AudioBuffer<float> buffer (2, 256);
                // Blocks alternate in groups of four: 0 to 3 carry a square wave between -10 and
                // 10 that flips every 64 samples, 4 to 7 carry noise, and so on. The circuit keeps
                // its state throughout, so each kind of signal meets what the other left behind.
                for (int block = 0; block < 40; ++block)
                {
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < 256; ++i)
                            buffer.setSample (ch, i, (block & 4) ? noise (random) : 10.0f * ((i & 64) ? 1.0f : -1.0f));
                    effect->process (buffer);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < 256; ++i)
                            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)))
                                << row.uid << (extreme ? " extreme" : " default") << " at " << rate << " block " << block;
                }
            }
}

TEST (CircuitSafety, StereoChannelsAreIndependentCircuits)
{
    // Every circuit but the gate (whose detector hears the mean of the channels) keeps a full
    // circuit per channel: a stereo pair comes out as two mono runs would.
    auto left = [] (size_t i) { return 0.7f * std::sin (0.013f * (float) i); };
    // A different frequency and a constant offset make the right channel unlike the left, so any
    // leak between the two would show.
    auto right = [] (size_t i) { return 0.2f * std::sin (0.071f * (float) i) + 0.1f; };

    for (const auto& row : rows())
    {
        // The comparison goes through juce::String so that it compares the text, not the two
        // pointers.
        if (juce::String (row.uid) == pdb::Gate::typeUid)
            continue;

        auto stereo = pdb::EffectRegistry::create (row.uid, nullptr);
        stereo->prepare (48000.0, 128);
        juce::AudioBuffer<float> buffer (2, 128);
        std::vector<float> outLeft, outRight;
        for (size_t start = 0; start < 4096; start += 128)
        {
            for (int i = 0; i < 128; ++i)
            {
                buffer.setSample (0, i, left (start + (size_t) i));
                buffer.setSample (1, i, right (start + (size_t) i));
            }
            stereo->process (buffer);
            for (int i = 0; i < 128; ++i)
            {
                outLeft.push_back (buffer.getSample (0, i));
                outRight.push_back (buffer.getSample (1, i));
            }
        }

        // std::function gives the two lambdas a common type, so both pairs fit in one list. Each
        // signal is then run alone through a fresh circuit with the same rate and block size as
        // the stereo run.
        for (const auto& [signal, expected] : { std::make_pair (std::function<float (size_t)> (left), &outLeft),
                                                std::make_pair (std::function<float (size_t)> (right), &outRight) })
        {
            auto mono = pdb::EffectRegistry::create (row.uid, nullptr);
            mono->prepare (48000.0, 128);
            const auto out = circuittest::runEffect (*mono, signal, 4096, 128, 1);
            // Exact equality, with no tolerance: a channel has to round the same way whether it
            // runs alone or beside another.
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ (out[i], (*expected)[i]) << row.uid << " sample " << i;
        }
    }
}
