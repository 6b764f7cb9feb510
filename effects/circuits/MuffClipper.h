#pragma once

#include "effects/EffectBase.h"
#include "effects/SmoothedBufferValue.h"
#include "effects/circuits/MuffPath.h"
#include "effects/circuits/MuffStage.h"

#include <array>

namespace pdb
{

/** A single transistor clipping stage with an asymmetric diode pair: the forward ("clip1") and
    reverse ("clip2") diode exponents are set apart, and "smoothing" spans a wider feedback
    capacitance (0 to 940 pF) than the drive's. Same input and output path as the drive.
*/
class MuffClipper : public EffectBase
{
public:
    static constexpr const char* typeUid = "B7EDE606-ED59-4076-AC78-7E1CFE0A36B8";
    static constexpr int warmUpSamples = 10000;
    /** Ramp of the exponents and of the feedback conductance, seconds. */
    static constexpr double smoothingRampSeconds = 0.05;

    /** The control ranges, as MuffPath describes them. */
    static const juce::NormalisableRange<float> harmonicsCutoffRange;
    static const juce::NormalisableRange<float> sustainGainRange;
    static const juce::NormalisableRange<float> levelDbRange;

    explicit MuffClipper (juce::UndoManager* undoManager);
    ~MuffClipper() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Diode exponent (1/V) for "clip1" or "clip2" x: (x + 1) / 0.02585. */
    static float diodeExponent (float x) noexcept { return (x + 1.0f) / 0.02585f; }

    /** Feedback conductance (S) for "smoothing" x at rate fs: fs (x + 1) 940 pF. */
    static float feedbackConductance (float x, float fs) noexcept { return fs * (x + 1.0f) * 9.4e-10f; }

    int getCategory() const override { return categoryDrive; }
    juce::String getUid() const override { return typeUid; }

    void prepare (double sampleRate, int samplesPerBlock) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;


    const MuffPath& getPath() const noexcept { return path; }

private:
    using Smoothed = cvb::SmoothedBufferValue<float, juce::ValueSmoothingTypes::Linear>;

    cvb::FloatParameter* sustain = nullptr;
    cvb::FloatParameter* harmonics = nullptr;
    cvb::FloatParameter* level = nullptr;
    std::atomic<float>* highQ = nullptr;

    Smoothed forwardExponent, reverseExponent, conductance;
    MuffPath path;
    std::array<cvb::FirstOrderFilter, 2> coupling;
    std::array<MuffStage, 2> solver;
    int blockSize = 0;

    // Kept between prepares, so a prepare for a rate already seen allocates nothing.
    juce::AudioBuffer<float> warmUpBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MuffClipper)
};

} // namespace pdb
