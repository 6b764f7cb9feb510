// The circuits against their first, one-sample-at-a-time form (ReferenceCircuits.h): every row of
// signals, at 1x and 8x, mono and stereo, in blocks of changing length, with knobs turned while
// they play.

#include "Fixtures.h"
#include "CircuitTestUtils.h"
#include "ReferenceCircuits.h"
#include "effects/AddOrRemoveConnection.h"
#include "effects/AddOrRemoveEffect.h"
#include "effects/EffectsChain.h"
#include "effects/circuits/BigMuffDrive.h"
#include "effects/circuits/MuffClipper.h"
#include "effects/circuits/TubeScreamer.h"
#include "effects/registry/EffectRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// Rate and block length at 1x. Everything below scales both by the factor, so 8x means 384000 Hz
// and blocks of up to 2048 samples.
constexpr double deviceRate = 48000.0;
constexpr int deviceBlock = 256;

using Knobs = std::vector<std::pair<const char*, float>>;

// The factory preset's settings of its overdrive, two clippers and drive.
const Knobs overdriveKnobs { { "diode", 2.0f }, { "gain", 0.4895999f }, { "num_diodes", 3.0f } };
const Knobs clipperAKnobs { { "clip1", -0.4264152f }, { "clip2", 0.5396224f }, { "harmonics", 0.4679244f }, { "high_q", 1.0f },
                            { "level", 0.9207546f }, { "smoothing", 0.6905658f }, { "sustain", 0.6314285f } };
const Knobs clipperBKnobs { { "clip1", -0.667925f }, { "clip2", -0.667925f }, { "harmonics", 0.8452831f }, { "high_q", 1.0f },
                            { "level", 0.7698114f }, { "smoothing", 0.569811f }, { "sustain", 0.6685712f } };
const Knobs driveKnobs { { "harmonics", 0.6354621f }, { "high_q", 0.0f }, { "level", 0.5966245f }, { "n_stages", 1.0f },
                         { "smoothing", -1.0f }, { "sustain", 0.5f } };

// Knobs turned while a signal plays, per circuit type: every ramp the circuits have.
const Knobs clipperTurns { { "sustain", 0.9f }, { "clip1", 0.3f }, { "clip2", -0.2f }, { "smoothing", -0.4f },
                           { "harmonics", 0.2f }, { "level", 0.5f } };
// Moves n_stages from 1 to 3 in mid-signal as well, while high_q stays as set at the start.
const Knobs driveTurns { { "sustain", 0.8f }, { "smoothing", 0.5f }, { "harmonics", 0.9f }, { "level", 0.8f }, { "n_stages", 3.0f } };
const Knobs overdriveTurns { { "gain", 0.9f }, { "num_diodes", 1.2f } };

// Knobs that are not in the list keep their values, which lets the short turn lists be laid over
// the full settings.
void setKnobs (pdb::EffectBase& node, const Knobs& knobs)
{
    for (const auto& [id, value] : knobs)
        circuittest::setParam (node, id, value);
}

// The value must depend on its arguments alone: run asks for a whole block of one channel before
// it goes back in time for the next channel.
struct Signal
{
    const char* name;
    std::function<float (double t, int channel)> value; // t in seconds
    bool turnKnobs = false;
};

float sweep (double t, double dbfs)
{
    // 40 Hz to 16 kHz over the signal's 0.15 s, exponentially.
    const auto k = std::log (16000.0 / 40.0) / 0.15;
    // The sine's argument is the integral of the frequency 40 * exp (k * t), which keeps the phase
    // continuous. At t = 0.15 the exponential reaches 400, hence 16 kHz. A level of -20 dBFS
    // scales the sine to 0.1.
    return (float) (std::pow (10.0, dbfs / 20.0) * std::sin (2.0 * M_PI * 40.0 * (std::exp (k * t) - 1.0) / k));
}

float pluck (double t, int channel)
{
    // Time restarts every 75 ms, so the signal holds two plucks. Each starts its sawtooth at phase
    // 0, and its envelope falls from 0.3 to about 0.12 before the next one.
    const auto local = std::fmod (t, 0.075);
    const auto phase = std::fmod (local * (channel == 0 ? 110.0 : 164.8), 1.0);
    return (float) (0.3 * std::exp (-12.0 * local) * (2.0 * phase - 1.0));
}

