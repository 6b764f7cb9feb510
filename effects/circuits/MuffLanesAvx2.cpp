// The Muff lane kernel for processors with AVX2 and FMA. Only this file is built for them
// (-mavx2 -mfma, with -ffp-contract=off so that only the fused steps written as such fuse);
// MuffLanes chooses it at start-up when the processor has both.

#include "effects/circuits/MuffLanes.h"

#if defined(__AVX2__) && defined(__FMA__)

#include <immintrin.h>

namespace
{
typedef float V __attribute__ ((vector_size (32)));
typedef int I __attribute__ ((vector_size (32)));

#define MUFF_AVX2_INLINE inline __attribute__ ((always_inline))

MUFF_AVX2_INLINE V madd (V a, V b, V c) noexcept { return _mm256_fmadd_ps (a, b, c); }
MUFF_AVX2_INLINE I below (V a, V b) noexcept { return a < b; }
MUFF_AVX2_INLINE I atLeast (V a, V b) noexcept { return a >= b; }
MUFF_AVX2_INLINE bool anyLane (I mask) noexcept { return _mm256_movemask_ps ((__m256) mask) != 0; }

#undef MUFF_AVX2_INLINE
} // namespace

#include "effects/circuits/MuffLanesKernel.h"

namespace pdb::muffkernels
{
extern const bool avx2Built = true;

void runAvx2 (MuffLanes& lanes, float* const* io, int numSamples, const MuffLanes::Ramps* ramps) noexcept
{
    runAny (lanes, io, numSamples, ramps);
}

void expAvx2 (const float* x, float* y, int count) noexcept
{
    exponentials (x, y, count);
}
} // namespace pdb::muffkernels

#else

namespace pdb::muffkernels
{
extern const bool avx2Built = false;
void runAvx2 (MuffLanes&, float* const*, int, const MuffLanes::Ramps*) noexcept {}
void expAvx2 (const float*, float*, int) noexcept {}
} // namespace pdb::muffkernels

#endif
