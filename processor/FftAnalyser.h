#pragma once

#include "processor/FftImpl.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <type_traits>

namespace cmn
{

/**
    Background spectrum analysis of one audio tap.

    The audio thread copies the mono sum of a block into a one-second FIFO
    (pushBlock); the "analyzer" thread takes frames of getFftSize() samples with
    half overlap, windows them (Hann), transforms them and keeps a moving
    average of the last five magnitude spectra and a peak hold of that average.
    When no audio arrives for getSilenceTimeoutMs() the thread feeds silence
    itself, so the spectrum decays instead of freezing. It works only for its
    listeners: without one the thread sleeps until one registers.

    Life cycle: prepare() stops the thread, sizes everything and starts the
    thread; stopThread (1000) ends it (releaseResources). prepare() and
    pushBlock() must not overlap. Displays register a Listener, watch its flag
    and copy the spectra with copySpectra().
*/
template <typename FloatType>
class FftAnalyser : public juce::Thread,
                    public juce::ReferenceCountedObject
{
public:
    static_assert (std::is_same_v<FloatType, float>, "the FFT engine works on float samples");

    using Ptr = juce::ReferenceCountedObjectPtr<FftAnalyser>;

    /** The form of the processor's tap callbacks: block, start channel, channel count. */
    using Tap = std::function<void (const juce::AudioBuffer<FloatType>&, int, int)>;

    enum Flags
    {
        analyseSpectrum   = 4,
        holdSpectrumPeaks = 8,
        measureRmsLevel   = 16,
        measurePeakLevel  = 32
    };

    /** A display's registration. After every analysed frame the analyser sets
        newDataAvailable to 1; the display resets it to 0 when it has looked. */
    struct Listener
    {
        std::atomic<int> newDataAvailable { 0 };
    };

    /** Running mean of the last rows-1 vectors pushed, divided by the vector
        length; row 0 of the history holds it. */
    class MovingAverage
    {
    public:
        /** 6 rows of length 1, cleared. */
        MovingAverage();

        /** Reallocates only when the shape changes, then clears everything. */
        void setSize (int rows, int length);

        /** Replaces the oldest vector with channel 0 of source (length values). */
        void push (const juce::AudioBuffer<FloatType>& source);

        /** The current average, getLength() values. */
        const FloatType* getAverage() const noexcept { return history.getReadPointer (0); }

        int getNumRows() const noexcept  { return history.getNumChannels(); }
        int getLength() const noexcept   { return history.getNumSamples(); }

    private:
        juce::AudioBuffer<FloatType> history;
        int writeIndex = 1;
    };

    /** Spectrum and peak-hold analysis; the thread is not started. */
    FftAnalyser();
    ~FftAnalyser() override;

    /** Sizes the analysis for a sample rate (Hz) and the host's block size
        (samples), then (re)starts the thread. Held peaks survive when the FFT
        length stays the same. */
    void prepare (double sampleRate, int blockSize);

    /** Audio thread: appends the sum of channels [startChannel, startChannel +
        numChannels) to the FIFO. A block that does not fit whole is dropped; so
        is one that meets the analyser writing its own silence. Never blocks or
        allocates. */
    void pushBlock (const juce::AudioBuffer<FloatType>& block, int startChannel, int numChannels);

    /** Audio thread: pushBlock() only while a listener is registered. */
    void pushBlockIfListened (const juce::AudioBuffer<FloatType>& block, int startChannel, int numChannels);

    /** A tap callback that feeds whatever analyser the given pointer holds at
        the time of the call. The pointer must outlive the callback. */
    static Tap makeTap (const Ptr& analyser);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Lock-free: whether a listener is registered. */
    bool hasListeners() const noexcept { return numListeners.load (std::memory_order_acquire) > 0; }

    /** Copies bins 0 .. getNumBins()-1 of the averaged and of the peak-hold
        spectrum (either destination may be null), taken under the spectrum lock.
        Returns the number of bins written, at most maxBins; 0 before prepare. */
    int copySpectra (FloatType* averaged, FloatType* peaks, int maxBins) const;

    int getFftSize() const noexcept          { return fftSize; }
    int getNumBins() const noexcept          { return fftSize / 2 + 1; }
    int getSilenceTimeoutMs() const noexcept { return silenceTimeoutMs; }
    float getSampleRate() const noexcept     { return sampleRate; }

    /** The analyser loop; see the class description. */
    void run() override;

    /** FFT length for a sample rate: 16384 above 48 kHz, else 4096. */
    static int fftSizeForSampleRate (double sampleRate) noexcept { return sampleRate > 48000.0 ? 16384 : 4096; }

    /** max(100, block length in ms). */
    static int silenceTimeoutFor (double sampleRate, int blockSize) noexcept;

private:
    /** Writes the block's channel sum into the FIFO if it fits whole and no other
        writer is active; signals the thread. Returns whether it was written. */
    bool writeToFifo (const juce::AudioBuffer<FloatType>& block, int startChannel, int numChannels) noexcept;

    /** Takes the next frame and, unless it is the discarded first one, analyses it. */
    void analyseNextFrame();

    /** stopThread that also wakes the loop from its wait at once. */
    void stopAnalysing();

    static std::int64_t nowMs() noexcept { return juce::Time::currentTimeMillis(); }

    bool skipNextFrame = true;
    int flags = analyseSpectrum | holdSpectrumPeaks;
    juce::WaitableEvent dataReady;
    juce::CriticalSection spectrumLock;
    float sampleRate = 0.0f;
    FftImpl fft;
    juce::AudioBuffer<FloatType> magnitudes;
    juce::AbstractFifo fifo { 9600 };
    juce::AudioBuffer<FloatType> fifoBuffer;
    juce::AudioBuffer<FloatType> frame;
    int fftSize = 4096;
    MovingAverage averager;
    juce::AudioBuffer<FloatType> peakSpectrum;
    juce::HeapBlock<FloatType> window;
    std::int64_t lastFrameTimeMs = 0;
    int silenceTimeoutMs = 100;
    juce::AudioBuffer<FloatType> silence;
    juce::Array<Listener*> listeners;
    juce::CriticalSection listenerLock;

    // The FIFO allows one writer at a time, and both the audio thread and the
    // analyser's silence fill write to it; each only tries this lock, so neither
    // ever waits for the other.
    juce::SpinLock fifoWriteLock;

    // Mirrors listeners.size() so the audio thread can check it without a lock.
    std::atomic<int> numListeners { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FftAnalyser)
};

extern template class FftAnalyser<float>;

} // namespace cmn
