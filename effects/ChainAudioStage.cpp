#include "effects/ChainAudioStage.h"

#include "constants/ParamIDs.h"
#include "effects/EffectsChain.h"
#include "processor/BoolParameter.h"
#include "processor/FloatParameter.h"
#include "processor/OversamplingChoices.h"

#include <cmath>

namespace pdb
{

namespace
{
/** Latency jobs the stage's queue holds; one switch queues one job. */
constexpr size_t jobQueueCapacity = 32;

/** Bytes of MIDI the oversampled copy holds without growing. */
constexpr int reservedMidiBytes = 256;

/** The largest oversampling ratio: the work buffer holds this many blocks. */
constexpr int maxOversamplingRatio = 16;
} // namespace

ChainAudioStage::ChainAudioStage (EffectsChain& c,
                                  juce::AudioProcessorValueTreeState& parameters,
                                  LatencyCallback callback)
    : chain (c),
      latencyCallback (std::move (callback)),
      jobs (jobQueueCapacity)
{
    bypassParameter = dynamic_cast<cvb::BoolParameter*> (parameters.getParameter (cmn::ParamIDs::bypass));
    inputModeValue = parameters.getRawParameterValue (cmn::ParamIDs::inMode);
    inputLevelParameter = dynamic_cast<cvb::FloatParameter*> (parameters.getParameter (cmn::ParamIDs::inLevel));
    outputLevelParameter = dynamic_cast<cvb::FloatParameter*> (parameters.getParameter (cmn::ParamIDs::outLevel));
    dryWetParameter = dynamic_cast<cvb::FloatParameter*> (parameters.getParameter (cmn::ParamIDs::dryWet));
    factorParameter = dynamic_cast<juce::AudioParameterChoice*> (
        parameters.getParameter ("os" + cmn::OversamplingChoices::factorSuffix));
    modeParameter = dynamic_cast<juce::AudioParameterChoice*> (
        parameters.getParameter ("os" + cmn::OversamplingChoices::modeSuffix));
    factorChoiceCount = factorParameter != nullptr ? factorParameter->choices.size() : 1;

    oversampledMidi.ensureSize (reservedMidiBytes);
    effectAddedConnection = chain.effectAdded.connect ([this] (EffectBase* node) { presizeNode (node); });
}

ChainAudioStage::~ChainAudioStage() = default;

float ChainAudioStage::faderGain (float v) noexcept
{
    const float level = v > 0.0f ? 20.0f * std::log (v) + 6.0f : -96.0f;
    return juce::Decibels::decibelsToGain (level);
}

int ChainAudioStage::getOversamplingLatency() const noexcept
{
    const auto index = oversamplingIndex.load();
    if (! juce::isPositiveAndBelow (index, numOversamplers) || oversamplers[index] == nullptr)
        return 0;
    return (int) oversamplers[index]->getLatencyInSamples();
}

int ChainAudioStage::getOversamplingFactor() const noexcept
{
    const auto index = oversamplingIndex.load();
    if (! juce::isPositiveAndBelow (index, numOversamplers) || oversamplers[index] == nullptr)
        return 1;
    return (int) oversamplers[index]->getOversamplingFactor();
}

//==============================================================================
void ChainAudioStage::prepareAudio (double sampleRate, int blockSize)
{
    blockSize = juce::jmax (1, blockSize);

    for (auto& os : oversamplers)
        os.reset();

    const auto modeNames = modeParameter != nullptr ? modeParameter->choices : juce::StringArray { "" };
    const auto factorNames = factorParameter != nullptr ? factorParameter->choices : juce::StringArray { "" };

    for (int m = 0; m < modeNames.size(); ++m)
    {
        const auto linear = cmn::OversamplingChoices::getModeFromName (modeNames[m]) == cmn::OversamplingChoices::linearPhase;
        const auto type = linear ? juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple
                                 : juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR;

        for (int f = 0; f < factorNames.size(); ++f)
        {
            const auto index = f + factorChoiceCount * m;
            if (! juce::isPositiveAndBelow (index, numOversamplers))
                continue;

            const auto exponent = (size_t) cmn::OversamplingChoices::getFactorFromName (factorNames[f]);
            auto os = std::make_unique<juce::dsp::Oversampling<float>> (2, exponent, type, true, integerLatency);
            os->initProcessing ((size_t) blockSize);
            oversamplers[index] = std::move (os);
        }
    }

    const auto index = juce::jlimit (0, numOversamplers - 1, chain.chooseOversamplingIndex (false));
    oversamplingIndex = index;
    previousOversamplingIndex = index;

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 2 };
    for (auto [gain, parameter] : { std::pair { &inputGain, inputLevelParameter }, std::pair { &outputGain, outputLevelParameter } })
    {
        gain->setGainLinear (parameter != nullptr ? faderGain (parameter->getModulatedValue()) : 1.0f);
        gain->prepare (spec);
        gain->setRampDurationSeconds (gainRampSeconds);
        gain->reset();
    }

