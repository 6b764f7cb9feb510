#pragma once

#include "processor/FftImpl.h"

#include <vector>

namespace cmn
{

/**
    Real FFT engine in double precision. A length-n real transform runs as a
    complex radix-2 transform of n/2 points over the interleaved even and odd
    samples, followed by the split that separates their spectra. Tables and the
    work buffer are made by init(); forward() and inverse() never allocate.
*/
class OouraFFT : public FftImpl::FFTCalc
{
public:
    OouraFFT() = default;

    /** Makes the tables for length n (a power of two, at least 2); keeps them
        when n is the current length. */
    void init (int n) override;

    void forward (const float* input, float* re, float* im) override;
    void inverse (const float* re, const float* im, float* output, bool scale) override;

    /** The length the tables were made for, 0 before the first init(). */
    int getSize() const noexcept { return size; }

    /** Address of the twiddle table, so callers can see whether init() rebuilt it. */
    const double* getTableData() const noexcept { return w.data(); }

private:
    /** In-place complex FFT of n/2 interleaved points in a; sign -1 forward, +1 inverse. */
    void complexTransform (bool inverseDirection) noexcept;

    int size = 0;
    std::vector<int> ip;      // bit-reversed order of the n/2 complex points
    std::vector<double> w;    // cos and sin of 2πk/n for k = 0 .. n/2-1, interleaved
    std::vector<double> a;    // work buffer of n doubles (n/2 complex points)
};

} // namespace cmn
