#pragma once

#include "effects/SmoothedBufferValue.h"
#include "effects/circuits/MuffCircuit.h"

namespace pdb
{

/** The fuzz drive: one to four transistor clipping stages in series ("n_stages"), between an
    input low-pass ("harmonics"), an input gain ("sustain") and an output high-pass with an
    output level ("level"). "smoothing" sets the feedback capacitance of every stage, "high_q"
    doubles the Newton steps.
*/
class BigMuffDrive : public MuffCircuit
{
public:
    static constexpr const char* typeUid = "B3611F91-7CE6-484D-A065-B1A6A030CDF4";
    /** Ramp of the feedback conductance, seconds. */
    static constexpr double conductanceRampSeconds = 0.05;

    explicit BigMuffDrive (juce::UndoManager* undoManager);
    ~BigMuffDrive() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Feedback conductance (S) of a stage for "smoothing" s at rate fs: 2 fs (470 pF + s 200 pF). */
    static float feedbackConductance (float smoothing, float fs) noexcept
    {
        return 2.0f * fs * (4.7e-10f + 2.0e-10f * smoothing);
    }

    int getCategory() const override { return categoryDrive; }
    juce::String getUid() const override { return typeUid; }

    /** Prepares every filter and stage and puts the circuit at its resting point. */
    void prepare (double sampleRate, int samplesPerBlock) override;

private:
    bool readKnobs (int numSamples) noexcept override;
    StageSettings getStageSettings() const noexcept override;
    MuffLanes::Ramps getRamps() const noexcept override;

    int readStageCount() const noexcept { return juce::jlimit (1, maxStages, static_cast<int> (nStages->load()) + 1); }

    std::atomic<float>* nStages = nullptr;
    cvb::SmoothedBufferValue<float, juce::ValueSmoothingTypes::Linear> conductance;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BigMuffDrive)
};

} // namespace pdb
