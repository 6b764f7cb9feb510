#pragma once

#include "effects/EffectBase.h"

#include <array>

namespace pdb
{

/** The fuzz's passive tone stack: a low-pass and a high-pass branch blended by the tone pot,
    with a mids pot in the high-pass branch, as a bilinear biquad. "type" picks one of eleven
    sets of component values. The output is raised by 6 dB.
*/
class BigMuffTone : public EffectBase
{
public:
    static constexpr const char* typeUid = "FAD8DF73-921A-405F-94F7-495C48440AA5";
    static constexpr int numTypes = 11;
    /** Ramp of the tone and mids knobs, seconds. */
    static constexpr double rampSeconds = 0.01;
    /** 10^0.3, the +6 dB after the passive stack. */
    static constexpr float outputGain = 1.9952623f;

    /** Component values of one circuit variant: ohms and farads. */
    struct Components
    {
        juce::String name;
        float R8, C8, C9, R5, Rmids, Rtone;
    };

    /** Biquad coefficients (a0 is always 1). */
    struct Coefficients
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    };

    explicit BigMuffTone (juce::UndoManager* undoManager);
    ~BigMuffTone() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The circuit variants, one row per "type" index. */
    static const std::array<Components, numTypes>& getComponentTable();

    /** The stack's biquad for tone t and mids m (0..1) at rate fs (Hz). */
    static Coefficients computeCoefficients (float t, float m, const Components& c, float fs) noexcept;

    int getCategory() const override { return categoryTone; }
    juce::String getUid() const override { return typeUid; }

    void prepare (double sampleRate, int samplesPerBlock) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;


    const Coefficients& getCoefficients() const noexcept { return sections[0].coefficients; }

private:
    struct Section
    {
        Coefficients coefficients;
        float s1 = 0.0f, s2 = 0.0f;

        float processSample (float x) noexcept
        {
            const auto& c = coefficients;
            const auto y = c.b0 * x + s1;
            s1 = c.b1 * x - c.a1 * y + s2;
            s2 = c.b2 * x - c.a2 * y;
            return y;
        }
    };

    int currentRow() const noexcept;
    void setCoefficients (const Coefficients& c) noexcept;

    cvb::FloatParameter* tone = nullptr;
    cvb::FloatParameter* mids = nullptr;
    std::atomic<float>* type = nullptr;
    float sampleRate = 48000.0f;
    std::array<Section, 2> sections;
    juce::LinearSmoothedValue<float> toneSmoother, midsSmoother;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BigMuffTone)
};

} // namespace pdb