const std::vector<Signal>& signals()
{
    // In the sweeps channel 1 runs 10 ms ahead, so the channels differ and a mix-up between them
    // would show. It ends near 23.9 kHz, just below half the 1x rate. The burst is six periods of
    // a 300 Hz square wave, followed by exact zeros in which the circuits' tails die away.
    static const std::vector<Signal> table {
        { "pluck", pluck },
        { "sweep -40 dBFS", [] (double t, int ch) { return sweep (t + 0.01 * ch, -40.0); } },
        { "sweep -20 dBFS", [] (double t, int ch) { return sweep (t + 0.01 * ch, -20.0); } },
        { "sweep 0 dBFS", [] (double t, int ch) { return sweep (t + 0.01 * ch, 0.0); } },
        { "silence after a burst", [] (double t, int ch) { return t < 0.02 ? (ch == 0 ? 1.0f : -0.8f) * (std::fmod (t * 300.0, 1.0) < 0.5 ? 1.0f : -1.0f) : 0.0f; } },
        { "knobs turned while playing", pluck, true },
    };
    return table;
}

/** Block lengths the walk may hand a node: full, short, single samples, odd. */
int blockLength (int index, int factor)
{
    // No length may exceed deviceBlock * factor, because the nodes are prepared and the buffers in
    // run allocated for that size. At 1x one round of the seven lengths is 774 samples, so a
    // signal goes through it more than nine times.
    const int lengths[] = { deviceBlock * factor, 61, 1, 3, 200 * factor, 2, deviceBlock * factor - 5 };
    return lengths[index % 7];
}

/** One circuit (or a line of them) under test beside its reference. */
struct Pair
{
    // Both work in place on the buffer they are given.
    std::function<void (juce::AudioBuffer<float>&)> shipped, reference;
    std::function<void()> turnKnobs;
};

// The signal figures are taken from the reference's output, and the error is shipped minus
// reference. Mismatches count over all channels, while firstMismatch is a sample position within
// its channel, or -1 if there is none.
struct Difference
{
    double rmsSignal = 0.0, peakSignal = 0.0, rmsError = 0.0, peakError = 0.0;
    long mismatches = 0;
    long firstMismatch = -1;
};

Difference run (Pair& pair, const Signal& signal, int factor, int channels)
{
    const auto rate = deviceRate * factor;
    // 7200 samples per channel at 1x, 57600 at 8x.
    const auto total = (long) (0.15 * rate);
    juce::AudioBuffer<float> a (channels, deviceBlock * factor), b (channels, deviceBlock * factor);
    Difference d;
    double sumSignal = 0.0, sumError = 0.0;

    long position = 0;
    for (int block = 0; position < total; ++block)
    {
        const auto n = (int) std::min<long> (blockLength (block, factor), total - position);
        // Consecutive blocks do not overlap, so exactly one of them covers sample total / 3 and
        // the knobs turn once, before either side processes that block. At 1x this is the
        // 256-sample block starting at 2322, which covers sample 2400.
        if (signal.turnKnobs && (position <= total / 3 && position + n > total / 3))
            pair.turnKnobs();

        // The last argument keeps the memory allocated for the largest block. Old contents need no
        // clearing, as every sample is written below.
        a.setSize (channels, n, false, false, true);
        b.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                a.setSample (ch, i, signal.value ((double) (position + i) / rate, ch));
        b.makeCopyOf (a, true);

        pair.shipped (a);
        pair.reference (b);

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const auto x = (double) b.getSample (ch, i);
                const auto e = (double) a.getSample (ch, i) - x;
                // Written as a negated equality so that a NaN on either side counts as a mismatch.
                // Zeros of opposite sign count as equal.
                if (! (a.getSample (ch, i) == b.getSample (ch, i)))
                {
                    if (d.mismatches++ == 0)
                        d.firstMismatch = position + i;
                }
                sumSignal += x * x;
                // A NaN error stays in this sum and fails the RMS check later, whereas std::max
                // below would pass over it and keep the former peak.
                sumError += e * e;
                d.peakSignal = std::max (d.peakSignal, std::abs (x));
                d.peakError = std::max (d.peakError, std::abs (e));
            }
        position += n;
    }

    const auto count = (double) (total * channels);
    d.rmsSignal = std::sqrt (sumSignal / count);
    d.rmsError = std::sqrt (sumError / count);
    return d;
}

