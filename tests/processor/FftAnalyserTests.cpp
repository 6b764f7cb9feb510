/*
 * Feeds known signals to an FFT analyser and checks the spectra, sizes and thread behaviour that
 * come out. Analysis runs on the analyser's own thread, so the tests push samples or just wait,
 * then poll copies of its averaged and peak spectra, or a listener's flag, until a deadline. A
 * test that needs frames registers a listener, since without one the thread sleeps, and calls
 * prepare before it pushes, since prepare sets the FFT length and starts the thread. Expected
 * levels are compared mainly on the peak spectrum, which holds its value when the analyser goes on
 * with silence after the pushed block.
 */
#include "TestHelpers.h"
#include "processor/FftAnalyser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <functional>
#include <ostream>
#include <vector>

namespace
{

using Analyser = cmn::FftAnalyser<float>;

// Polls on the calling thread, so a condition may do work of its own at each look, as the tap test
// does by pushing a block. The condition comes before the deadline check: one already true returns
// at once, whatever the timeout.
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) testhelpers::scaledMs (timeoutMs);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

/** Waits until the analyser has flagged a frame analysed after this call. */
bool waitForNewFrames (Analyser::Listener& listener, int frames)
{
    for (int i = 0; i < frames; ++i)
    {
        // Cleared before each wait, so a flag left standing by an earlier frame is not counted as
        // a new one.
        listener.newDataAvailable = 0;
        if (! waitFor ([&] { return listener.newDataAvailable.load() == 1; }))
            return false;
    }
    return true;
}

// With cyclesPerSample = bin / fftSize the sine makes a whole number of cycles in each FFT frame
// and so sits exactly on that bin. Every channel starts at phase zero, so channels filled alike
// add up without cancelling.
void fillSine (juce::AudioBuffer<float>& buffer, int channel, double cyclesPerSample, float amplitude)
{
    auto* d = buffer.getWritePointer (channel);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        d[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * cyclesPerSample * i);
}

struct Spectra
{
    std::vector<float> averaged, peaks;
};

/** Voluntary context switches, summed over this process's "analyzer" threads:
    how often they went to sleep, and so how often they woke. */
long analyserSleeps()
{
    // The kernel counts from each thread's start, so only the difference between two readings
    // means anything, and the same threads must be alive at both. Without a /proc folder the total
    // stays 0.
    long total = 0;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        if (task.getChildFile ("comm").loadFileAsString().trim() != "analyzer")
            continue;
        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
            if (line.startsWith ("voluntary_ctxt_switches:"))
                total += line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    }
    return total;
}

// Sizes both vectors from the current bin count, so it must be called afresh after a prepare that
// changes the FFT length. Two calls may see different frames, as the thread can finish one in
// between.
Spectra read (const Analyser& analyser)
{
    Spectra s { std::vector<float> ((size_t) analyser.getNumBins()), std::vector<float> ((size_t) analyser.getNumBins()) };
    analyser.copySpectra (s.averaged.data(), s.peaks.data(), analyser.getNumBins());
    return s;
}

/** Enough samples for the discarded first frame, one frame that may mix in
    silence fed before the block, and five whole frames. */
int steadyStateLength (int fftSize) { return fftSize + 6 * fftSize / 2; }

} // namespace

//==============================================================================
struct SizingCase { double rate; int block; int fftSize; int timeoutMs; };

// GoogleTest finds this by argument type and uses it to show the parameter; otherwise a failure
// would print the struct's raw bytes.
void PrintTo (const SizingCase& c, std::ostream* os) { *os << c.rate << " Hz, block " << c.block; }

class FftAnalyserSizing : public ::testing::TestWithParam<SizingCase> {};

TEST_P (FftAnalyserSizing, FftLengthAndSilenceTimeoutFollowThePreparedFormat)
{
    const auto c = GetParam();
    Analyser::Ptr analyser (new Analyser());
    analyser->prepare (c.rate, c.block);

    EXPECT_EQ (analyser->getFftSize(), c.fftSize);
    // Bins run from zero frequency to half the sample rate, both included: 4096 samples give 2049
    // bins.
    EXPECT_EQ (analyser->getNumBins(), c.fftSize / 2 + 1);
    EXPECT_EQ (analyser->getSilenceTimeoutMs(), c.timeoutMs);
    EXPECT_FLOAT_EQ (analyser->getSampleRate(), (float) c.rate);
    analyser->stopThread (1000);
}

