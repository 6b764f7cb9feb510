#pragma once

#include "effects/EffectBase.h"

#include <juce_dsp/juce_dsp.h>

namespace pdb
{

/**
    A smoothed gain stage in decibels with a polarity switch. "gain" covers -18..18 dB;
    with "extend" on, "gain_extended" covers -60..30 dB instead, -60 being silence.
    Gain changes ramp linearly over 10 ms.
*/
class CleanGain : public EffectBase
{
public:
    static constexpr const char* typeUid = "2014CA72-561A-4B6C-8063-1AE49A46906F";

    /** Length of the gain ramp in seconds. */
    static constexpr double rampSeconds = 0.01;
    /** At or below this extended gain (dB) the stage is silent. */
    static constexpr float silenceDb = -60.0f;

    explicit CleanGain (juce::UndoManager* undoManager);
    ~CleanGain() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Texts of "gain_extended": "-inf dB" at or below -60, else "-6.50 dB". */
    static juce::String extendedGainToText (float db);
    static float textToExtendedGain (const juce::String& text);

    int getCategory() const override { return categoryDynamics; }
    juce::String getUid() const override { return typeUid; }
    void prepare (double sampleRate, int samplesPerBlock) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;

private:
    cvb::FloatParameter* gain = nullptr;
    cvb::FloatParameter* gainExtended = nullptr;
    juce::AudioParameterBool* invert = nullptr;
    juce::AudioParameterBool* extend = nullptr;
    juce::dsp::Gain<float> gainStage;
    // The handle a control sets "invert" through as one undoable gesture; process reads
    // the parameter itself, so the value callback has nothing to do.
    std::unique_ptr<juce::ParameterAttachment> invertAttachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CleanGain)
};

} // namespace pdb
