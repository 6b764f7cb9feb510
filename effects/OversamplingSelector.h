#pragma once

#include "processor/OversamplingChoices.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>

namespace pdb
{

/**
    The one owner of the oversampling choice: the table of ten oversamplers (five
    factors by two filter modes) and the rule that picks one from the processor's
    "os_" parameters.

    Table index = factor choice + 5 x mode choice. While the processor renders
    offline the "os_render_factor" and "os_render_mode" choices apply, unless
    "os_render_same" is set. A parameter the tree lacks counts as its first choice.

    Built and prepared on the message thread while no block runs; chooseIndex and
    the table look-ups may then be called on the audio thread.
*/
class OversamplingSelector
{
public:
    static constexpr int numFactors = cmn::OversamplingChoices::x16 + 1;
    static constexpr int numModes = cmn::OversamplingChoices::linearPhase + 1;
    static constexpr int numChoices = numFactors * numModes;

    /** Looks the five oversampling parameters up in the tree; the tree's processor
        tells whether it renders offline. */
    explicit OversamplingSelector (juce::AudioProcessorValueTreeState& parameters);
    ~OversamplingSelector();

    /** Builds every oversampler anew (stereo, whole-sample latency) for blocks of at
        most blockSize samples. */
    void prepare (int blockSize);

    /** The table index the parameters ask for now; with forRendering false the
        render choices are never consulted. */
    int chooseIndex (bool forRendering) const noexcept;

    /** The oversampling ratio of a table index: 2 to the power of its factor choice. */
    static int factorOf (int index) noexcept;

    /** The oversampler at a table index; null before prepare. */
    juce::dsp::Oversampling<float>* get (int index) const noexcept;

    /** Its latency in whole samples; 0 before prepare. */
    int getLatency (int index) const noexcept;

    /** Clears every oversampler's filter state. Audio thread; allocates nothing. */
    void resetAll() noexcept;

private:
    juce::AudioProcessor& processor;
    juce::AudioParameterChoice* factor = nullptr;
    juce::AudioParameterChoice* mode = nullptr;
    juce::AudioParameterChoice* renderFactor = nullptr;
    juce::AudioParameterChoice* renderMode = nullptr;
    juce::RangedAudioParameter* renderSame = nullptr;

    std::unique_ptr<juce::dsp::Oversampling<float>> oversamplers[numChoices];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OversamplingSelector)
};

} // namespace pdb
