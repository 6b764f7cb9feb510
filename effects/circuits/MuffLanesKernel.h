// The body of the Muff lane kernels, compiled once per instruction set: MuffLanesPlain.cpp for
// any x86-64 (or other) processor, MuffLanesAvx2.cpp with AVX2 and FMA. Not a header to include
// anywhere else.
//
// The includer first defines, in an anonymous namespace:
//     V        a vector of 8 floats (GCC vector extension), I the same with ints;
//     madd     a * b + c, fused where the instruction set has it;
//     below    the mask of a < b, atLeast the mask of a >= b (false where either is NaN);
//     anyLane  whether any lane of a mask is set.
// (GCC takes float comparisons of vectors wider than the machine's apart lane by lane, so the
// plain kernel makes its own from the halves.)
// Everything here has internal linkage, and nothing here calls an inline function with external
// linkage, so no code built for one instruction set can stand in for another's at link time.

#include "effects/circuits/MuffLanes.h"

// Every helper is inlined into the pass, so no vector ever crosses a call.
#define MUFF_LANES_INLINE inline __attribute__ ((always_inline))

namespace
{

using pdb::MuffLanes;

MUFF_LANES_INLINE V splat (float x) noexcept { return V {} + x; }

MUFF_LANES_INLINE V load (const float* p) noexcept
{
    V v;
    __builtin_memcpy (&v, p, sizeof v);
    return v;
}

MUFF_LANES_INLINE I load (const int* p) noexcept
{
    I v;
    __builtin_memcpy (&v, p, sizeof v);
    return v;
}

MUFF_LANES_INLINE void store (float* p, V v) noexcept { __builtin_memcpy (p, &v, sizeof v); }

// Selections as bit operations: every instruction set has them whole, where a conditional on
// vectors wider than the machine's may be taken apart lane by lane.
MUFF_LANES_INLINE V select (I mask, V yes, V no) noexcept { return (V) (((I) yes & mask) | ((I) no & ~mask)); }
MUFF_LANES_INLINE V lesser (V x, V y) noexcept { return select (below (x, y), x, y); }
MUFF_LANES_INLINE V greater (V x, V y) noexcept { return select (below (y, x), x, y); }
MUFF_LANES_INLINE V magnitude (V x) noexcept { return (V) ((I) x & 0x7fffffff); }

/** e^x, with x held to -87.33654..88.72283 as the circuits always held it. The argument is
    split as x = n ln2 + r, |r| <= ln2 / 2 (ln2 in two parts, so n ln2 is exact), e^r comes from
    a degree-7 polynomial (1 + r + r^2 q(r), q of degree 5 with its terms paired for a short
    chain), and 2^n is added into the exponent field. Over every float of the range the result
    lies within 1e-7 (relative) of the exact value: 8.7e-8 at worst, measured. */
MUFF_LANES_INLINE V exponential (V x) noexcept
{
    x = greater (lesser (x, splat (88.72283f)), splat (-87.33654f));

    // Adding 1.5 * 2^23 rounds x / ln2 to the nearest integer n and leaves n in the low bits.
    const auto shift = splat (12582912.0f);
    const auto k = madd (x, splat (1.44269504f), shift);
    const auto n = k - shift;
    auto r = madd (n, splat (-0.693359375f), x);
    r = madd (n, splat (2.12194440e-4f), r);

    const auto z = r * r;
    const auto q01 = madd (splat (1.6666665459e-1f), r, splat (5.0000001201e-1f));
    const auto q23 = madd (splat (8.3334519073e-3f), r, splat (4.1665795894e-2f));
    const auto q45 = madd (splat (1.9875691500e-4f), r, splat (1.3981999507e-3f));
    const auto q = madd (q45, z * z, madd (q23, z, q01));
    const auto p = madd (q, z, r) + 1.0f;

    // Over the held range p * 2^n stays a normal float, so n adds straight into the exponent.
    return (V) ((I) p + (((I) k - (I) shift) << 23));
}

/** The per-lane constants of the stage equation for settings a, b, G, so that one Newton step
    is F = A v + C + P (e^(a d) - e^(-b d)), F' = A + Pa e^(a d) + Pb e^(-b d), d = v - 0.7,
    where only C changes from sample to sample. */
struct Stage
{
    static constexpr float K = MuffLanes::stageGain * MuffLanes::rCollector;

