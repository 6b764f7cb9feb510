#pragma once

#include "effects/EffectBase.h"
#include "effects/SmoothedBufferValue.h"
#include "effects/circuits/MuffPath.h"
#include "effects/circuits/MuffStage.h"

#include <array>

namespace pdb
{

/** The fuzz drive: one to four transistor clipping stages in series ("n_stages"), between an
    input low-pass ("harmonics"), an input gain ("sustain") and an output high-pass with an
    output level ("level"). "smoothing" sets the feedback capacitance of every stage, "high_q"
    doubles the Newton steps.
*/
class BigMuffDrive : public EffectBase
{
public:
    static constexpr const char* typeUid = "B3611F91-7CE6-484D-A065-B1A6A030CDF4";
    static constexpr int maxStages = 4;
    /** Samples of silence run through the circuit whenever its stages are set up anew. */
    static constexpr int warmUpSamples = 10000;
    /** Ramp of the feedback conductance, seconds. */
    static constexpr double conductanceRampSeconds = 0.05;

    /** The control ranges, as MuffPath describes them. */
    static const juce::NormalisableRange<float> harmonicsCutoffRange;
    static const juce::NormalisableRange<float> sustainGainRange;
    static const juce::NormalisableRange<float> levelDbRange;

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

    /** Prepares every filter and stage and settles the circuit on silence. */
    void prepare (double sampleRate, int samplesPerBlock) override;

    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;


    int getStageCount() const noexcept { return stageCount; }
    const MuffPath& getPath() const noexcept { return path; }

private:
    struct Stage
    {
        std::array<cvb::FirstOrderFilter, 2> coupling;
        std::array<MuffStage, 2> solver;
    };

    void warmUp() noexcept;

    cvb::FloatParameter* sustain = nullptr;
    cvb::FloatParameter* harmonics = nullptr;
    cvb::FloatParameter* level = nullptr;
    std::atomic<float>* nStages = nullptr;
    std::atomic<float>* highQ = nullptr;

    cvb::SmoothedBufferValue<float, juce::ValueSmoothingTypes::Linear> conductance;
    MuffPath path;
    std::array<Stage, maxStages> stages;
    int stageCount = 2;
    int blockSize = 0;

    // Sized in prepare, so a change of the stage count can settle the new stages on the audio
    // thread without allocating.
    juce::AudioBuffer<float> warmUpBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BigMuffDrive)
};

} // namespace pdb