    modeBuffer.setSize (2, blockSize);
    dryBuffer.setSize (2, blockSize);
    bypassCopy.setSize (2, blockSize);
    dryDelay.prepare (spec);
    dryDelay.reset();

    if (dryWetParameter != nullptr)
        wetProportion = dryWetParameter->getModulatedValue();
    previousWetProportion = wetProportion;

    latencyCallback (getOversamplingLatency());

    oversampledMidi.clear();
    oversampledMidi.ensureSize (reservedMidiBytes);
    preparedBlockSize = blockSize;
    prepared = true;

    // The chain takes the same realtime choice, sizes its work buffer for the
    // largest factor and prepares every node under its graph lock.
    chain.prepareChain (sampleRate, blockSize);
    jassert (chain.getWorkBuffer().getNumSamples() >= maxOversamplingRatio * blockSize);

    const juce::SpinLock::ScopedLockType graph (chain.graphLock);
    const auto factor = chain.getOversamplingFactor();
    chain.setOversamplingFactor (maxOversamplingRatio);
    chain.prepareAll();
    chain.setOversamplingFactor (factor);
    chain.prepareAll();
}

void ChainAudioStage::presizeNode (EffectBase* node)
{
    if (node == nullptr || ! prepared || ! chain.isPrepared())
        return;

    // Sized for the largest rate first, so that switching the oversampling factor
    // on the audio thread later finds every buffer large enough.
    const juce::SpinLock::ScopedLockType graph (chain.graphLock);
    const auto rate = chain.getSampleRate();
    const auto block = chain.getBlockSize();
    const auto factor = chain.getOversamplingFactor();
    chain.prepareNode (*node, block * maxOversamplingRatio, rate * maxOversamplingRatio);
    chain.prepareNode (*node, block * factor, rate * factor);
}

//==============================================================================
void ChainAudioStage::chooseInputMode (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const auto channels = buffer.getNumChannels();
    modeBuffer.setSize (2, n, false, false, true);

    if (channels == 0 || buffer.hasBeenCleared())
    {
        modeBuffer.clear();
        return;
    }

    const auto mode = inputModeValue != nullptr ? juce::roundToInt (inputModeValue->load()) : (int) stereo;

    if (mode == stereo)
    {
        modeBuffer.copyFrom (0, 0, buffer, 0, 0, n);
        modeBuffer.copyFrom (1, 0, buffer, channels > 1 ? 1 : 0, 0, n);
        return;
    }

    modeBuffer.clear();

    if (mode == mono)
    {
        const auto scale = 1.0f / (float) channels;
        for (int ch = 0; ch < channels; ++ch)
            modeBuffer.addFrom (0, 0, buffer, ch, 0, n, scale);
    }
    else if (mode == right)
    {
        modeBuffer.copyFrom (0, 0, buffer, channels > 1 ? 1 : 0, 0, n);
    }
    else
    {
        modeBuffer.copyFrom (0, 0, buffer, 0, 0, n);
    }

    modeBuffer.copyFrom (1, 0, modeBuffer, 0, 0, n);
}

