/*
 * Mixes pushed audio blocks down to one channel in a ring FIFO, and a worker thread turns that
 * stream into averaged and peak-held magnitude spectra for displays. A write signals the worker,
 * which takes a frame once a full transform length is queued, windows and transforms it, updates
 * the spectra, then raises the listeners' flags. Three locks split the shared state: one for FIFO
 * writers, one for the spectra and one for the listener list. Sizing happens with the worker
 * stopped, because the frame, window and FIFO buffers are used without a lock.
 */
#include "processor/FftAnalyser.h"

#include <algorithm>
#include <cmath>

namespace cmn
{

//==============================================================================
template <typename FloatType>
FftAnalyser<FloatType>::MovingAverage::MovingAverage() : history (6, 1)
{
    // The buffer's contents are undefined after allocation, and push subtracts a stored row before
    // replacing it.
    history.clear();
}

template <typename FloatType>
void FftAnalyser<FloatType>::MovingAverage::setSize (int rows, int length)
{
    if (history.getNumChannels() != rows || history.getNumSamples() != length)
        history.setSize (rows, length);

    // Sum and rows must be cleared together: row 0 always stands for the total of the other rows,
    // which push relies on.
    history.clear();
    writeIndex = 1;
}

template <typename FloatType>
void FftAnalyser<FloatType>::MovingAverage::push (const juce::AudioBuffer<FloatType>& source)
{
    const int rows = history.getNumChannels();
    const int length = history.getNumSamples();

    // With fewer than two rows there is no row beside the sum, and the gain below would divide by
    // zero.
    if (rows < 2 || length < 1)
        return;

    jassert (source.getNumSamples() >= length);

    // Scaling on the way in lets row 0 be a plain sum that is already the mean. With 6 rows of
    // 4096 the gain is 1 / 20480, so a bin of 2048 in five pushes reads 5 * 2048 / 20480 = 0.5.
    const auto gain = (FloatType) 1 / (FloatType) ((rows - 1) * length);
    auto* sum = history.getWritePointer (0);
    auto* row = history.getWritePointer (writeIndex);

    // The outgoing row has to leave the sum before it is overwritten; afterwards its values are
    // gone.
    juce::FloatVectorOperations::subtract (sum, row, length);
    juce::FloatVectorOperations::multiply (row, source.getReadPointer (0), gain, length);
    juce::FloatVectorOperations::add (sum, row, length);

    // Cycles through rows 1 to rows - 1 and skips row 0, which holds the sum.
    if (++writeIndex >= rows)
        writeIndex = 1;
}

//==============================================================================
template <typename FloatType>
FftAnalyser<FloatType>::FftAnalyser() : juce::Thread ("analyzer")
{
}

template <typename FloatType>
FftAnalyser<FloatType>::~FftAnalyser()
{
    // The thread has to end while the members it uses still exist.
    stopAnalysing();
}

template <typename FloatType>
void FftAnalyser<FloatType>::stopAnalysing()
{
    // The exit flag goes up before the signal, so a loop woken from dataReady sees it and leaves.
    signalThreadShouldExit();
    dataReady.signal();
    stopThread (1000);
}

template <typename FloatType>
int FftAnalyser<FloatType>::silenceTimeoutFor (double rate, int blockSize) noexcept
{
    // A block of 8192 at 44100 Hz lasts about 186 ms and sets the timeout; 512 at 48000 Hz lasts
    // 11 ms and gets the floor of 100.
    return std::max (100, juce::roundToInt (blockSize * 1000.0 / rate));
}

template <typename FloatType>
void FftAnalyser<FloatType>::prepare (double newSampleRate, int blockSize)
{
    stopAnalysing();

    // The negated comparison also rejects NaN. On this path the thread stays stopped and the old
    // sizes remain.
    if (! (newSampleRate >= 1.0) || blockSize < 0)
    {
        jassertfalse;
        return;
    }

    const int newFftSize = fftSizeForSampleRate (newSampleRate);

    if (flags & analyseSpectrum)
    {
        if (frame.getNumSamples() != 2 * newFftSize)
        {
            frame.setSize (1, 2 * newFftSize);
            frame.clear();
        }

        fft.init (newFftSize);
        magnitudes.setSize (1, newFftSize);
        magnitudes.clear();

        // A display may be copying the spectra while they change shape.
        const juce::ScopedLock sl (spectrumLock);
        fftSize = newFftSize;
        averager.setSize (6, newFftSize);

        if ((flags & holdSpectrumPeaks) && peakSpectrum.getNumSamples() != newFftSize)
        {
            peakSpectrum.setSize (1, newFftSize);
            peakSpectrum.clear();
        }

        // Symmetric Hann window scaled to a mean of 1, so a full-scale sine on
        // a bin reads fftSize / 2 whatever the window's coherent gain.
        window.allocate ((size_t) newFftSize, false);
        double sum = 0.0;
        for (int i = 0; i < newFftSize; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (newFftSize - 1));
            window[i] = (FloatType) w;
            sum += w;
        }
        // The symmetric window sums to (N - 1) / 2, so for 4096 points the factor is 4096 /
        // 2047.5, just over 2.
        juce::FloatVectorOperations::multiply (window.get(), (FloatType) (newFftSize / sum), newFftSize);
    }
    else
    {
        fftSize = newFftSize;
    }

