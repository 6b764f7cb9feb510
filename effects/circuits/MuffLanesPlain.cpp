// The Muff lane kernel for any processor: generic vectors, which the compiler maps onto
// whatever the baseline instruction set offers.

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
typedef float V __attribute__ ((vector_size (32)));
typedef int I __attribute__ ((vector_size (32)));

#define MUFF_PLAIN_INLINE inline __attribute__ ((always_inline))

// The product is written as a separate multiply and add, so a processor without fused instructions
// can run it; results may differ from the AVX2 kernel's in the last bits.
MUFF_PLAIN_INLINE V madd (V a, V b, V c) noexcept { return a * b + c; }

#if defined(__SSE2__)
// Lanes 0 to 3 and 4 to 7 of a V; both types are 32 bytes, so split and join copy them bit for
// bit.
struct Halves
{
    __m128 low, high;
};

MUFF_PLAIN_INLINE Halves split (V v) noexcept
{
    Halves h;
    __builtin_memcpy (&h, &v, sizeof v);
    return h;
}

MUFF_PLAIN_INLINE I join (__m128 low, __m128 high) noexcept
{
    const Halves h { low, high };
    I v;
    __builtin_memcpy (&v, &h, sizeof v);
    return v;
}

MUFF_PLAIN_INLINE I below (V a, V b) noexcept
{
    const auto x = split (a), y = split (b);
    return join (_mm_cmplt_ps (x.low, y.low), _mm_cmplt_ps (x.high, y.high));
}

// A NaN step compares false here, so solve drops that lane from its live mask.
MUFF_PLAIN_INLINE I atLeast (V a, V b) noexcept
{
    const auto x = split (a), y = split (b);
    return join (_mm_cmpge_ps (x.low, y.low), _mm_cmpge_ps (x.high, y.high));
}

// Only sign bits count: with just lane 6 live, the OR sets bit 2 and movemask gives 4, so the
// result is true.
MUFF_PLAIN_INLINE bool anyLane (I mask) noexcept
{
    const auto h = split ((V) mask);
    return _mm_movemask_ps (_mm_or_ps (h.low, h.high)) != 0;
}
#else
MUFF_PLAIN_INLINE I below (V a, V b) noexcept { return a < b; }
MUFF_PLAIN_INLINE I atLeast (V a, V b) noexcept { return a >= b; }

// Four 64-bit words cover the eight lanes, so idle lanes must be all zero bits.
MUFF_PLAIN_INLINE bool anyLane (I mask) noexcept
{
    typedef long long Q __attribute__ ((vector_size (32)));
    const auto q = (Q) mask;
    return (q[0] | q[1] | q[2] | q[3]) != 0;
}
#endif

#undef MUFF_PLAIN_INLINE
} // namespace

#include "effects/circuits/MuffLanesKernel.h"

namespace pdb::muffkernels
{
void runPlain (MuffLanes& lanes, float* const* io, int numSamples, const MuffLanes::Ramps* ramps) noexcept
{
    runAny (lanes, io, numSamples, ramps);
}

void expPlain (const float* x, float* y, int count) noexcept
{
    exponentials (x, y, count);
}
} // namespace pdb::muffkernels
