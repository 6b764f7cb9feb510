#pragma once

#include <memory>
#include <vector>

namespace cmn
{

/**
    A real-input FFT of a fixed power-of-two length that keeps the spectrum of
    its last forward transform. The arithmetic is done by an exchangeable
    engine (FFTCalc); the default engine is OouraFFT.

    init() is the only call that allocates; forwardMagnitudes() may run on any
    thread that owns the object, without locks or allocation.
*/
class FftImpl
{
public:
    /** The transform engine: unnormalised real DFT of length n and its inverse. */
    class FFTCalc
    {
    public:
        virtual ~FFTCalc() = default;

        /** Prepares the tables for length n (a power of two, at least 2). */
        virtual void init (int n) = 0;

        /** X[k] = sum over j of x[j]·e^(-2πi·jk/n) for k = 0 .. n/2; re and im
            must hold at least n/2 + 1 values. */
        virtual void forward (const float* input, float* re, float* im) = 0;

        /** The inverse of forward(): reads bins 0 .. n/2 and writes n samples.
            Unscaled the result is n/2 times the original signal; with scale set
            it is the original signal. */
        virtual void inverse (const float* re, const float* im, float* output, bool scale) = 0;
    };

    /** Creates an FFT with the default engine; call init() before use. */
    FftImpl();
    virtual ~FftImpl();

    /** Sizes the transform to n samples (a power of two, at least 2). */
    void init (int n);

    /** Writes |X[k]| for k = 0 .. getNumBins()-1 of getSize() input samples. */
    void forwardMagnitudes (const float* input, float* output);

    int getSize() const noexcept     { return size; }
    int getNumBins() const noexcept  { return numBins; }

private:
    std::unique_ptr<FFTCalc> calc;
    int size = 0;
    int numBins = 0;
    std::vector<float> re, im;
};

} // namespace cmn
