/*
 * Checks the FFT wrappers against results worked out independently. The length-parameterised tests
 * transform seeded noise, compare the forward bins with a DFT summed directly in double, and run
 * the inverse to get the signal back with and without scaling. Two further tests cover repeated
 * init calls and the magnitude output. A transform is given its length through init before any
 * data goes through it.
 */
#include "processor/FftImpl.h"
#include "processor/OouraFFT.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{

std::vector<float> randomSignal (int n, int seed)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) n);
    for (auto& v : x)
        v = random.nextFloat() * 2.0f - 1.0f;
    return x;
}

// Sums bin k straight from the definition, with the negative exponent as the forward convention.
// The angle is computed left to right from a double, so dividing by n is not an integer division.
std::complex<double> naiveBin (const std::vector<float>& x, int k)
{
    const auto n = (int) x.size();
    std::complex<double> sum;
    for (int j = 0; j < n; ++j)
        sum += (double) x[(size_t) j] * std::polar (1.0, -juce::MathConstants<double>::twoPi * j * k / n);
    return sum;
}

} // namespace

class OouraFFTLengths : public ::testing::TestWithParam<int> {};

TEST_P (OouraFFTLengths, ForwardMatchesTheDefinitionOfTheDft)
{
    const int n = GetParam();
    const auto x = randomSignal (n, n);
    std::vector<float> re ((size_t) n), im ((size_t) n);

    cmn::OouraFFT fft;
    fft.init (n);
    fft.forward (x.data(), re.data(), im.data());

    // For real input the bins above n/2 are conjugate mirrors, so 0 to n/2 hold all the
    // information.
    for (int k = 0; k <= n / 2; ++k)
    {
        const auto expected = naiveBin (x, k);
        EXPECT_NEAR (re[(size_t) k], expected.real(), 1e-4 * n) << "bin " << k;
        EXPECT_NEAR (im[(size_t) k], expected.imag(), 1e-4 * n) << "bin " << k;
    }
}

TEST_P (OouraFFTLengths, InverseRestoresTheSignal)
{
    const int n = GetParam();
    const auto x = randomSignal (n, 7 * n);
    std::vector<float> re ((size_t) n), im ((size_t) n), scaled ((size_t) n), unscaled ((size_t) n);

    cmn::OouraFFT fft;
    fft.init (n);
    fft.forward (x.data(), re.data(), im.data());
    fft.inverse (re.data(), im.data(), scaled.data(), true);
    fft.inverse (re.data(), im.data(), unscaled.data(), false);

    for (int j = 0; j < n; ++j)
    {
        EXPECT_NEAR (scaled[(size_t) j], x[(size_t) j], 1e-5);
        // Without scaling the round trip gains n/2: at n = 8 a sample of 0.5 returns as 2.0. The
        // tolerance grows with n accordingly.
        EXPECT_NEAR (unscaled[(size_t) j], x[(size_t) j] * n / 2, 1e-5 * n);
    }
}

INSTANTIATE_TEST_SUITE_P (PowersOfTwo, OouraFFTLengths, ::testing::Values (2, 4, 8, 64, 1024, 4096));

TEST (OouraFFT, ReinitWithTheSameLengthKeepsTheTables)
{
    cmn::OouraFFT fft;
    EXPECT_EQ (fft.getSize(), 0);

    fft.init (256);
    const auto* tables = fft.getTableData();
    fft.init (256);
    EXPECT_EQ (fft.getTableData(), tables);
    EXPECT_EQ (fft.getSize(), 256);

    fft.init (512);
    EXPECT_EQ (fft.getSize(), 512);
}

TEST (FftImpl, MagnitudesOfASineOnABin)
{
    constexpr int n = 512, bin = 37;
    constexpr float amplitude = 0.25f;
    std::vector<float> x ((size_t) n), mags ((size_t) n / 2 + 1);
    for (int j = 0; j < n; ++j)
        x[(size_t) j] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * bin * j / n + 0.3);

    cmn::FftImpl fft;
    fft.init (n);
    EXPECT_EQ (fft.getNumBins(), n / 2 + 1);
    fft.forwardMagnitudes (x.data(), mags.data());

    // Magnitudes are not normalised: 0.25 * 512 / 2 = 64 in bin 37, whatever the phase. The sine
    // fits 37 whole periods, so nothing leaks into the other bins.
    for (int k = 0; k <= n / 2; ++k)
        EXPECT_NEAR (mags[(size_t) k], k == bin ? amplitude * n / 2 : 0.0f, 1e-3) << "bin " << k;
}