// The timeout is the length of a block, but at least 100 ms: 512 samples at 44100 Hz last about 12
// ms and give 100, 8192 last 185.8 ms and give 186, 19200 at 96000 Hz give exactly 200. The FFT
// length changes with the rate and not with the block.
INSTANTIATE_TEST_SUITE_P (Formats, FftAnalyserSizing, ::testing::Values (
    SizingCase { 44100.0, 512, 4096, 100 },
    SizingCase { 44100.0, 8192, 4096, 186 },
    SizingCase { 48000.0, 256, 4096, 100 },
    SizingCase { 88200.0, 512, 16384, 100 },
    SizingCase { 96000.0, 19200, 16384, 200 }));

//==============================================================================
TEST (FftAnalyserMovingAverage, AveragesTheLastFiveVectorsDividedByTheirLength)
{
    Analyser::MovingAverage average;
    EXPECT_EQ (average.getNumRows(), 6);
    EXPECT_EQ (average.getLength(), 1);

    average.setSize (6, 2);
    juce::AudioBuffer<float> v (1, 2);

    // Pushes 1, 2, ... 7 into both elements; missing vectors count as zeros.
    const float expected[] = { 1.0f, 3.0f, 6.0f, 10.0f, 15.0f, 20.0f, 25.0f };
    // The divisor is 5 from the first push on: 1 / 5 / 2 = 0.1. At the sixth push the 1 drops out,
    // leaving 2 + 3 + 4 + 5 + 6 = 20, so the average is 2.
    for (int i = 0; i < 7; ++i)
    {
        v.setSample (0, 0, (float) (i + 1));
        // The opposite sign shows that the two elements are summed apart.
        v.setSample (0, 1, (float) -(i + 1));
        average.push (v);
        EXPECT_NEAR (average.getAverage()[0], expected[i] / 5.0f / 2.0f, 1e-5) << "after " << i + 1;
        EXPECT_NEAR (average.getAverage()[1], -expected[i] / 5.0f / 2.0f, 1e-5) << "after " << i + 1;
    }

    // Setting the same size again still clears the history: the 10 pushed next must give 1.0, with
    // nothing left of the earlier vectors.
    average.setSize (6, 2);
    EXPECT_EQ (average.getAverage()[0], 0.0f);
    v.setSample (0, 0, 10.0f);
    average.push (v);
    EXPECT_NEAR (average.getAverage()[0], 10.0f / 5.0f / 2.0f, 1e-5);
}

//==============================================================================
struct SineCase { double rate; int channels; int startChannel; };

void PrintTo (const SineCase& c, std::ostream* os)
{
    *os << c.rate << " Hz, channels " << c.startChannel << " to " << c.startChannel + c.channels - 1;
}

class FftAnalyserSine : public ::testing::TestWithParam<SineCase> {};

TEST_P (FftAnalyserSine, PeaksInTheSinesBinAtHalfItsAmplitudePerSummedChannel)
{
    const auto c = GetParam();
    constexpr int bin = 100, strayBin = 300;
    constexpr float amplitude = 0.5f;

    Analyser::Ptr analyser (new Analyser());
    Analyser::Listener listener;
    analyser->addListener (&listener);
    analyser->prepare (c.rate, 512);
    const int n = analyser->getFftSize();

    // Four FFT lengths in one push: 16384 samples at 44100 Hz, 65536 at 96000 Hz. Both stay below
    // the one second that the FIFO takes; a block too large for it would be dropped whole.
    juce::AudioBuffer<float> block (c.startChannel + c.channels, steadyStateLength (n));
    // Channels before the start channel carry a tone in another bin, far enough away to show up
    // separately if they were summed by mistake.
    for (int ch = 0; ch < block.getNumChannels(); ++ch)
        fillSine (block, ch, ch < c.startChannel ? (double) strayBin / n : (double) bin / n, amplitude);

    analyser->pushBlock (block, c.startChannel, c.channels);

    // A real sine splits its amplitude between a positive and a negative frequency, and only the
    // positive half is shown: 0.5 gives 0.25 for one channel and 0.5 for two in phase.
    const float expected = amplitude / 2.0f * (float) c.channels;
    // Frames arrive one by one, and the early ones may contain silence, so this waits for the
    // level to be reached. The peak is held, so the later read cannot find it lower.
    ASSERT_TRUE (waitFor ([&] { return read (*analyser).peaks[bin] >= 0.99f * expected; }));

    const auto s = read (*analyser);
    EXPECT_NEAR (s.peaks[bin], expected, 0.01f * expected);
    EXPECT_EQ (std::max_element (s.peaks.begin(), s.peaks.end()) - s.peaks.begin(), bin);
    EXPECT_LT (s.peaks[strayBin], 0.01f * expected);   // channels before the start channel are ignored
    analyser->stopThread (1000);
}