/** A shipped node and its reference, prepared alike. */
template <typename Node, typename Reference>
Pair makeNodePair (std::vector<std::shared_ptr<void>>& keep, const Knobs& knobs, const Knobs& turns, int factor)
{
    auto node = std::make_shared<Node> (nullptr);
    setKnobs (*node, knobs);
    // The reference gets no knobs of its own. It is built on the node once that has its settings,
    // and the turn function below sets the node alone.
    auto ref = std::make_shared<Reference> (*node);
    node->prepare (deviceRate * factor, deviceBlock * factor);
    ref->prepare (deviceRate * factor, deviceBlock * factor);
    keep.push_back (node);
    keep.push_back (ref);
    return { [node] (auto& buffer) { node->processNode (buffer); },
             [ref] (auto& buffer) { ref->process (buffer); },
             [node, turns] { setKnobs (*node, turns); } };
}

/** The factory line clipper, clipper, drive in a real chain, beside the same three circuits
    one after another: as first written (reference nodes), or as shipped, each stepped alone. */
template <typename Alone>
Pair makeChainPair (std::vector<std::shared_ptr<void>>& keep, int factor)
{
    auto host = std::make_shared<testhelpers::StandInProcessor>();
    auto chain = std::make_shared<pdb::EffectsChain> (*host, pdb::EffectRegistry::getEntries());
    // The vector lets go front to back: the chain, which reaches its host when it goes, first.
    keep.push_back (chain);
    keep.push_back (host);

    auto& um = host->undoManager;
    std::vector<pdb::EffectBase*> nodes;
    auto add = [&] (std::unique_ptr<pdb::EffectBase> node, const Knobs& knobs)
    {
        setKnobs (*node, knobs);
        // The raw pointer is taken before the move empties node. From then on the chain's action
        // owns the effect, and these pointers serve for wiring and knob turns.
        nodes.push_back (node.get());
        um.perform (new pdb::AddOrRemoveEffect (*chain, std::move (node), true));
    };
    add (std::make_unique<pdb::MuffClipper> (&um), clipperAKnobs);
    add (std::make_unique<pdb::MuffClipper> (&um), clipperBKnobs);
    add (std::make_unique<pdb::BigMuffDrive> (&um), driveKnobs);

    // Wires input, clipper, clipper, drive and output into one unbranched line, with previous as
    // the source of the next connection.
    pdb::EffectBase* previous = &chain->getInputNode();
    for (auto* node : nodes)
    {
        um.perform (new pdb::AddOrRemoveConnection (*chain, { previous, 0, node, 0 }, false, true));
        previous = node;
    }
    um.perform (new pdb::AddOrRemoveConnection (*chain, { previous, 0, &chain->getOutputNode(), 0 }, false, true));
    // The chain takes the device rate and block with the factor beside them, while the circuits on
    // the other side are given the multiplied values.
    chain->prepareChain (deviceRate, deviceBlock, factor);

    auto alone = std::make_shared<std::vector<std::unique_ptr<Alone>>>();
    // Starts with the chain's three nodes. Twins with knobs of their own are added behind them in
    // the same order, so both sides turn together.
    std::vector<pdb::EffectBase*> turned = nodes;
    for (auto* node : nodes)
    {
        if constexpr (std::is_same_v<Alone, reference::MuffNode>)
        {
            alone->push_back (std::make_unique<Alone> (*node));
        }
        else
        {
            // The number of circuits built so far tells which one is next: 0 and 1 are the
            // clippers, 2 is the drive.
            const auto index = alone->size();
            std::unique_ptr<pdb::EffectBase> twin;
            if (index < 2)
                twin = std::make_unique<pdb::MuffClipper> (nullptr);
            else
                twin = std::make_unique<pdb::BigMuffDrive> (nullptr);
            setKnobs (*twin, index == 0 ? clipperAKnobs : index == 1 ? clipperBKnobs : driveKnobs);
            turned.push_back (twin.get());
            alone->push_back (std::move (twin));
        }
        alone->back()->prepare (deviceRate * factor, deviceBlock * factor);
    }
    keep.push_back (alone);

    return { [chain] (juce::AudioBuffer<float>& buffer)
             {
                 auto result = chain->runGraph (buffer, nullptr, false);
                 // A failure leaves only this lambda. The run goes on, with the input still in the
                 // buffer.
                 ASSERT_TRUE (result.outputReached);
                 // The graph may hand back a buffer other than the one passed in, but run compares
                 // what is in its own buffer, so the result is copied back.
                 if (result.output != &buffer)
                     buffer.makeCopyOf (*result.output, true);
             },
             [alone] (juce::AudioBuffer<float>& buffer)
             {
                 for (auto& node : *alone)
                 {
                     if constexpr (std::is_same_v<Alone, reference::MuffNode>)
                         node->process (buffer);
                     else
                         node->processNode (buffer);
                 }
             },
             [turned]
             {
                 // Steps through groups of three: i is the first clipper and i + 2 the drive,
                 // while the clipper between them keeps its settings. The plain pointers stay
                 // valid only as long as the chain and the twins are kept.
                 for (size_t i = 0; i < turned.size(); i += 3)
                 {
                     setKnobs (*turned[i], clipperTurns);
                     setKnobs (*turned[i + 2], driveTurns);
                 }
             } };
}