    V a, aBias, negB, bBias, A, P, negP, Pa, Pb, dFLowest, C0, twoG;

    MUFF_LANES_INLINE Stage (V newA, V b, V G) noexcept
    {
        const auto Gd = G + MuffLanes::gLoad;
        a = newA;
        aBias = a * -MuffLanes::bias;
        negB = -b;
        bBias = b * MuffLanes::bias;
        A = Gd * K - 1.0f;
        P = splat (K * (MuffLanes::Is * 0.5f));
        negP = -P;
        Pa = P * a;
        Pb = P * b;
        // Far out in a wild step the slope can pass the float range; held there, the step
        // stays finite and the stage finds its way back.
        dFLowest = P * 3.40282347e38f;
        C0 = Gd * (K * -MuffLanes::bias);
        twoG = G * 2.0f;
    }

    /** The part of F that the sample fixes, from the coupling output u and the history h. */
    MUFF_LANES_INLINE V constantTerm (V u, V h) const noexcept
    {
        return madd (splat (MuffLanes::stageGain), u, madd (splat (-K), h, C0));
    }

    /** Newton steps from x while a lane is live: each lane stops once its step is below the
        limit or its steps are spent. */
    MUFF_LANES_INLINE V solve (V x, V constant, I live, I stepsLeft) const noexcept
    {
        // stepsLeft > 0 as the sign bit of -stepsLeft.
        live &= -stepsLeft >> 31;

        while (anyLane (live))
        {
            const auto ea = exponential (madd (a, x, aBias));
            const auto eb = exponential (madd (negB, x, bBias));
            const auto F = madd (P, ea, madd (negP, eb, madd (A, x, constant)));
            const auto dF = greater (madd (Pa, ea, madd (Pb, eb, A)), dFLowest);
            const auto step = (V) ((I) (F / dF) & live);
            x -= step;
            stepsLeft -= 1;
            live &= atLeast (magnitude (step), splat (MuffLanes::stepLimit)) & (-stepsLeft >> 31);
        }

        return x;
    }

    /** The capacitor history after a sample solved at x. */
    MUFF_LANES_INLINE V nextHistory (V x, V h) const noexcept { return twoG * (x - MuffLanes::bias) - h; }
};

/** One first-order section per lane: y = b0 x + s, s = b1 x - a1 y, unfused, as the circuits'
    own sections compute. */
struct Sections
{
    V b0, b1, a1, s;

    explicit Sections (const MuffLanes::Sections& from) noexcept
        : b0 (load (from.b0)), b1 (load (from.b1)), a1 (load (from.a1)), s (load (from.s)) {}

