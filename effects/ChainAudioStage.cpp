#include "effects/ChainAudioStage.h"

#include "constants/ParamIDs.h"
#include "effects/EffectsChain.h"
#include "processor/BoolParameter.h"
#include "processor/FloatParameter.h"
#include "processor/VolumeFaderParameter.h"

#include <cmath>
#include <cstring>

namespace pdb
{

namespace
{
/** Latency jobs the stage's queue holds; one switch queues one job. */
constexpr size_t jobQueueCapacity = 32;

/** Bytes of MIDI the oversampled copy holds without growing. */
constexpr int reservedMidiBytes = 256;

/** Counts samples whose exponent bits are all set: infinities and NaN. Read as
    bits, so that fast-math builds cannot fold the test away. */
int countNonFinite (const float* data, int n) noexcept
{
    int count = 0;
    for (int i = 0; i < n; ++i)
    {
        juce::uint32 bits;
        std::memcpy (&bits, data + i, sizeof (bits));
        count += (bits & 0x7f800000u) == 0x7f800000u ? 1 : 0;
    }
    return count;
}
} // namespace

ChainAudioStage::ChainAudioStage (EffectsChain& c,
                                  juce::AudioProcessorValueTreeState& parameters,
                                  LatencyCallback callback)
    : chain (c),
      latencyCallback (std::move (callback)),
      bypassParameter (dynamic_cast<cvb::BoolParameter*> (parameters.getParameter (cmn::ParamIDs::bypass))),
      inputModeValue (parameters.getRawParameterValue (cmn::ParamIDs::inMode)),
      inputLevelParameter (dynamic_cast<cvb::FloatParameter*> (parameters.getParameter (cmn::ParamIDs::inLevel))),
      outputLevelParameter (dynamic_cast<cvb::FloatParameter*> (parameters.getParameter (cmn::ParamIDs::outLevel))),
      dryWetParameter (dynamic_cast<cvb::FloatParameter*> (parameters.getParameter (cmn::ParamIDs::dryWet))),
      oversampling (parameters),
      jobs (jobQueueCapacity)
{
    oversampledMidi.ensureSize (reservedMidiBytes);
}

ChainAudioStage::~ChainAudioStage() = default;

int ChainAudioStage::getOversamplingLatency() const noexcept
{
    return oversampling.getLatency (oversamplingIndex.load());
}

//==============================================================================
void ChainAudioStage::prepareAudio (double sampleRate, int blockSize)
{
    blockSize = juce::jmax (1, blockSize);

    oversampling.prepare (blockSize);
    const auto index = oversampling.chooseIndex (false);
    oversamplingIndex = index;
    previousOversamplingIndex = index;

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, 2 };
    for (auto [gain, parameter] : { std::pair { &inputGain, inputLevelParameter }, std::pair { &outputGain, outputLevelParameter } })
    {
        gain->setGainLinear (parameter != nullptr ? cvb::VolumeFaderParameter::gainOf (parameter->getModulatedValue()) : 1.0f);
        gain->prepare (spec);
        gain->setRampDurationSeconds (gainRampSeconds);
        gain->reset();
    }

    modeBuffer.setSize (2, blockSize);
    dryBuffer.setSize (2, blockSize);
    bypassCopy.setSize (2, blockSize);
    // Starts at the latency it is prepared for, without a crossfade from the last one.
    dryDelay.setDelay (getOversamplingLatency());
    dryDelay.prepare (spec);

    if (dryWetParameter != nullptr)
        wetProportion = dryWetParameter->getModulatedValue();
    previousWetProportion = wetProportion;

    latencyCallback (getOversamplingLatency());

    oversampledMidi.clear();
    oversampledMidi.ensureSize (reservedMidiBytes);
    preparedBlockSize = blockSize;
    prepared = true;

