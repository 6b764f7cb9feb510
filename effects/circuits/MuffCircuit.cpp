/*
 * Runs chains of clipping stages with as few passes over the audio as the knobs allow. beginBlock
 * reads the knobs and sets the path's targets, then runLine sends neighbouring steady circuits to
 * runSteady as lanes of one pass and each ramping circuit to runRamping on its own. Stage and
 * filter state lives in the circuits; it is copied into a local MuffLanes before a pass and copied
 * back after it. settle computes the state on silence directly, and needs the path prepared and
 * the subclass's settings ready.
 */
#include "effects/circuits/MuffCircuit.h"

#include <cmath>

namespace pdb
{

// Mid travel is 0.5^(1 / 0.2024) = 0.0326 of the span, so 500 + 21500 x 0.0326 = 1200 Hz. A skew
// below 1 gives more of the travel to the low values; the level range, with its skew above 1,
// favours the high ones.
const juce::NormalisableRange<float> MuffCircuit::harmonicsCutoffRange { 500.0f, 22000.0f, 0.0f, 0.20239481f };
const juce::NormalisableRange<float> MuffCircuit::sustainGainRange { 0.4f, 2.0f, 0.0f, 0.7066951f };
const juce::NormalisableRange<float> MuffCircuit::levelDbRange { -60.0f, 0.0f, 0.0f, 4.2650251f };

MuffCircuit::MuffCircuit (juce::AudioProcessorValueTreeState::ParameterLayout layout, juce::UndoManager* undoManager)
    : EffectBase ({}, std::move (layout), undoManager)
{
    // The layout comes from the subclass and must hold these four names, since the block code uses
    // the pointers without checking them.
    sustain = getFloatParameter ("sustain");
    harmonics = getFloatParameter ("harmonics");
    level = getFloatParameter ("level");
    highQ = parameters.getRawParameterValue ("high_q");
    jassert (sustain != nullptr && harmonics != nullptr && level != nullptr && highQ != nullptr);
}

MuffCircuit::~MuffCircuit() = default;

void MuffCircuit::prepareStages (double sampleRate, int samplesPerBlock)
{
    blockSize = juce::jmax (1, samplesPerBlock);
    path.prepare (sampleRate, blockSize, harmonicsCutoffRange.convertFrom0to1 (harmonics->getModulatedValue()));

    // The rate is taken from the path, so path.prepare has to come first. No knob affects this
    // design: at 48 kHz b0 = 960 / 1057 = 0.908 and a1 = -1055 / 1057 = -0.998.
    const auto c = FirstOrderDesign::coupling (path.getSampleRate());
    for (auto& stage : stages)
        for (auto& section : stage.coupling)
            section.setCoefficients (c.b0, c.b1, c.a1);
}

// Solves the equation by bisection in double precision; findRest then refines the rounded result
// with the real stage pass.
float MuffCircuit::restingVoltage (float a, float b) noexcept
{
    // With no input and no capacitor current the stage equation leaves, for d = v - bias,
    //     f(d) = K (gLoad d + Is (e^(a d) - e^(-b d)) / 2) - (d + bias),   K = -200/3 x 100k,
    // which falls steadily in d (K < 0, a and b >= 0), above 0 at d = -bias and -bias at d = 0.
    constexpr double K = (double) MuffLanes::stageGain * (double) MuffLanes::rCollector;
    const auto f = [a = (double) a, b = (double) b] (double d)
    {
        return K * ((double) MuffLanes::gLoad * d + (double) MuffLanes::Is * 0.5 * (std::exp (a * d) - std::exp (-b * d)))
               - (d + (double) MuffLanes::bias);
    };

    double low = -(double) MuffLanes::bias, high = 0.0;
    for (int i = 0; i < 48; ++i)
    {
        // Since f falls steadily, a positive value puts the root above the middle, so the lower
        // end moves up. After 48 halvings the bracket is bias / 2^48 wide, far finer than the
        // float returned.
        const auto middle = 0.5 * (low + high);
        (f (middle) > 0.0 ? low : high) = middle;
    }
    return (float) ((double) MuffLanes::bias + 0.5 * (low + high));
}

// Reads the settings through virtual calls, so it cannot run in this class's constructor, and a
// subclass must have its smoothed values prepared before calling it.
void MuffCircuit::settle() noexcept
{
    path.reset();

    const auto settings = getStageSettings();
    const auto rest = findRest (settings, getSteps());

    // Every stage rests alike; the first is fed by the silent path, each later one by the stage
    // before it, and the output high-pass by the last.
    for (size_t s = 0; s < stages.size(); ++s)
    {
        // All maxStages slots are filled, including those beyond stageCount.
        auto& stage = stages[s];
        for (size_t c = 0; c < stage.coupling.size(); ++c)
        {
            stage.coupling[c].settle (s == 0 ? 0.0f : rest.v);
            stage.v[c] = rest.v;
            stage.h[c] = rest.h;
        }
    }

    // Charged to the resting voltage, the output high-pass starts with no step to pass on as a
    // thump.
    for (size_t c = 0; c < 2; ++c)
        path.getHighPass (c).settle (rest.v);
}

MuffCircuit::StageRest MuffCircuit::findRest (const StageSettings& settings, int steps) noexcept
{
    // One lane: the stage alone, with no input and no section around it.
    MuffLanes lanes;
    lanes.channels = lanes.lanes = 1;
    lanes.highPass.setPassThrough (0);
    lanes.lowPass.setPassThrough (0);
    lanes.coupling.setPassThrough (0);
    lanes.level[0] = lanes.drive[0] = 1.0f;
    lanes.a[0] = settings.a;
    lanes.b[0] = settings.b;
    lanes.G[0] = settings.G;
    // The rest is searched with the same step setting as the audio pass, because the state that
    // pass leaves unchanged depends on its exact arithmetic.
    lanes.steps[0] = steps;
    lanes.v[0] = restingVoltage (settings.a, settings.b);
    lanes.h[0] = settings.G * (lanes.v[0] - MuffLanes::bias); // no current through the capacitor

    // In single precision the pass rests a few units in the last place away from the exact
    // root. Silence run through it from there finds the state it leaves unchanged; from any
    // other the stage would creep, and the stages after it would amplify that into noise.
    constexpr int chunk = 32, mostChunks = 64;
    for (int i = 0; i < mostChunks; ++i)
    {
        // The pass writes its output over its input, so every round needs a fresh array of zeros.
        // The search ends once voltage and history both come back equal, or after 64 x 32 = 2048
        // samples with the state reached by then.
        const StageRest before { lanes.v[0], lanes.h[0] };
        float silence[chunk] = {};
        float* io = silence;
        lanes.run (&io, chunk);
        if (lanes.v[0] == before.v && lanes.h[0] == before.h)
            break;
    }

    return { lanes.v[0], lanes.h[0] };
}

// count must lie within 1..maxStages, since the block loops index stages up to it. An unchanged
// count returns early and keeps the running state; a change normally settles the whole circuit,
// path included.
void MuffCircuit::setStageCount (int count, bool settleWhenChanged) noexcept
{
    if (count == stageCount)
        return;

    stageCount = count;
    if (settleWhenChanged)
        settle();
}

void MuffCircuit::reset()
{
    settle();
}

void MuffCircuit::Stage::load (MuffLanes& lanes, int lane, size_t c, const StageSettings& settings, int steps) const noexcept
{
    const auto& cp = coupling[c];
    lanes.coupling.set (lane, cp.b0, cp.b1, cp.a1, cp.s);
    lanes.a[lane] = settings.a;
    lanes.b[lane] = settings.b;
    lanes.G[lane] = settings.G;
    lanes.steps[lane] = steps;
    lanes.v[lane] = v[c];
    lanes.h[lane] = h[c];
}

// Takes back only what a pass changes: the coupling memory, the voltage and the capacitor history.
// It must be given the same lane and channel as the matching load.
void MuffCircuit::Stage::store (const MuffLanes& lanes, int lane, size_t c) noexcept
{
    coupling[c].s = lanes.coupling.s[lane];
    v[c] = lanes.v[lane];
    h[c] = lanes.h[lane];
}

//==============================================================================
bool MuffCircuit::beginBlock (int numSamples) noexcept
{
    jassert (numSamples <= blockSize); // the per-sample buffers hold one prepared block
    const auto knobsRamp = readKnobs (numSamples);

    // Every stage inverts: an odd count flips the output level back.
    auto levelGain = MuffPath::levelToGain (levelDbRange.convertFrom0to1 (level->getModulatedValue()));
    if ((stageCount & 1) != 0)
        levelGain = -levelGain;

    path.setTargets (harmonicsCutoffRange.convertFrom0to1 (harmonics->getModulatedValue()),
                     sustainGainRange.convertFrom0to1 (sustain->getModulatedValue()), levelGain);

    // Asked after setTargets, because a new target may start a ramp within this very block.
    return ! knobsRamp && ! path.isRamping();
}

void MuffCircuit::process (juce::AudioBuffer<float>& buffer)
{
    MuffCircuit* const self = this;
    const bool steady = beginBlock (buffer.getNumSamples());
    runLine (&self, &steady, 1, buffer);
}

int MuffCircuit::processLine (EffectBase* const* line, int count, juce::AudioBuffer<float>& buffer) noexcept
{
    constexpr int most = 8;
    MuffCircuit* nodes[most];
    bool steady[most];

    int n = 0;
    while (n < count && n < most)
    {
        // The first entry that is not a Muff circuit ends the run; it and whatever follows are
        // left to the caller, which learns from the return value how many were done.
        auto* node = dynamic_cast<MuffCircuit*> (line[n]);
        if (node == nullptr)
            break;
        nodes[n++] = node;
    }
    jassert (n > 0 && nodes[0] == this);

    // Every circuit begins its block before any audio runs, since runLine looks ahead at the
    // steady flags and a shared pass needs the settings of all its circuits. Each must begin
    // exactly once, as this renders its smoothed values.
    for (int i = 0; i < n; ++i)
        steady[i] = nodes[i]->beginBlock (buffer.getNumSamples());

    runLine (nodes, steady, n, buffer);
    return n;
}

void MuffCircuit::runLine (MuffCircuit* const* nodes, const bool* steady, int count, juce::AudioBuffer<float>& buffer) noexcept
{
    const auto channels = juce::jmin (buffer.getNumChannels(), 2);

    for (int i = 0; i < count;)
    {
        // Without channels no lane would be filled, so such a buffer goes to runRamping, whose
        // stage loop then does nothing.
        if (! steady[i] || channels == 0)
        {
            nodes[i]->runRamping (buffer);
            ++i;
            continue;
        }

        // As many following circuits as do not ramp and fit the lanes.
        int end = i, lanes = 0;
        // A stereo circuit of 4 stages followed by one of 1 stage takes 8 + 2 = 10 lanes. The loop
        // advances only if at least one circuit fits, so maxLanes must hold the largest, maxStages
        // x 2 = 8.
        while (end < count && steady[end] && lanes + nodes[end]->stageCount * channels <= MuffLanes::maxLanes)
            lanes += nodes[end++]->stageCount * channels;

        runSteady (nodes + i, end - i, buffer);
        i = end;
    }
}

void MuffCircuit::runSteady (MuffCircuit* const* nodes, int count, juce::AudioBuffer<float>& buffer) noexcept
{
    MuffLanes lanes;
    lanes.channels = juce::jmin (buffer.getNumChannels(), 2);

    // Lane by lane: what lies between two circuits, the coupling, the settings and the state.
    int lane = 0;
    // Lanes run by circuit, then stage, then channel: in stereo, stage s of the first circuit has
    // lanes 2s and 2s + 1. The copy back after the pass must walk in the same order.
    for (int m = 0; m < count; ++m)
    {
        auto& node = *nodes[m];
        const auto settings = node.getStageSettings();
        const auto steps = node.getSteps();

        for (int s = 0; s < node.stageCount; ++s)
        {
            auto& stage = node.stages[(size_t) s];

            for (int c = 0; c < lanes.channels; ++c, ++lane)
            {
                if (s == 0 && m > 0)
                {
                    // The previous circuit's output high-pass and level are applied on the way
                    // into this circuit's first stage. Targets serve as gains because nothing
                    // ramps here.
                    const auto& hp = nodes[m - 1]->path.getHighPass ((size_t) c);
                    lanes.highPass.set (lane, hp.b0, hp.b1, hp.a1, hp.s);
                    lanes.level[lane] = nodes[m - 1]->path.getLevelTarget();
                }
                else
                {
                    lanes.highPass.setPassThrough (lane);
                    lanes.level[lane] = 1.0f;
                }

                if (s == 0)
                {
                    const auto& lp = node.path.steadyLowPass ((size_t) c);
                    lanes.lowPass.set (lane, lp.b0, lp.b1, lp.a1, lp.s);
                    lanes.drive[lane] = node.path.getDriveTarget();
                }
                else
                {
                    lanes.lowPass.setPassThrough (lane);
                    lanes.drive[lane] = 1.0f;
                }

                stage.load (lanes, lane, (size_t) c, settings, steps);
            }
        }
    }
    lanes.lanes = lane;

    lanes.run (buffer.getArrayOfWritePointers(), buffer.getNumSamples());

    lane = 0;
    for (int m = 0; m < count; ++m)
    {
        auto& node = *nodes[m];
        for (int s = 0; s < node.stageCount; ++s)
        {
            auto& stage = node.stages[(size_t) s];
            for (int c = 0; c < lanes.channels; ++c, ++lane)
            {
                // The same conditions as when loading, so a filter's memory is taken back only
                // from a lane that carried it, not from a pass-through.
                if (s == 0 && m > 0)
                    nodes[m - 1]->path.getHighPass ((size_t) c).s = lanes.highPass.s[lane];
                if (s == 0)
                    node.path.getLowPass ((size_t) c).s = lanes.lowPass.s[lane];
                stage.store (lanes, lane, (size_t) c);
            }
        }
    }

    // No lane follows the last circuit, so its output section runs here on the finished buffer;
    // count must be at least 1.
    nodes[count - 1]->path.processOutput (buffer);
}

void MuffCircuit::runRamping (juce::AudioBuffer<float>& buffer) noexcept
{
    path.processInput (buffer);

    const auto settings = getStageSettings();
    const auto ramps = getRamps();
    const auto steps = getSteps();

    MuffLanes lanes;
    lanes.channels = lanes.lanes = juce::jmin (buffer.getNumChannels(), 2);

    // Each stage makes its own pass over the whole block and feeds the next through the buffer.
    // Lane c is channel c every time, and the path's input and output sections run outside the
    // lanes, so the lanes' own filters pass through with gain 1.
    for (int s = 0; s < stageCount && lanes.lanes > 0; ++s)
    {
        auto& stage = stages[(size_t) s];
        for (int c = 0; c < lanes.channels; ++c)
        {
            lanes.highPass.setPassThrough (c);
            lanes.lowPass.setPassThrough (c);
            lanes.level[c] = lanes.drive[c] = 1.0f;
            stage.load (lanes, c, (size_t) c, settings, steps);
        }

        lanes.run (buffer.getArrayOfWritePointers(), buffer.getNumSamples(), &ramps);

        for (int c = 0; c < lanes.channels; ++c)
            stage.store (lanes, c, (size_t) c);
    }

    path.processOutput (buffer);
}

} // namespace pdb
