#include "effects/circuits/MuffLanes.h"

#include <atomic>

namespace pdb
{

namespace muffkernels
{
    // In MuffLanesPlain.cpp and MuffLanesAvx2.cpp, each built for its instruction set.
    extern const bool avx2Built;
    void runPlain (MuffLanes&, float* const*, int, const MuffLanes::Ramps*) noexcept;
    void runAvx2 (MuffLanes&, float* const*, int, const MuffLanes::Ramps*) noexcept;
    void expPlain (const float*, float*, int) noexcept;
    void expAvx2 (const float*, float*, int) noexcept;
} // namespace muffkernels

namespace
{
bool processorHasAvx2() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    // The choice may be made during static initialisation, before the compiler's own
    // processor detection has surely run.
    __builtin_cpu_init();
    return muffkernels::avx2Built && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

std::atomic<MuffLanes::Kernel>& kernelInUse() noexcept
{
    static std::atomic<MuffLanes::Kernel> kernel { processorHasAvx2() ? MuffLanes::Kernel::avx2 : MuffLanes::Kernel::plain };
    return kernel;
}

// Chosen before the audio thread ever runs a pass.
[[maybe_unused]] const auto chosenAtStartUp = kernelInUse().load();
} // namespace

void MuffLanes::run (float* const* io, int numSamples, const Ramps* ramps) noexcept
{
    if (kernelInUse().load (std::memory_order_relaxed) == Kernel::avx2)
        muffkernels::runAvx2 (*this, io, numSamples, ramps);
    else
        muffkernels::runPlain (*this, io, numSamples, ramps);
}

void MuffLanes::exp (const float* x, float* y, int count) noexcept
{
    if (getKernel() == Kernel::avx2)
        muffkernels::expAvx2 (x, y, count);
    else
        muffkernels::expPlain (x, y, count);
}

MuffLanes::Kernel MuffLanes::getKernel() noexcept
{
    return kernelInUse().load();
}

bool MuffLanes::useKernel (Kernel kernel) noexcept
{
    if (kernel == Kernel::avx2 && ! processorHasAvx2())
        return false;

    kernelInUse().store (kernel);
    return true;
}

} // namespace pdb