    MUFF_LANES_INLINE V process (V x, I active) noexcept
    {
        const auto y = b0 * x + s;
        s = select (active, b1 * x - a1 * y, s);
        return y;
    }
};

/** Moves every lane's value up by one stage (channels lanes); stage 0's lanes get fresh input. */
template <int channels>
MUFF_LANES_INLINE V shiftStages (V x) noexcept
{
    // GCC's and clang's spellings of the same lane shuffle (clang builds the fuzz targets).
#if defined(__clang__)
    if constexpr (channels == 1)
        return __builtin_shufflevector (x, x, 0, 0, 1, 2, 3, 4, 5, 6);
    else
        return __builtin_shufflevector (x, x, 0, 1, 0, 1, 2, 3, 4, 5);
#else
    if constexpr (channels == 1)
        return __builtin_shuffle (x, I { 0, 0, 1, 2, 3, 4, 5, 6 });
    else
        return __builtin_shuffle (x, I { 0, 1, 0, 1, 2, 3, 4, 5 });
#endif
}

/** The pass. With ramping, every lane is one stage and takes a, b and G sample by sample. */
template <int channels, bool ramping>
void runLanes (MuffLanes& lanes, float* const* io, int numSamples, const MuffLanes::Ramps& ramps) noexcept
{
    const int stages = lanes.lanes / channels;
    const int steps = numSamples + stages - 1;

    const I laneIndex { 0, 1, 2, 3, 4, 5, 6, 7 };
    const I used = laneIndex < lanes.lanes;
    const I stageOf = laneIndex / channels;
    const I stepCount = load (lanes.steps);

    Sections highPass (lanes.highPass), lowPass (lanes.lowPass), coupling (lanes.coupling);
    const auto level = load (lanes.level);
    const auto drive = load (lanes.drive);
    auto v = load (lanes.v);
    auto h = load (lanes.h);

    const auto a = load (lanes.a), b = load (lanes.b), G = load (lanes.G);
    Stage stage (a, b, G);

    alignas (32) float solved[MuffLanes::maxLanes] = {};
    V previous {};

    const I firstStage = stageOf == 0;

    for (int t = 0; t < steps; ++t)
    {
        // A lane is active while its stage's sample lies in the block: 0 <= t - stage < n, as
        // sign bits, which every instruction set shifts whole.
        const I sample = t - stageOf;
        const I active = used & ~(sample >> 31) & ((sample - numSamples) >> 31);

        const auto fresh = t < numSamples ? (channels == 1 ? V { io[0][t] } : V { io[0][t], io[channels - 1][t] }) : V {};
        const auto in = select (firstStage, fresh, shiftStages<channels> (previous));

        auto y = highPass.process (in, active) * level;
        auto z = lowPass.process (y, active) * drive;
        const auto u = coupling.process (z, active);

        if constexpr (ramping)
        {
            if (t < numSamples)
                stage = Stage (ramps.a != nullptr ? splat (ramps.a[t]) : a,
                               ramps.b != nullptr ? splat (ramps.b[t]) : b,
                               ramps.G != nullptr ? splat (ramps.G[t]) : G);
        }

        const auto x = stage.solve (v, stage.constantTerm (u, h), active, stepCount);
        h = select (active, stage.nextHistory (x, h), h);
        v = select (active, x, v);
        previous = x;

        const int out = t - (stages - 1);
        if (out >= 0)
        {
            store (solved, x);
            for (int c = 0; c < channels; ++c)
                io[c][out] = solved[(stages - 1) * channels + c];
        }
    }

    store (lanes.highPass.s, highPass.s);
    store (lanes.lowPass.s, lowPass.s);
    store (lanes.coupling.s, coupling.s);
    store (lanes.v, v);
    store (lanes.h, h);
}

/** The pass for the lanes' channel count, steady or ramping. */
void runAny (MuffLanes& lanes, float* const* io, int numSamples, const MuffLanes::Ramps* ramps) noexcept
{
    if (lanes.lanes <= 0)
        return;

    const MuffLanes::Ramps none;
    if (lanes.channels == 1)
        ramps != nullptr ? runLanes<1, true> (lanes, io, numSamples, *ramps) : runLanes<1, false> (lanes, io, numSamples, none);
    else
        ramps != nullptr ? runLanes<2, true> (lanes, io, numSamples, *ramps) : runLanes<2, false> (lanes, io, numSamples, none);
}

void exponentials (const float* x, float* y, int count) noexcept
{
    alignas (32) float in[MuffLanes::maxLanes], out[MuffLanes::maxLanes];
    for (int i = 0; i < count; i += MuffLanes::maxLanes)
    {
        const int n = count - i < MuffLanes::maxLanes ? count - i : MuffLanes::maxLanes;
        for (int j = 0; j < MuffLanes::maxLanes; ++j)
            in[j] = j < n ? x[i + j] : 0.0f;
        store (out, exponential (load (in)));
        for (int j = 0; j < n; ++j)
            y[i + j] = out[j];
    }
}

} // namespace

#undef MUFF_LANES_INLINE