    lastFrameTimeMs = nowMs();
    silenceTimeoutMs = silenceTimeoutFor (newSampleRate, blockSize);
    silence.setSize (1, blockSize);
    silence.clear();
    sampleRate = (float) newSampleRate;
    skipNextFrame = true;

    if (flags & analyseSpectrum)
    {
        const int fifoSize = (int) newSampleRate;
        fifoBuffer.setSize (1, fifoSize);
        fifoBuffer.clear();
        fifo.setTotalSize (fifoSize);
        // Drops the signal stopAnalysing may have left behind. The thread starts last, once
        // everything it reads is in place.
        dataReady.reset();
        startThread (juce::Thread::Priority::normal);
    }
}

template <typename FloatType>
bool FftAnalyser<FloatType>::writeToFifo (const juce::AudioBuffer<FloatType>& block,
                                          int startChannel, int numChannels) noexcept
{
    const int numSamples = block.getNumSamples();

    // An empty write would count as progress and let the silence fill loop forever.
    if (numSamples <= 0 || fifoBuffer.getNumSamples() < fifo.getTotalSize())
        return false;

    // Channels beyond the block are cut off: start 1 with count 4 on a stereo block leaves channel
    // 1 alone.
    const int endChannel = std::min (block.getNumChannels(), startChannel + numChannels);
    if (startChannel < 0 || startChannel >= endChannel)
        return false;

    // Held from the space check to finishedWrite, so the free space found cannot be taken by the
    // other writer.
    const juce::SpinLock::ScopedTryLockType writer (fifoWriteLock);
    if (! writer.isLocked() || fifo.getFreeSpace() < numSamples)
        return false;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (numSamples, start1, size1, start2, size2);

    auto* dest = fifoBuffer.getWritePointer (0);
    const auto copyPiece = [&] (int destStart, int size, int sourceStart)
    {
        if (size <= 0)
            return;

        // The first channel overwrites old ring contents and the rest add to it. The result is a
        // sum, not a mean: 0.5 in two channels gives 1.0.
        juce::FloatVectorOperations::copy (dest + destStart, block.getReadPointer (startChannel, sourceStart), size);

        for (int ch = startChannel + 1; ch < endChannel; ++ch)
            juce::FloatVectorOperations::add (dest + destStart, block.getReadPointer (ch, sourceStart), size);
    };

    copyPiece (start1, size1, 0);
    copyPiece (start2, size2, size1);
    // Publishes the samples only after both pieces are copied, so the reader never sees a
    // half-written block.
    fifo.finishedWrite (size1 + size2);
    dataReady.signal();
    return true;
}

template <typename FloatType>
void FftAnalyser<FloatType>::pushBlock (const juce::AudioBuffer<FloatType>& block, int startChannel, int numChannels)
{
    if (flags & analyseSpectrum)
        writeToFifo (block, startChannel, numChannels);
}

template <typename FloatType>
void FftAnalyser<FloatType>::pushBlockIfListened (const juce::AudioBuffer<FloatType>& block,
                                                  int startChannel, int numChannels)
{
    if (hasListeners())
        pushBlock (block, startChannel, numChannels);
}

template <typename FloatType>
typename FftAnalyser<FloatType>::Tap FftAnalyser<FloatType>::makeTap (const Ptr& analyser)
{
    return [&analyser] (const juce::AudioBuffer<FloatType>& block, int startChannel, int numChannels)
    {
        if (auto* a = analyser.get())
            a->pushBlockIfListened (block, startChannel, numChannels);
    };
}

template <typename FloatType>
void FftAnalyser<FloatType>::addListener (Listener* listener)
{
    {
        const juce::ScopedLock sl (listenerLock);
        listeners.addIfNotAlreadyThere (listener);
        numListeners.store (listeners.size(), std::memory_order_release);
    }
    // The count is stored before the wake-up, so the thread finds a listener when it looks again.
    notify();
}