INSTANTIATE_TEST_SUITE_P (Formats, FftAnalyserSine, ::testing::Values (
    SineCase { 44100.0, 1, 0 },
    SineCase { 48000.0, 2, 0 },     // channels are summed, not averaged
    SineCase { 44100.0, 2, 1 },
    SineCase { 96000.0, 1, 0 }));

TEST (FftAnalyser, ConstantInputReachesBinZeroAtOneThroughTheNormalisedWindow)
{
    Analyser::Ptr analyser (new Analyser());
    Analyser::Listener listener;
    analyser->addListener (&listener);
    analyser->prepare (44100.0, 512);

    juce::AudioBuffer<float> block (1, steadyStateLength (analyser->getFftSize()));
    juce::FloatVectorOperations::fill (block.getWritePointer (0), 1.0f, block.getNumSamples());
    analyser->pushBlock (block, 0, 1);

    // Zero frequency has no mirrored half, so a constant 1 reads 1 here, where a sine of amplitude
    // 1 would read 0.5.
    ASSERT_TRUE (waitFor ([&] { return read (*analyser).peaks[0] >= 0.999f; }));
    EXPECT_NEAR (read (*analyser).peaks[0], 1.0f, 1e-3f);
    analyser->stopThread (1000);
}

TEST (FftAnalyser, SpectrumDecaysInSilenceWhileThePeakIsHeldAcrossPrepares)
{
    constexpr int bin = 64;
    Analyser::Ptr analyser (new Analyser());
    Analyser::Listener listener;
    analyser->addListener (&listener);
    analyser->prepare (44100.0, 512);
    const int n = analyser->getFftSize();

    juce::AudioBuffer<float> block (1, steadyStateLength (n));
    fillSine (block, 0, (double) bin / n, 1.0f);
    analyser->pushBlock (block, 0, 1);
    ASSERT_TRUE (waitFor ([&] { return read (*analyser).peaks[bin] >= 0.49f; }));

    // Nothing more is pushed: the analyser feeds silence and the average falls.
    ASSERT_TRUE (waitFor ([&] { return read (*analyser).averaged[bin] < 1e-4f; }, 5000));
    EXPECT_NEAR (read (*analyser).peaks[bin], 0.5f, 0.005f);

    // 44100 and 48000 Hz both use 4096 samples, so each held peak still belongs to the same bin.
    // Silent frames analysed since the call leave the average at exactly 0.
    analyser->prepare (48000.0, 512);   // same FFT length: peaks kept, average cleared
    auto s = read (*analyser);
    EXPECT_NEAR (s.peaks[bin], 0.5f, 0.005f);
    EXPECT_EQ (s.averaged[bin], 0.0f);

    // 96000 Hz uses 16384 samples, where bin 64 stands for another frequency, so the old peaks
    // would mean nothing.
    analyser->prepare (96000.0, 512);   // new FFT length: peaks start again
    s = read (*analyser);
    EXPECT_EQ (*std::max_element (s.peaks.begin(), s.peaks.end()), 0.0f);
    analyser->stopThread (1000);
}