    chain.prepareChain (sampleRate, blockSize, OversamplingSelector::factorOf (index));
    jassert (chain.getWorkBuffer().getNumSamples() >= EffectsChain::maxOversamplingFactor * blockSize);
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
    processStage (buffer, midi, tap);
    muteIfUnsafe (buffer);
}

void ChainAudioStage::processStage (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, const InputTap& tap) noexcept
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
            processStage (piece, start == 0 ? midi : noMidi, tap);
        }
        return;
    }

    // Held from here through the walk, so that a block either runs the whole stage
    // or, while the message thread edits or prepares the graph, none of it.
    EffectsChain::BlockHold graph (chain);
    if (! graph.isHeld())
        return;

    const auto bypassed = bypassParameter != nullptr && bypassParameter->get();
    if (bypassed)
    {
        if (bypassCopy.getNumChannels() < channels || bypassCopy.getNumSamples() < n)
            bypassCopy.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            bypassCopy.copyFrom (ch, 0, buffer, ch, 0, n);
    }

    const auto index = oversampling.chooseIndex (true);
    const auto switched = index != previousOversamplingIndex;
    if (switched)
    {
        previousOversamplingIndex = index;
        oversamplingIndex = index;

        if (juce::MessageManager::existsAndIsCurrentThread())
            latencyCallback (getOversamplingLatency());
        else
            reportLatencyFromAudioThread();
    }

    // An oversampler switched to starts empty. Resuming the filter state it held when it was
    // last left would play that moment's signal into this one: a click on a sound that plays on.
    auto& os = *oversampling.get (index);
    if (switched)
        os.reset();

    chooseInputMode (buffer, n);
    modeBuffer.setNotClear();
    if (inputLevelParameter != nullptr)
        inputGain.setGainLinear (cvb::VolumeFaderParameter::gainOf (inputLevelParameter->getModulatedValue()));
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
        graph.setOversamplingFactor (factor);

    auto& work = chain.getWorkBuffer();
    // The work buffer was sized for the largest factor at prepare; its current size
    // is only that of the previous block.
    const auto oversampledLength = juce::jmin ((int) oversampledBlock.getNumSamples(),
                                               EffectsChain::maxOversamplingFactor * preparedBlockSize);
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

    const auto walk = graph.walk (work, effectsMidi, bypassed);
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

    auto& os = *oversampling.get (oversamplingIndex.load());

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

    // A switch moves the dry path to its new latency by a crossfade: jumping there
    // would skip or repeat the latency's difference of signal, a click at any dry share.
    dryDelay.setDelay (getOversamplingLatency());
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
        outputGain.setGainLinear (cvb::VolumeFaderParameter::gainOf (outputLevelParameter->getModulatedValue()));
    {
        juce::dsp::AudioBlock<float> block (modeBuffer);
        outputGain.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // In the single-channel modes every host channel takes stage channel 0.
    const auto stageChannels = juce::jlimit (1, processingChannels, processed.getNumChannels());
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
        output.copyFrom (ch, 0, modeBuffer, ch % stageChannels, 0, n);
}

void ChainAudioStage::muteIfUnsafe (juce::AudioBuffer<float>& buffer) noexcept
{
    const auto n = buffer.getNumSamples();
    if (n < 1 || buffer.hasBeenCleared())
        return;

    bool nonFinite = false, overload = false;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const auto* data = buffer.getReadPointer (ch);
        const auto range = juce::FloatVectorOperations::findMinAndMax (data, n);
        overload = overload || juce::jmax (std::abs (range.getStart()), std::abs (range.getEnd())) >= overloadLevel;
        nonFinite = nonFinite || countNonFinite (data, n) > 0;
    }

    if (! (overload || nonFinite))
        return;

    buffer.clear();
    resetAudioStage (nonFinite);
}

void ChainAudioStage::resetAudioStage (bool clearEffects) noexcept
{
    oversampling.resetAll();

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
    chain.tryResetNodes();
}

} // namespace pdb