template <typename FloatType>
void FftAnalyser<FloatType>::removeListener (Listener* listener)
{
    // The analyser sets flags under this same lock, so once this returns it no longer touches the
    // listener.
    const juce::ScopedLock sl (listenerLock);
    listeners.removeAllInstancesOf (listener);
    numListeners.store (listeners.size(), std::memory_order_release);
}

template <typename FloatType>
int FftAnalyser<FloatType>::copySpectra (FloatType* averaged, FloatType* peaks, int maxBins) const
{
    const juce::ScopedLock sl (spectrumLock);

    // Before the first prepare the averager has length 1 while fftSize is 4096, so nothing is
    // copied.
    if (averager.getLength() != fftSize)
        return 0;

    const int bins = std::min (maxBins, fftSize / 2 + 1);

    if (bins <= 0)
        return 0;

    if (averaged != nullptr)
        juce::FloatVectorOperations::copy (averaged, averager.getAverage(), bins);

    if (peaks != nullptr)
    {
        if (peakSpectrum.getNumSamples() == fftSize)
            juce::FloatVectorOperations::copy (peaks, peakSpectrum.getReadPointer (0), bins);
        else
            juce::FloatVectorOperations::clear (peaks, bins);
    }

    return bins;
}

template <typename FloatType>
void FftAnalyser<FloatType>::analyseNextFrame()
{
    int start1, size1, start2, size2;
    // run calls this with at least fftSize samples ready, so both pieces together fill a frame. In
    // a ring of 48000, a 4096 frame starting at 46080 splits into 1920 and 2176.
    fifo.prepareToRead (fftSize, start1, size1, start2, size2);

    frame.clear();
    auto* dest = frame.getWritePointer (0);
    const auto* source = fifoBuffer.getReadPointer (0);

    if (size1 > 0)
        juce::FloatVectorOperations::copy (dest, source + start1, size1);
    if (size2 > 0)
        juce::FloatVectorOperations::copy (dest + size1, source + start2, size2);

    // Consecutive frames overlap by half.
    fifo.finishedRead ((size1 + size2) / 2);

    // The skipped frame has still released its half of the FIFO, so the next one moves on.
    if (skipNextFrame)
    {
        skipNextFrame = false;
    }
    else
    {
        if (flags & analyseSpectrum)
        {
            juce::FloatVectorOperations::multiply (dest, window.get(), fftSize);
            fft.forwardMagnitudes (dest, magnitudes.getWritePointer (0));

            // Taken after the transform, so a display copying spectra waits only for the averaging
            // and peak update.
            const juce::ScopedLock sl (spectrumLock);
            averager.push (magnitudes);

            if (flags & holdSpectrumPeaks)
                juce::FloatVectorOperations::max (peakSpectrum.getWritePointer (0), peakSpectrum.getReadPointer (0),
                                                  averager.getAverage(), fftSize);
        }

        if (flags != 0)
        {
            // Flags rise after the spectra are updated and unlocked, so a display that sees 1 can
            // copy the new frame.
            const juce::ScopedLock sl (listenerLock);
            for (auto* l : listeners)
                l->newDataAvailable.store (1);
        }
    }

    // Silent frames restart the timeout too, so without audio the spectrum decays by about one
    // frame per timeout.
    lastFrameTimeMs = nowMs();
}

template <typename FloatType>
void FftAnalyser<FloatType>::run()
{
    while (! threadShouldExit())
    {
        // Nobody to analyse for: sleep until a listener comes or the thread
        // is stopped (stopThread notifies the thread's own event too).
        if (! hasListeners())
        {
            wait (-1);
            continue;
        }

        if (fifo.getNumReady() >= fftSize)
            analyseNextFrame();

        // Checked again after the analysis: if a whole frame is still queued, the loop takes it
        // without sleeping.
        if (fifo.getNumReady() < fftSize)
        {
            // Without audio, feed silence so the spectrum decays. When the
            // silence cannot be written (no room, or the audio thread is
            // writing) wait like any other idle pass instead of retrying at once.
            if (nowMs() - lastFrameTimeMs > silenceTimeoutMs && writeToFifo (silence, 0, 1))
                continue;

            // The time limit matters when no audio signals the event: the loop must still come
            // round to test the silence timeout.
            dataReady.wait (100);
        }
    }
}

// The member definitions live in this source, so this instantiation supplies what the header's
// extern template declaration promises.
template class FftAnalyser<float>;

} // namespace cmn
