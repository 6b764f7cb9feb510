/*
 * Builds a flat table of oversamplers in prepare and turns the current parameter choices into an
 * index into it. The index then serves factorOf, get and getLatency, so a caller can choose once
 * and use the same entry throughout. All of them rely on the layout factor + numFactors * mode.
 */
#include "effects/OversamplingSelector.h"

#include "constants/ParamIDs.h"

namespace pdb
{

namespace
{
/** The filter stages have whole-sample latency, so the dry path can match it exactly. */
constexpr bool integerLatency = true;

// Null stands for a parameter that is absent or, after the constructor's dynamic_cast, not a
// choice parameter; both count as choice 0.
int choiceOf (const juce::AudioParameterChoice* choice) noexcept
{
    return choice != nullptr ? choice->getIndex() : 0;
}
} // namespace

OversamplingSelector::OversamplingSelector (juce::AudioProcessorValueTreeState& parameters)
    : processor (parameters.processor),
      factor (dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (cmn::ParamIDs::osFactor))),
      mode (dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (cmn::ParamIDs::osMode))),
      renderFactor (dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (cmn::ParamIDs::osRenderFactor))),
      renderMode (dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (cmn::ParamIDs::osRenderMode))),
      renderSame (parameters.getParameter (cmn::ParamIDs::osRenderSame))
{
}

OversamplingSelector::~OversamplingSelector() = default;

void OversamplingSelector::prepare (int blockSize)
{
    for (auto& os : oversamplers)
        os.reset();

    using OC = cmn::OversamplingChoices;
    for (int m = 0; m < numModes; ++m)
    {
        const auto type = m == OC::linearPhase ? juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple
                                               : juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR;

        for (int f = 0; f < numFactors; ++f)
        {
            // Two channels; f is the number of doubling stages, so 0 gives ratio 1 and 4 gives
            // ratio 16.
            auto os = std::make_unique<juce::dsp::Oversampling<float>> (2, (size_t) f, type, true, integerLatency);
            // Sizes the internal buffers here, before any audio runs; jmax keeps a block size of 0
            // or less from reaching it.
            os->initProcessing ((size_t) juce::jmax (1, blockSize));
            oversamplers[f + numFactors * m] = std::move (os);
        }
    }
}

int OversamplingSelector::chooseIndex (bool forRendering) const noexcept
{
    auto* f = factor;
    auto* m = mode;
    // Render choices need an offline processor, a render factor parameter and "os_render_same" off
    // or absent. Factor and mode switch together, so a missing render mode counts as choice 0 and
    // does not fall back to the live mode.
    if (forRendering && processor.isNonRealtime() && renderFactor != nullptr
        && (renderSame == nullptr || renderSame->convertFrom0to1 (renderSame->getValue()) < 0.5f))
    {
        f = renderFactor;
        m = renderMode;
    }

    // Factor choice 2 with mode choice 1 gives 2 + 5 * 1 = 7.
    return juce::jlimit (0, numChoices - 1, choiceOf (f) + numFactors * choiceOf (m));
}

int OversamplingSelector::factorOf (int index) noexcept
{
    // The remainder strips the mode: index 7 gives 7 % 5 = 2, hence ratio 4. A negative index
    // clamps to choice 0, ratio 1.
    return 1 << juce::jlimit (0, numFactors - 1, index % numFactors);
}

juce::dsp::Oversampling<float>* OversamplingSelector::get (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numChoices) ? oversamplers[index].get() : nullptr;
}

int OversamplingSelector::getLatency (int index) const noexcept
{
    // An index outside the table also yields null here and so latency 0.
    const auto* os = get (index);
    return os != nullptr ? (int) os->getLatencyInSamples() : 0;
}

void OversamplingSelector::resetAll() noexcept
{
    for (auto& os : oversamplers)
        if (os != nullptr)
            os->reset();
}

} // namespace pdb
