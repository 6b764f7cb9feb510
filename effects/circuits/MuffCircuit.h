#pragma once

#include "effects/EffectBase.h"
#include "effects/circuits/CircuitWarmUp.h"
#include "effects/circuits/MuffLanes.h"
#include "effects/circuits/MuffPath.h"

#include <array>

namespace pdb
{

/**
    What the Muff drive and the Muff clipper share: their control ranges, the path around
    their clipping stages, the stages' state, the settling on silence, and the block loop.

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

    /** Clears the path and the stages. */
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

    /** Prepares the path for the rate with the present "harmonics" cutoff, designs and clears
        the stages' coupling sections, clears their state and sizes the warm-up. */
    void prepareStages (double sampleRate, int samplesPerBlock);

    /** Takes the stage count the circuit asks for, settling the new stages when it changed
        (unless told not to). */
    void setStageCount (int count, bool settleWhenChanged = true) noexcept;

    /** Brings the circuit to its resting point on silence. */
    void settle() noexcept { warmUp.run (*this); }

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
    CircuitWarmUp warmUp;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MuffCircuit)
};

} // namespace pdb