void ChainAudioStage::reportLatencyFromAudioThread() noexcept
{
    // The job asks for the latency when it runs, so a later switch wins. A job that
    // finds no room is dropped; the next switch or prepare reports again.
    jobs.postRealtime ([this] { latencyCallback (getOversamplingLatency()); });
}

void ChainAudioStage::processAudio (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const InputTap& tap) noexcept
{
    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    if (! prepared || n < 1 || channels < 1 || channels > maxHostChannels)
        return;

    if (n > preparedBlockSize)
    {
        // Longer than prepared for: the oversamplers' buffers hold no more, so the
        // block goes through in prepared-size pieces (viewed in place, not copied).
        float* pointers[maxHostChannels];
        for (int start = 0; start < n; start += preparedBlockSize)
        {
            const auto length = juce::jmin (preparedBlockSize, n - start);
            for (int ch = 0; ch < channels; ++ch)
                pointers[ch] = buffer.getWritePointer (ch, start);
            juce::AudioBuffer<float> piece (pointers, channels, length);
            processAudio (piece, start == 0 ? midi : noMidi, tap);
        }
        return;
    }

    // Held from here through the walk, so that a block either runs the whole stage
    // or, while the message thread edits or prepares the graph, none of it.
    const juce::SpinLock::ScopedTryLockType graph (chain.graphLock);
    if (! graph.isLocked())
        return;

    const auto bypassed = bypassParameter != nullptr && bypassParameter->get();
    if (bypassed)
    {
        if (bypassCopy.getNumChannels() < channels || bypassCopy.getNumSamples() < n)
            bypassCopy.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            bypassCopy.copyFrom (ch, 0, buffer, ch, 0, n);
    }

    const auto index = juce::jlimit (0, numOversamplers - 1, chain.chooseOversamplingIndex (true));
    const auto switched = index != previousOversamplingIndex && oversamplers[index] != nullptr;
    if (switched)
    {
        previousOversamplingIndex = index;
        oversamplingIndex = index;

        if (juce::MessageManager::existsAndIsCurrentThread())
            latencyCallback (getOversamplingLatency());
        else
            reportLatencyFromAudioThread();
    }

    auto& os = *oversamplers[oversamplingIndex.load()];

    chooseInputMode (buffer, n);
    modeBuffer.setNotClear();
    if (inputLevelParameter != nullptr)
        inputGain.setGainLinear (faderGain (inputLevelParameter->getModulatedValue()));
    {
        juce::dsp::AudioBlock<float> block (modeBuffer);
        inputGain.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    if (tap)
        tap (modeBuffer);

    if (dryWetParameter != nullptr)
        wetProportion = dryWetParameter->getModulatedValue();
    dryBuffer.setSize (2, n, false, false, true);
    dryBuffer.makeCopyOf (modeBuffer, true);

    oversampledBlock = os.processSamplesUp (juce::dsp::AudioBlock<const float> (modeBuffer));

    const auto mode = inputModeValue != nullptr ? juce::roundToInt (inputModeValue->load()) : (int) stereo;
    processingChannels = mode == stereo ? 2 : 1;
    const auto factor = (int) os.getOversamplingFactor();

    if (switched)
    {
        chain.setOversamplingFactor (factor);
        chain.prepareAll();
    }

    auto& work = chain.getWorkBuffer();
    // The work buffer was sized for the largest factor at prepare; its current size
    // is only that of the previous block.
    const auto oversampledLength = juce::jmin ((int) oversampledBlock.getNumSamples(), maxOversamplingRatio * preparedBlockSize);
    work.setSize (processingChannels, oversampledLength, false, false, true);
    work.clear();
    for (int ch = 0; ch < processingChannels && ch < (int) oversampledBlock.getNumChannels(); ++ch)
        work.copyFrom (ch, 0, oversampledBlock.getChannelPointer ((size_t) ch), oversampledLength);

    auto* effectsMidi = &midi;
    if (! midi.isEmpty() && factor != 1)
    {
        oversampledMidi.clear();
        for (const auto meta : midi)
            oversampledMidi.addEvent (meta.data, meta.numBytes, meta.samplePosition * factor);
        effectsMidi = &oversampledMidi;
    }

    const auto walk = chain.runGraphLocked (work, effectsMidi, bypassed);
    if (walk.output == nullptr)
        return;

    processOutputStage (*walk.output, buffer);

    if (bypassed)
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, bypassCopy, ch, 0, n);
}

