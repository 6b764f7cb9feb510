#pragma once

#include "effects/EffectBase.h"
#include "effects/circuits/MuffLanes.h"
#include "effects/circuits/MuffPath.h"

#include <array>

namespace pdb
{

/**
    What the Muff drive and the Muff clipper share: their control ranges, the path around
    their clipping stages, the stages' state, their resting point on silence, and the block loop.

    A block begins by reading the knobs. While none of them ramps, the stages run as the lanes
    of one pass (MuffLanes); a line of such circuits that the chain hands over in one piece
    (processLine) runs all its stages in that pass, the sections between the circuits included.
    A circuit whose knob ramps runs on its own, stage after stage, with per-sample settings.
    Each circuit keeps its own state, filters and ramps, so a line gives what its circuits
    give one after another.
*/
class MuffCircuit : public EffectBase
{
public:
    /** The controls, each 0..1 with its skew: "harmonics" to the input low-pass cutoff (Hz,
        1200 Hz at mid travel), "sustain" to the linear drive gain (1.0 at mid travel), "level"
        to the output level (dB, -9 dB at mid travel; its start is silence). */
    static const juce::NormalisableRange<float> harmonicsCutoffRange;
    static const juce::NormalisableRange<float> sustainGainRange;
    static const juce::NormalisableRange<float> levelDbRange;

    static constexpr int maxStages = 4;

    ~MuffCircuit() override;

    /** Runs the circuit alone. */
    void process (juce::AudioBuffer<float>& buffer) final;

    /** Runs the Muff circuits at the front of the line in one pass; returns how many. */
    int processLine (EffectBase* const* line, int count, juce::AudioBuffer<float>& buffer) noexcept final;

    /** Puts the circuit back at its resting point (see settle). */
    void reset() override;

    const MuffPath& getPath() const noexcept { return path; }
    int getStageCount() const noexcept { return stageCount; }

protected:
    /** What every stage of the circuit solves with while nothing ramps: the forward and
        reverse diode exponents (1/V) and the feedback conductance (S). */
    struct StageSettings
    {
        float a, b, G;
    };

    MuffCircuit (juce::AudioProcessorValueTreeState::ParameterLayout layout, juce::UndoManager* undoManager);

    /** Prepares the path for the rate with the present "harmonics" cutoff and designs the
        stages' coupling sections; settle then gives them their state. */
    void prepareStages (double sampleRate, int samplesPerBlock);

    /** Takes the stage count the circuit asks for, settling the new stages when it changed
        (unless told not to). */
    void setStageCount (int count, bool settleWhenChanged = true) noexcept;

    /** Puts the circuit at the point where silence leaves it: every stage at its resting voltage
        with no capacitor current, every coupling and output section charged to the voltage
        before it, and the path's ramps at their targets. Set directly rather than reached by
        running silence, which would take the coupling and output high-passes (time constants
        near 10 ms) some 150 ms to settle below -80 dB, whatever the rate. */
    void settle() noexcept;

    /** Reads the circuit's own knobs for a block of numSamples (renders its smoothed values);
        returns true while one of them ramps. */
    virtual bool readKnobs (int numSamples) noexcept = 0;

    virtual StageSettings getStageSettings() const noexcept = 0;

    /** The per-sample settings of a block whose knobs ramp. */
    virtual MuffLanes::Ramps getRamps() const noexcept = 0;

    MuffPath path;
    int blockSize = 0;

private:
    struct Stage
    {
        std::array<cvb::FirstOrderFilter, 2> coupling;
        std::array<float, 2> v {}, h {};

        /** Puts channel c of the stage, with the circuit's settings, into a lane. */
        void load (MuffLanes& lanes, int lane, size_t c, const StageSettings& settings, int steps) const noexcept;
        /** Takes channel c's state back from its lane. */
        void store (const MuffLanes& lanes, int lane, size_t c) noexcept;
    };

    /** Reads every knob for the block; returns true when nothing ramps. */
    bool beginBlock (int numSamples) noexcept;

    /** A stage's state at rest: voltage (V) and capacitor history (A). */
    struct StageRest
    {
        float v, h;
    };

    /** The voltage (V) at which a stage rests on silence, for diode exponents a and b (1/V):
        the root of the stage equation with no coupled input and no capacitor current. */
    static float restingVoltage (float a, float b) noexcept;

    /** The rest of a stage with these settings, as the lane pass computes it. */
    static StageRest findRest (const StageSettings& settings, int steps) noexcept;

    /** Runs nodes[0..count) in order, each having begun its block. */
    static void runLine (MuffCircuit* const* nodes, const bool* steady, int count, juce::AudioBuffer<float>& buffer) noexcept;

    /** One pass over circuits that do not ramp, their lanes fitting MuffLanes. */
    static void runSteady (MuffCircuit* const* nodes, int count, juce::AudioBuffer<float>& buffer) noexcept;

    /** The circuit alone, stage after stage, with per-sample settings. */
    void runRamping (juce::AudioBuffer<float>& buffer) noexcept;

    int getSteps() const noexcept { return highQ->load() == 1.0f ? 8 : 4; }

    cvb::FloatParameter* sustain = nullptr;
    cvb::FloatParameter* harmonics = nullptr;
    cvb::FloatParameter* level = nullptr;
    std::atomic<float>* highQ = nullptr;

    std::array<Stage, maxStages> stages;
    int stageCount = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MuffCircuit)
};

} // namespace pdb