//==============================================================================
TEST (FftAnalyserThread, SleepsWithoutAListenerRunsOnItsOwnSilenceForOneAndStopsWithinASecond)
{
    Analyser::Ptr analyser (new Analyser());
    EXPECT_FALSE (analyser->isThreadRunning());
    EXPECT_EQ (analyser->getThreadName(), "analyzer");
    // Before the first prepare there is nothing to copy: the count is 0 and the null destinations
    // are not written to.
    EXPECT_EQ (analyser->copySpectra (nullptr, nullptr, 10), 0);

    analyser->prepare (44100.0, 512);
    EXPECT_TRUE (analyser->isThreadRunning());

    // Without a listener the thread sleeps, well past the silence timeout.
    juce::Thread::sleep (100);
    // The first 100 ms let the thread settle. Waking at every 100 ms timeout would add about five
    // sleeps in the next 500 ms; one is allowed.
    const auto sleepsBefore = analyserSleeps();
    juce::Thread::sleep (500);
    EXPECT_LE (analyserSleeps() - sleepsBefore, 1) << "the thread woke with nobody to analyse for";

    // No audio is pushed, yet frames come for a listener: the thread fills in silence.
    Analyser::Listener listener;
    analyser->addListener (&listener);
    EXPECT_TRUE (waitForNewFrames (listener, 2));

    analyser->removeListener (&listener);
    EXPECT_FALSE (analyser->hasListeners());
    juce::Thread::sleep (300);   // asleep again: stopping must still wake it

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // JUCE returns true only when the thread ended by itself within the time given, not when it
    // had to be killed.
    EXPECT_TRUE (analyser->stopThread (1000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    EXPECT_FALSE (analyser->isThreadRunning());

    // Prepare restarts it.
    analyser->prepare (44100.0, 512);
    EXPECT_TRUE (analyser->isThreadRunning());
}

TEST (FftAnalyserThread, TapsPushOnlyWhileAListenerIsRegistered)
{
    constexpr int bin = 80;
    Analyser::Ptr analyser (new Analyser());
    const auto tap = Analyser::makeTap (analyser);
    analyser->prepare (44100.0, 512);
    const int n = analyser->getFftSize();

    juce::AudioBuffer<float> sine (2, 512);
    fillSine (sine, 0, (double) bin / n, 1.0f);
    fillSine (sine, 1, (double) bin / n, 1.0f);

    // 40 blocks are 20480 samples, five FFT lengths and still less than the FIFO holds, so if the
    // tap let them through they would neither be dropped nor be too few to show.
    for (int i = 0; i < 40; ++i)
        tap (sine, 0, 2);

    // Had any of that been pushed, the peak hold would still show it.
    Analyser::Listener listener;
    analyser->addListener (&listener);
    ASSERT_TRUE (waitForNewFrames (listener, 2));
    EXPECT_EQ (read (*analyser).peaks[bin], 0.0f);

    // Each poll pushes another block, so the sine keeps coming until frames are full of it. The
    // limit of 0.1 is far below the 1.0 that two summed channels reach, so gaps between blocks do
    // not matter.
    ASSERT_TRUE (waitFor ([&] { tap (sine, 0, 2); return read (*analyser).peaks[bin] > 0.1f; }));

    // A tap on an empty pointer does nothing.
    Analyser::Ptr none;
    Analyser::makeTap (none) (sine, 0, 2);
    analyser->stopThread (1000);
}

TEST (FftAnalyserThread, ABlockLargerThanTheFreeSpaceIsDroppedWhole)
{
    constexpr int bin = 50;
    Analyser::Ptr analyser (new Analyser());
    Analyser::Listener listener;
    analyser->addListener (&listener);
    analyser->prepare (44100.0, 512);

    // The FIFO holds one second less one sample, so a one-second block never fits.
    juce::AudioBuffer<float> block (1, 44100);
    fillSine (block, 0, (double) bin / analyser->getFftSize(), 1.0f);
    analyser->pushBlock (block, 0, 1);

    // The frames that come are made of the thread's own silence. Exactly 0 in the sine's bin shows
    // that not even the part of the block that would have fitted was taken.
    ASSERT_TRUE (waitForNewFrames (listener, 2));
    EXPECT_EQ (read (*analyser).peaks[bin], 0.0f);
    analyser->stopThread (1000);
}

//==============================================================================
struct NoRoomCase { double rate; int block; };

void PrintTo (const NoRoomCase& c, std::ostream* os) { *os << c.rate << " Hz, block " << c.block; }

class FftAnalyserNoRoomForSilence : public ::testing::TestWithParam<NoRoomCase> {};

TEST_P (FftAnalyserNoRoomForSilence, ThreadWaitsInsteadOfSpinning)
{
    // Either the silence block is larger than the FIFO, or the FIFO is shorter
    // than a frame: the silence fill can never complete a frame.
    const auto c = GetParam();
    Analyser::Ptr analyser (new Analyser());
    Analyser::Listener listener;   // without one the thread would sleep anyway
    analyser->addListener (&listener);
    analyser->prepare (c.rate, c.block);
    // The timeout grows with the block, so the wait does too: 1000 + 150 ms for the first case,
    // 128 + 150 ms for the second.
    juce::Thread::sleep (c.block * 1000 / (int) c.rate + 150);   // past the silence timeout

    // std::clock counts processor time for all the process's threads. This one sleeps meanwhile,
    // so a spinning analyser would show as close to 400 ms, well over the limit of 100.
    const auto cpuBefore = std::clock();
    juce::Thread::sleep (400);
    const double cpuMs = 1000.0 * (double) (std::clock() - cpuBefore) / CLOCKS_PER_SEC;

    EXPECT_LT (cpuMs, 100.0);
    EXPECT_TRUE (analyser->isThreadRunning());
    EXPECT_TRUE (analyser->stopThread (1000));
}

// At 44100 Hz the block is one sample more than the FIFO holds; at 2000 Hz the FIFO holds 1999
// samples, less than one frame.
INSTANTIATE_TEST_SUITE_P (Formats, FftAnalyserNoRoomForSilence, ::testing::Values (
    NoRoomCase { 44100.0, 44100 },
    NoRoomCase { 2000.0, 256 }));