void ChainAudioStage::processOutputStage (const juce::AudioBuffer<float>& processed, juce::AudioBuffer<float>& output) noexcept
{
    const auto n = output.getNumSamples();
    if (n < 1 || processed.getNumChannels() < 1)
        return;

    auto& os = *oversamplers[oversamplingIndex.load()];

    const auto upLength = juce::jmin ((int) oversampledBlock.getNumSamples(), processed.getNumSamples());
    for (int ch = 0; ch < 2 && ch < (int) oversampledBlock.getNumChannels(); ++ch)
    {
        const auto source = ch < processed.getNumChannels() ? ch : 0;
        juce::FloatVectorOperations::copy (oversampledBlock.getChannelPointer ((size_t) ch),
                                           processed.getReadPointer (source), upLength);
    }

    modeBuffer.setSize (2, n, false, false, true);
    modeBuffer.setNotClear();
    {
        juce::dsp::AudioBlock<float> block (modeBuffer);
        os.processSamplesDown (block);
    }

    dryDelay.setDelay ((float) getOversamplingLatency());
    {
        juce::dsp::AudioBlock<float> dry (dryBuffer);
        dryDelay.process (juce::dsp::ProcessContextReplacing<float> (dry));
    }

    const auto w = wetProportion;
    const auto p = previousWetProportion;
    for (int ch = 0; ch < 2; ++ch)
    {
        if (w == p)
        {
            modeBuffer.applyGain (ch, 0, n, w);
            if (! juce::approximatelyEqual (1.0f - w, 0.0f))
                modeBuffer.addFrom (ch, 0, dryBuffer, ch, 0, n, 1.0f - w);
        }
        else
        {
            modeBuffer.applyGainRamp (ch, 0, n, p, w);
            const auto startDry = 1.0f - p, endDry = 1.0f - w;
            if (juce::approximatelyEqual (startDry, endDry))
            {
                if (! juce::approximatelyEqual (startDry, 0.0f))
                    modeBuffer.addFrom (ch, 0, dryBuffer, ch, 0, n, startDry);
            }
            else
            {
                modeBuffer.addFromWithRamp (ch, 0, dryBuffer.getReadPointer (ch), n, startDry, endDry);
            }
        }
    }
    previousWetProportion = w;

    if (outputLevelParameter != nullptr)
        outputGain.setGainLinear (faderGain (outputLevelParameter->getModulatedValue()));
    {
        juce::dsp::AudioBlock<float> block (modeBuffer);
        outputGain.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // In the single-channel modes every host channel takes stage channel 0.
    const auto stageChannels = juce::jlimit (1, processingChannels, processed.getNumChannels());
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        output.copyFrom (ch, 0, modeBuffer, ch % stageChannels, 0, n);
}

void ChainAudioStage::resetAudioStage (bool clearEffects) noexcept
{
    for (auto& os : oversamplers)
        if (os != nullptr)
            os->reset();

    inputGain.reset();
    outputGain.reset();
    modeBuffer.clear();
    previousWetProportion = wetProportion;

    if (! clearEffects)
        return;

    // A non-finite value held in the dry path or in any effect's filters would keep
    // the output silent until the next prepare: clear them too.
    dryBuffer.clear();
    dryDelay.reset();

    // The nodes are only touched while no edit holds the graph; should one hold it
    // now, they are cleared at the next overload instead.
    if (chain.graphLock.tryEnter())
    {
        chain.getInputNode().reset();
        for (auto* node : chain.getEffects())
            node->reset();
        chain.getOutputNode().reset();
        chain.graphLock.exit();
    }
}

} // namespace pdb
