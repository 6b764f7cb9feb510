#pragma once

#include "effects/EffectBase.h"
#include "effects/circuits/DCBlockerFilter.h"

namespace pdb
{

/** A second-order high-pass node ("freq", 5 to 50 Hz) that takes the DC offset off a signal.
    The overdrive embeds one and drives its filter directly; it is not a registered effect.
*/
class DCBlocker : public EffectBase
{
public:
    static constexpr const char* typeUid = "7443B15A-B104-477B-A5FE-FE3939512E8F";

    explicit DCBlocker (juce::UndoManager* undoManager);
    ~DCBlocker() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    int getCategory() const override { return categoryInternal; }
    juce::String getUid() const override { return typeUid; }

    /** Prepares the filter for two channels. */
    void prepare (double sampleRate, int samplesPerBlock) override;

    /** Takes the cutoff from "freq" and filters the buffer in place. */
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;


    DCBlockerFilter filter;

private:
    cvb::FloatParameter* freq = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DCBlocker)
};

} // namespace pdb
