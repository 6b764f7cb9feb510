#pragma once

namespace pdb
{

/**
    The clipping stages of one or more Muff circuits laid out as lanes of one pass: lane
    k * channels + c is stage k of the line on channel c. Stage k works on sample t - k while
    stage 0 takes sample t, so every lane is an independent Newton solve that sees its own
    samples in order, and the solves of one time step overlap in the processor.

    Before its coupling section each lane may run the sections between two circuits: the
    previous circuit's output high-pass and level, then its own circuit's input low-pass and
    drive gain. Lanes without them carry pass-through coefficients (b0 1, b1 0, a1 0, gain 1).

    Plain data: the owner copies its circuits' settings and states in, runs the pass, and copies
    the states back.
*/
struct MuffLanes
{
    static constexpr int maxLanes = 8;

    /** First-order sections y = b0 x + s, s = b1 x - a1 y, one per lane. */
    struct Sections
    {
        float b0[maxLanes], b1[maxLanes], a1[maxLanes], s[maxLanes];

        void set (int lane, float newB0, float newB1, float newA1, float state) noexcept
        {
            b0[lane] = newB0;
            b1[lane] = newB1;
            a1[lane] = newA1;
            s[lane] = state;
        }
        void setPassThrough (int lane) noexcept { set (lane, 1.0f, 0.0f, 0.0f, 0.0f); }
    };

    /** Per-sample stage settings while a knob ramps; a null pointer leaves the lane's own. */
    struct Ramps
    {
        const float* a = nullptr;
        const float* b = nullptr;
        const float* G = nullptr;
    };

    int channels = 1; // lanes of one stage: 1 or 2
    int lanes = 0;    // stages x channels, at most maxLanes

    Sections highPass, lowPass, coupling;
    float level[maxLanes], drive[maxLanes];

    // The stage's settings: diode exponents (1/V), feedback conductance (S), Newton steps and
    // whether both diodes are alike (the drive's equations).
    float a[maxLanes], b[maxLanes], G[maxLanes];
    int steps[maxLanes];
    bool symmetric[maxLanes];

    // The stage's state: last solved voltage (V) and capacitor history current (A).
    float v[maxLanes], h[maxLanes];

    /** Runs numSamples through every lane. io holds one pointer per channel: stage 0 reads
        them and the last stage writes its output back in place. With ramps, every lane must
        belong to one stage (lanes == channels). */
    void run (float* const* io, int numSamples, const Ramps* ramps = nullptr) noexcept;
};

} // namespace pdb
