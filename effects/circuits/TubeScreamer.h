#pragma once

#include "effects/EffectBase.h"
#include "effects/circuits/DCBlocker.h"
#include "effects/circuits/TubeScreamerWDF.h"

#include <array>
#include <cmath>

namespace pdb
{

/** The overdrive: an op-amp clipping stage with a selectable diode pair in its feedback, solved
    per sample as a wave digital filter, followed by a DC blocker. "gain" turns the drive pot,
    "diode" picks the diode type and "num_diodes" the number of diodes in series (fractional
    values scale the thermal voltage).
*/
class TubeScreamer : public EffectBase
{
public:
    static constexpr const char* typeUid = "2F2F0F1E-D5FF-473D-8B7C-C5D0E251879D";

    /** Fixed pad before and after the circuit: 10^-0.3. */
    static constexpr float padGain = 0.50118723f;

    explicit TubeScreamer (juce::UndoManager* undoManager);
    ~TubeScreamer() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Drive knob 0..1 to pot position 0..1: (10^gain - 1) / 9. */
    static float potTaper (float gain) noexcept { return (std::pow (10.0f, gain) - 1.0f) / 9.0f; }

    /** Feedback resistance in ohms for a pot position. */
    static float potResistance (float position) noexcept { return position * 500000.0f + 51000.0f; }

    /** Saturation current (amperes) of a diode choice; 1e-9 outside the list. */
    static float saturationCurrent (int diodeIndex) noexcept;

    int getCategory() const override { return categoryDrive; }
    juce::String getUid() const override { return typeUid; }

    /** Prepares both circuits and the DC blocker with every element discharged: with no input
        the circuit's currents and voltages are all zero, so that is already where silence
        leaves it. */
    void prepare (double sampleRate, int samplesPerBlock) override;

    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;


    const TubeScreamerWDF& getCircuit (int channel) const noexcept { return circuits[(size_t) channel]; }

private:
    /** Sets a circuit's targets for the block; returns true while its pot or diode count ramps. */
    bool beginChannel (TubeScreamerWDF& circuit, float Is, float numDiodes, float pot) noexcept;

    cvb::FloatParameter* gain = nullptr;
    std::atomic<float>* diode = nullptr;
    cvb::FloatParameter* numDiodes = nullptr;
    std::array<TubeScreamerWDF, 2> circuits;
    DCBlocker dcBlocker { nullptr };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TubeScreamer)
};

} // namespace pdb