enum class Match
{
    identical,
    // As ratios these are about 0.00032 of the RMS and 0.0018 of the peak.
    withinTolerance // -70 dB re the signal's RMS, -55 dB re its peak
};

struct Circuit
{
    const char* name;
    // Called anew for each combination of signal, factor and channel count, so no filter state or
    // turned knob carries over into the next run.
    std::function<Pair (std::vector<std::shared_ptr<void>>&, int factor)> make;
    Match match;
};

// The floor keeps a zero error from giving minus infinity: against a signal of 1.0 it reads -600
// dB. The signal itself must be above zero. An error of 0.001 against 1.0 gives -60 dB.
double decibels (double error, double signal) { return 20.0 * std::log10 (std::max (error, 1.0e-30) / signal); }

void expectMatch (const Circuit& circuit)
{
    // Holds for both sides, so very small values in the decaying tails are flushed to zero alike
    // and do not slow the run.
    juce::ScopedNoDenormals noDenormals;

    circuittest::forEachMuffKernel ([&circuit]
    {
        // Two factors, two channel counts and six signals make 24 fresh pairs each time this
        // lambda is called.
        for (int factor : { 1, 8 })
            for (int channels : { 1, 2 })
                for (const auto& signal : signals())
                {
                    SCOPED_TRACE (testing::Message() << circuit.name << ", " << signal.name << ", " << factor << "x, "
                                                     << channels << " channel(s)");
                    // Declared before pair and so destroyed after it. The functions in pair hold
                    // shares of the chain too. Once they are gone, the order within keep decides
                    // that the chain goes before its host.
                    std::vector<std::shared_ptr<void>> keep;
                    auto pair = circuit.make (keep, factor);
                    const auto d = run (pair, signal, factor, channels);

                    if (circuit.match == Match::identical)
                    {
                        EXPECT_EQ (d.mismatches, 0) << "first at sample " << d.firstMismatch << ", peak error " << d.peakError;
                    }
                    else
                    {
                        // Silence from the reference would make both ratios meaningless, so it
                        // ends this call of the lambda.
                        ASSERT_GT (d.peakSignal, 0.0);
                        EXPECT_LE (decibels (d.rmsError, d.rmsSignal), -70.0);
                        EXPECT_LE (decibels (d.peakError, d.peakSignal), -55.0);
                    }
                }
    });
}
} // namespace

TEST (CircuitReference, OverdriveGivesTheSameSamples)
{
    expectMatch ({ "overdrive", [] (auto& keep, int f) { return makeNodePair<pdb::TubeScreamer, reference::Overdrive> (keep, overdriveKnobs, overdriveTurns, f); },
                   Match::identical });
}

TEST (CircuitReference, ClipperStaysWithinTheTolerance)
{
    // Runs with the first clipper's settings; the second set is used only in the line test.
    expectMatch ({ "clipper", [] (auto& keep, int f) { return makeNodePair<pdb::MuffClipper, reference::MuffNode> (keep, clipperAKnobs, clipperTurns, f); },
                   Match::withinTolerance });
}

TEST (CircuitReference, DriveStaysWithinTheTolerance)
{
    expectMatch ({ "drive", [] (auto& keep, int f) { return makeNodePair<pdb::BigMuffDrive, reference::MuffNode> (keep, driveKnobs, driveTurns, f); },
                   Match::withinTolerance });
}

TEST (CircuitReference, LineInOnePassGivesWhatItsCircuitsGiveOneAfterAnother)
{
    // Both sides are shipped circuits here, so a mismatch points to how the chain runs the line
    // and not to a circuit's distance from its reference.
    expectMatch ({ "clipper, clipper, drive: one pass against node by node", makeChainPair<pdb::EffectBase>, Match::identical });
}
