/*
 * Turns real samples into bin magnitudes through the replaceable engine, after init() has sized
 * both the engine and the scratch spectrum.
 */
#include "processor/FftImpl.h"

#include "processor/OouraFFT.h"

#include <cmath>

namespace cmn
{

FftImpl::FftImpl() : calc (std::make_unique<OouraFFT>()) {}

FftImpl::~FftImpl() = default;

void FftImpl::init (int n)
{
    size = n;
    calc->init (n);
    numBins = n / 2 + 1;
    // Roomier than the bins need: n = 8 gives 5 bins but 8 slots.
    re.resize ((size_t) n);
    im.resize ((size_t) n);
}

void FftImpl::forwardMagnitudes (const float* input, float* output)
{
    calc->forward (input, re.data(), im.data());

    for (int k = 0; k < numBins; ++k)
        output[k] = std::sqrt (re[(size_t) k] * re[(size_t) k] + im[(size_t) k] * im[(size_t) k]);
}

} // namespace cmn
