#pragma once

#include "effects/SmoothedBufferValue.h"
#include "effects/circuits/MuffCircuit.h"
#include "effects/circuits/ThermalVoltage.h"

namespace pdb
{

/** A single transistor clipping stage with an asymmetric diode pair: the forward ("clip1") and
    reverse ("clip2") diode exponents are set apart, and "smoothing" spans a wider feedback
    capacitance (0 to 940 pF) than the drive's. Same input and output path as the drive.
*/
class MuffClipper : public MuffCircuit
{
public:
    static constexpr const char* typeUid = "B7EDE606-ED59-4076-AC78-7E1CFE0A36B8";
    /** Ramp of the exponents and of the feedback conductance, seconds. */
    static constexpr double smoothingRampSeconds = 0.05;

    explicit MuffClipper (juce::UndoManager* undoManager);
    ~MuffClipper() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Diode exponent (1/V) for "clip1" or "clip2" x: (x + 1) / Vt. */
    static float diodeExponent (float x) noexcept { return (x + 1.0f) / thermalVoltage; }

    /** Feedback conductance (S) for "smoothing" x at rate fs: fs (x + 1) 940 pF. */
    static float feedbackConductance (float x, float fs) noexcept { return fs * (x + 1.0f) * 9.4e-10f; }

    int getCategory() const override { return categoryDrive; }
    juce::String getUid() const override { return typeUid; }

    void prepare (double sampleRate, int samplesPerBlock) override;

private:
    using Smoothed = cvb::SmoothedBufferValue<float, juce::ValueSmoothingTypes::Linear>;

    bool readKnobs (int numSamples) noexcept override;
    StageSettings getStageSettings() const noexcept override;
    MuffLanes::Ramps getRamps() const noexcept override;

    Smoothed forwardExponent, reverseExponent, conductance;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MuffClipper)
};

} // namespace pdb
